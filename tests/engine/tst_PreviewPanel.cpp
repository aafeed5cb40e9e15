// The live preview in the component's panel under the test X server: a 4:3
// picture of four coloured quarters previewed in a 16:9 panel, fitted or
// stretched, mirrored by VMR-9, full screen with EVR, black with no renderer;
// and the mouse and key events the panel raises, with their arguments; a
// preview that stalls while recording costs the file no frame.
#include "MediaProbe.h"
#include "QuillmoorVideoCapture_Main.h"
#include "preview/QMVideoWindow.h"
#include "qm_enum_cap.h"

#include <gst/gst.h>

#include <QApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// The source: four flat quarters on the screen, in a frameless window of its own.
constexpr QRect kSource(0, 0, 160, 120);
// Indexed as [row][column]: red and blue on top, green and yellow below.
const QColor kQuarters[2][2] = {{QColor(220, 40, 40), QColor(40, 60, 220)},
                                {QColor(40, 200, 60), QColor(230, 210, 40)}};
// The panel: 16:9, away from the source.
constexpr QRect kPanel(400, 300, 320, 180);
// Frame rate both for the capture and for the frame-timing checks in the stall test.
constexpr int kRate = 15;

// Each of the three channels may differ by at most tolerance; black checks below pass 16.
bool Near(const QColor& a, const QColor& b, int tolerance = 40) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

QString Text(const QColor& c) {
    return QStringLiteral("(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

// What the screen shows over the panel.
QImage PanelShot() {
    // Window id 0 grabs from the whole screen, so whatever lies over the panel is read, including
    // a renderer's own window.
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, kPanel.x(), kPanel.y(), kPanel.width(), kPanel.height())
        .toImage();
}

// The colour at the middle of each quarter of `picture`, read from `shot`,
// and the bars beside it (black).
QStringList Mismatches(const QImage& shot, const QRect& picture, bool mirrored) {
    QStringList wrong;
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 2; ++column) {
            // Samples the centre of each quarter. For the fitted picture (40,0,240,180) the x
            // values are 40+240/4 = 100 and 40+240*3/4 = 220, and the y values are 45 and 135.
            // When mirrored, the left sample expects the right-hand colour.
            const QPoint at(picture.x() + picture.width() * (1 + 2 * column) / 4,
                            picture.y() + picture.height() * (1 + 2 * row) / 4);
            const QColor want = kQuarters[row][mirrored ? 1 - column : column];
            const QColor seen = shot.pixelColor(at);
            if (!Near(seen, want))
                wrong << QStringLiteral("quarter %1,%2 at (%3,%4): %5, want %6")
                             .arg(row)
                             .arg(column)
                             .arg(at.x())
                             .arg(at.y())
                             .arg(Text(seen), Text(want));
        }
    }
    // The bars are the strips left and right of the picture; right() is inclusive, hence the +1.
    // For the fitted picture both are 40 wide. When stretched they are empty and skipped for being
    // narrower than 4 pixels.
    for (const QRect& bar :
         {QRect(0, 0, picture.left(), shot.height()),
          QRect(picture.right() + 1, 0, shot.width() - picture.right() - 1, shot.height())}) {
        if (bar.width() < 4)
            continue;
        const QPoint at = bar.center();
        if (!Near(shot.pixelColor(at), Qt::black, 16))
            wrong << QStringLiteral("bar at (%1,%2): %3, want black")
                         .arg(at.x())
                         .arg(at.y())
                         .arg(Text(shot.pixelColor(at)));
    }
    // An empty list means every quarter and bar matched.
    return wrong;
}

} // namespace

// Previews a four-colour source window through each renderer into a 16:9 panel and checks the
// pixels on screen. It then covers resizing, EVR full screen, the panel's mouse and key events,
// and a preview stall during recording.
class TestPreviewPanel : public QObject {
    Q_OBJECT

    QWidget source;
    // Holds the stall test's recorded file and lives as long as the test object.
    QTemporaryDir dir;

    // A panel previewing the source's rectangle; started.
    struct Preview {
        // The panel, with the renderer in use within reach.
        struct Panel : TQMVideoCapture {
            using TQMCaptureEngine::PreviewRenderer;
            using TQMVideoCapture::TQMVideoCapture;
        } panel{nullptr, std::make_unique<TQMDeviceEnumerator>()};
        // OnError and OnStop write to these through pointers captured in StartPreview, so a
        // Preview lives on the heap and is never moved.
        QStringList errors;
        bool stopped = false;
    };
    // Builds, shows and starts a panel that captures kSource. It returns null only if the window
    // was never exposed; otherwise it returns the panel whatever Start did, so callers check
    // Status.
    std::unique_ptr<Preview> StartPreview(TQMVideoRenderer renderer, bool stretch,
                                          TQMMode mode = Mode_Screen_Preview) {
        auto p = std::make_unique<Preview>();
        TQMVideoCapture& c = p->panel;
        c.setWindowFlags(Qt::FramelessWindowHint);
        c.setGeometry(kPanel);
        c.show();
        if (!QTest::qWaitForWindowExposed(&c))
            return nullptr;
        c.OnError = [e = &p->errors](int code, const QString& text) {
            *e << QStringLiteral("%1 %2").arg(code).arg(text);
        };
        c.OnStop = [s = &p->stopped] { *s = true; };
        c.Mode = mode;
        if (mode == Mode_Screen_Capture) {
            c.OutputFormat = Format_MKV;
            c.OutputFilename = dir.filePath(QStringLiteral("recorded.mkv"));
            c.Video_Codec = QStringLiteral("H.264 Video");
        }
        c.Video_Renderer = renderer;
        c.Screen_Stretch = stretch;
        c.Screen_Capture_Left = kSource.left();
        c.Screen_Capture_Top = kSource.top();
        // kSource.right() is inclusive (159), so +1 gives 160, the exclusive right edge that the
        // capture properties take.
        c.Screen_Capture_Right = kSource.right() + 1;
        c.Screen_Capture_Bottom = kSource.bottom() + 1;
        c.Screen_Capture_FrameRate = kRate;
        c.Start();
        return p;
    }
    static bool StopPreview(Preview& p) {
        p.panel.Stop();
        // Waits up to ten seconds for OnStop and returns false if it never fired.
        return QTest::qWaitFor([&] { return p.stopped; }, 10000);
    }

private slots:
    void initTestCase() {
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "needs an X server");
        QVERIFY(dir.isValid());
        source.setWindowFlags(Qt::FramelessWindowHint);
        source.setGeometry(kSource);
        for (int row = 0; row < 2; ++row) {
            for (int column = 0; column < 2; ++column) {
                auto* q = new QWidget(&source);
                QPalette pal = q->palette();
                pal.setColor(QPalette::Window, kQuarters[row][column]);
                q->setPalette(pal);
                q->setAutoFillBackground(true);
                // Each child covers one 80 x 60 quarter of the 160 x 120 source.
                q->setGeometry(column * 80, row * 60, 80, 60);
            }
        }
        source.show();
        QVERIFY(QTest::qWaitForWindowExposed(&source));
    }

    void renderersDrawTheLivePictureFittedOrStretched_data() {
        QTest::addColumn<int>("renderer");
        QTest::addColumn<bool>("stretch");
        QTest::addColumn<bool>("flipped");
        QTest::addColumn<QRect>("picture"); // in the panel
        // A 4:3 picture in a 16:9 panel: 240 x 180 in the middle, or all of it.
        const QRect fitted(40, 0, 240, 180), whole(0, 0, 320, 180);
        QTest::newRow("Video Renderer, fitted")
            << int(VR_VideoRenderer) << false << false << fitted;
        QTest::newRow("Video Renderer, stretched")
            << int(VR_VideoRenderer) << true << false << whole;
        QTest::newRow("VMR-9, fitted") << int(VR_VMR9) << false << false << fitted;
        QTest::newRow("VMR-9, mirrored") << int(VR_VMR9) << false << true << fitted;
        QTest::newRow("EVR, fitted") << int(VR_EVR) << false << false << fitted;
        QTest::newRow("EVR, stretched") << int(VR_EVR) << true << false << whole;
    }

    void renderersDrawTheLivePictureFittedOrStretched() {
        QFETCH(int, renderer);
        QFETCH(bool, stretch);
        QFETCH(bool, flipped);
        QFETCH(QRect, picture);
        std::unique_ptr<Preview> p = StartPreview(TQMVideoRenderer(renderer), stretch);
        QVERIFY(p);
        QCOMPARE(p->panel.Status(), Status_WORK);
        // Mirroring is switched on while running and applied by Video_Renderer_Update; only the
        // VMR-9 row asks for it.
        if (flipped) {
            p->panel.Screen_Flip_Horizontal = true;
            p->panel.Video_Renderer_Update();
        }
        QStringList wrong;
        // Retries for up to five seconds, keeping the last mismatch list for the failure message.
        const bool shown = QTest::qWaitFor(
            [&] {
                wrong = Mismatches(PanelShot(), picture, flipped);
                return wrong.isEmpty();
            },
            5000);
        QVERIFY2(shown, qPrintable(wrong.join("; ")));
        QCOMPARE(p->errors, QStringList());
        QVERIFY(StopPreview(*p));
        // Stopped, the panel is black again.
        QTRY_VERIFY_WITH_TIMEOUT(Near(PanelShot().pixelColor(160, 90), Qt::black, 16), 3000);
    }

    void withoutARendererThePanelStaysBlack() {
        std::unique_ptr<Preview> p = StartPreview(VR_NONE, false);
        QVERIFY(p);
        QCOMPARE(p->panel.Status(), Status_WORK);
        QTest::qWait(500);
        const QImage shot = PanelShot();
        // Samples the centre and two quarter centres of where a fitted picture would be; all must
        // stay black.
        for (const QPoint& at : {QPoint(160, 90), QPoint(100, 45), QPoint(220, 135)})
            QVERIFY2(Near(shot.pixelColor(at), Qt::black, 16),
                     qPrintable(Text(shot.pixelColor(at))));
        QCOMPARE(p->panel.PreviewSurface(), nullptr);
        p->panel.Video_Renderer_Update(); // does nothing
        QVERIFY(StopPreview(*p));
    }

    // VMR-9 and EVR follow the panel; the Video Renderer's window waits for
    // Video_Renderer_Update.
    void resizingThePanel_data() {
        QTest::addColumn<int>("renderer");
        QTest::addColumn<bool>("follows");
        QTest::newRow("Video Renderer") << int(VR_VideoRenderer) << false;
        QTest::newRow("VMR-9") << int(VR_VMR9) << true;
        QTest::newRow("EVR") << int(VR_EVR) << true;
    }

    void resizingThePanel() {
        QFETCH(int, renderer);
        QFETCH(bool, follows);
        std::unique_ptr<Preview> p = StartPreview(TQMVideoRenderer(renderer), false);
        QVERIFY(p);
        TQMVideoCapture& c = p->panel;
        QTRY_VERIFY_WITH_TIMEOUT(c.PreviewPlacement().Picture == QRect(40, 0, 240, 180), 5000);
        // Square now: the picture is 240 x 180 in the middle of 240 x 240.
        c.resize(240, 240);
        // Gives a renderer that does not follow resizes time to show it, so the unchanged
        // placement checked below means something.
        QTest::qWait(300);
        // A 240-wide panel fixes the height at 240*3/4 = 180, centred vertically at (240-180)/2 =
        // 30.
        const QRect after(0, 30, 240, 180);
        if (follows)
            QTRY_COMPARE_WITH_TIMEOUT(c.PreviewPlacement().Picture, after, 3000);
        else
            QCOMPARE(c.PreviewPlacement().Picture, QRect(40, 0, 240, 180));
        // After Video_Renderer_Update every renderer uses the new placement, and the surface
        // widget's geometry matches it.
        c.Video_Renderer_Update();
        QTRY_COMPARE_WITH_TIMEOUT(c.PreviewPlacement().Picture, after, 3000);
        QCOMPARE(c.PreviewSurface()->geometry(), after);
        QVERIFY(StopPreview(*p));
    }

    void evrFullScreenCoversTheScreenAndComesBack() {
        std::unique_ptr<Preview> p = StartPreview(VR_EVR, false);
        QVERIFY(p);
        TQMVideoCapture& c = p->panel;
        QTRY_VERIFY_WITH_TIMEOUT(c.PreviewPlacement().Picture == QRect(40, 0, 240, 180), 5000);
        c.Screen_FullScreen = true;
        c.Video_Renderer_Update();
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QWidget* surface = c.PreviewSurface();
        // Full screen moves the surface into a separate top-level window that covers the whole
        // screen and hides the cursor.
        QVERIFY(surface && surface->window() != &c);
        QCOMPARE(surface->window()->geometry(), screen);
        QCOMPARE(surface->window()->cursor().shape(), Qt::BlankCursor);
        // The screen source would record the preview itself now; the source is
        // put back on top, where the picture does not reach.
        source.raise();
        // QMFitVideo fits the 4:3 source into the screen size; Mismatches then checks the quarters
        // and side bars on a grab of the whole screen.
        const QRect picture = QMFitVideo(screen.size(), kSource.size());
        QCOMPARE(c.PreviewPlacement().Picture, picture);
        QStringList wrong;
        const bool shown = QTest::qWaitFor(
            [&] {
                wrong = Mismatches(QGuiApplication::primaryScreen()->grabWindow(0).toImage(),
                                   picture, false);
                return wrong.isEmpty();
            },
            5000);
        QVERIFY2(shown, qPrintable(wrong.join("; ")));
        // Leaving full screen puts the surface back inside the panel, and the fitted picture must
        // return there.
        c.Screen_FullScreen = false;
        c.Video_Renderer_Update();
        QCOMPARE(c.PreviewSurface()->window(), &c);
        const bool back = QTest::qWaitFor(
            [&] {
                wrong = Mismatches(PanelShot(), QRect(40, 0, 240, 180), false);
                return wrong.isEmpty();
            },
            5000);
        QVERIFY2(back, qPrintable(wrong.join("; ")));
        QVERIFY(StopPreview(*p));
    }

    void mouseAndKeyEventsCarryTheirArguments_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QStringList>("events");
        using M = Qt::KeyboardModifier;
        QTest::newRow("left with Ctrl") << int(Qt::LeftButton) << int(M::ControlModifier)
                                        << QStringList{"LeftDown 10 20 C", "LeftUp 10 20 C",
                                                       "LeftDoubleClick 10 20 C", "LeftUp 10 20 C"};
        QTest::newRow("right with Shift")
            << int(Qt::RightButton) << int(M::ShiftModifier)
            << QStringList{"RightDown 10 20 S", "RightUp 10 20 S", "RightDoubleClick 10 20 S",
                           "RightUp 10 20 S"};
        QTest::newRow("middle with Alt")
            << int(Qt::MiddleButton) << int(M::AltModifier)
            << QStringList{"MiddleDown 10 20 A", "MiddleUp 10 20 A", "MiddleDoubleClick 10 20 A",
                           "MiddleUp 10 20 A"};
    }

    void mouseAndKeyEventsCarryTheirArguments() {
        QFETCH(int, button);
        QFETCH(int, modifiers);
        QFETCH(QStringList, events);
        TQMVideoCapture c;
        c.resize(200, 100);
        QStringList seen;
        auto note = [&seen](const char* what) {
            return [&seen, what](int x, int y, bool ctrl, bool shift, bool alt) {
                seen << QStringLiteral("%1 %2 %3 %4%5%6")
                            .arg(what)
                            .arg(x)
                            .arg(y)
                            .arg(ctrl ? "C" : "", shift ? "S" : "", alt ? "A" : "");
            };
        };
        c.OnMouseLeftDown = note("LeftDown");
        c.OnMouseLeftUp = note("LeftUp");
        c.OnMouseLeftDoubleClick = note("LeftDoubleClick");
        c.OnMouseRightDown = note("RightDown");
        c.OnMouseRightUp = note("RightUp");
        c.OnMouseRightDoubleClick = note("RightDoubleClick");
        c.OnMouseMiddleDown = note("MiddleDown");
        c.OnMouseMiddleUp = note("MiddleUp");
        c.OnMouseMiddleDoubleClick = note("MiddleDoubleClick");
        const auto b = Qt::MouseButton(button);
        const auto m = Qt::KeyboardModifiers(modifiers);
        const QPointF at(10, 20);
        // The sequence is press, release, double click, release. The expected lists show the
        // double click raising only its DoubleClick event and each release its Up.
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                  QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, at, c.mapToGlobal(at), b,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : b, m);
            QApplication::sendEvent(&c, &e);
            QVERIFY2(e.isAccepted(), "the panel's buttons never go further");
        }
        QCOMPARE(seen, events);
    }

    // Each key handler receives a code, shown here in hex, and a count of 1. A repeated press is
    // reported again, but of the two releases only the final, non-repeat one gives an up.
    void keysCarryTheirVirtualKeyAndCount() {
        TQMVideoCapture c;
        QStringList seen;
        c.OnKeyDown = [&](QChar key, int count) {
            seen << QStringLiteral("down %1 %2").arg(key.unicode(), 0, 16).arg(count);
        };
        c.OnKeyUp = [&](QChar key, int count) {
            seen << QStringLiteral("up %1 %2").arg(key.unicode(), 0, 16).arg(count);
        };
        const struct {
            QEvent::Type type;
            int key;
            Qt::KeyboardModifiers modifiers;
            bool repeat;
        } presses[] = {
            {QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, false},
            {QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, true},
            {QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, true}, // a held key's repeat
            {QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, false},
            {QEvent::KeyPress, Qt::Key_Exclam, Qt::ShiftModifier, false},
            {QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier, false},
            {QEvent::KeyPress, Qt::Key_7, Qt::KeypadModifier, false},
        };
        for (const auto& k : presses) {
            // The text is empty, so the panel must work from the key and its modifiers.
            QKeyEvent e(k.type, k.key, k.modifiers, QString(), k.repeat);
            QApplication::sendEvent(&c, &e);
            QVERIFY(e.isAccepted());
        }
        QCOMPARE(seen, QStringList({"down 41 1", "down 41 1", "up 41 1", "down 31 1", "down 74 1",
                                    "down 67 1"}));
    }

    // A click on the picture lands on the renderer's window; the event is the
    // panel's, in the panel's coordinates.
    void clicksOnThePictureReachThePanel() {
        // The fitted picture starts 40 pixels into the panel, so a click at (60,50) on the surface
        // reports (100,50). The bools print as 1 and 0, giving "100 50 100" for Ctrl without Shift
        // or Alt.
        std::unique_ptr<Preview> p = StartPreview(VR_VideoRenderer, false);
        QVERIFY(p);
        TQMVideoCapture& c = p->panel;
        QTRY_VERIFY_WITH_TIMEOUT(c.PreviewPlacement().Picture == QRect(40, 0, 240, 180), 5000);
        QStringList seen;
        c.OnMouseLeftDown = [&](int x, int y, bool ctrl, bool shift, bool alt) {
            seen << QStringLiteral("%1 %2 %3%4%5").arg(x).arg(y).arg(ctrl).arg(shift).arg(alt);
        };
        QWidget* surface = c.PreviewSurface();
        QVERIFY(surface);
        QTest::mouseClick(surface, Qt::LeftButton, Qt::ControlModifier, QPoint(60, 50));
        QCOMPARE(seen, QStringList({"100 50 100"}));
        QVERIFY(StopPreview(*p));
    }
    // The preview's sink sleeps a second on one picture while the recording
    // goes on: the preview branch drops pictures instead of holding the
    // source, so the file has every frame on its grid and no gap.
    void aStalledPreviewLosesNoRecordedFrames() {
        std::unique_ptr<Preview> p = StartPreview(VR_VideoRenderer, false, Mode_Screen_Capture);
        QVERIFY(p);
        TQMVideoCapture& c = p->panel;
        QCOMPARE(c.Status(), Status_WORK);
        // Waits until the renderer exists and half a second has been recorded, so the stall falls
        // mid-recording.
        QTRY_VERIFY_WITH_TIMEOUT(p->panel.PreviewRenderer() && c.Progress().Seconds >= 0.5, 5000);
        const auto sinkPad = tandrel::gst::PadRef::adopt(
            gst_element_get_static_pad(p->panel.PreviewRenderer()->Sink(), "sink"));
        QVERIFY(sinkPad);
        std::atomic<int> stalls{0};
        // The probe sleeps one second on the first buffer reaching the preview sink, then removes
        // itself; stalls tells the test the stall has begun.
        gst_pad_add_probe(
            sinkPad.get(), GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad*, GstPadProbeInfo*, gpointer data) {
                auto& count = *static_cast<std::atomic<int>*>(data);
                if (count.fetch_add(1) == 0)
                    std::this_thread::sleep_for(std::chrono::seconds(1));
                return GST_PAD_PROBE_REMOVE;
            },
            &stalls, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(stalls.load() > 0, 5000);
        const double stalledAt = c.Progress().Seconds;
        // Recording must advance two more seconds past the stall point, so the stall lies well
        // inside the file.
        QTRY_VERIFY_WITH_TIMEOUT(c.Progress().Seconds >= stalledAt + 2.0, 10000);
        QVERIFY(StopPreview(*p));
        QCOMPARE(p->errors, QStringList());

        QString error;
        const qint64 frames = CountVideoFrames(p->panel.OutputFilename, &error);
        QVERIFY2(frames > 0, qPrintable(error));
        const PacketSpan span = StreamPackets(p->panel.OutputFilename, "video", &error);
        QVERIFY2(span.packets > 0, qPrintable(error));
        // At 15 fps a frame lasts about 0.067 s. A 4 s span must then hold 60 frames, give or take
        // 1.5, and no step between packets may reach 0.1 s, which a one-second hole would exceed.
        const double frameTime = 1.0 / kRate;
        QVERIFY2(std::abs(frames - (span.end - span.start) / frameTime) <= 1.5,
                 qPrintable(QStringLiteral("%1 frames over %2 .. %3 s")
                                .arg(frames)
                                .arg(span.start)
                                .arg(span.end)));
        QVERIFY2(span.largestStep < 1.5 * frameTime,
                 qPrintable(QStringLiteral("a gap of %1 s").arg(span.largestStep)));
    }
};

// A QApplication must exist for the widgets and screen grabs before the tests run.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TestPreviewPanel t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_PreviewPanel.moc"
