// The selection overlay on the test X server, driven by synthetic mouse and
// key events over a desktop picture of the test's own.

#include "ScreenForm.h"

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <memory>
#include <vector>

Q_DECLARE_METATYPE(TRect)

namespace {

const QRgb kDesktop = qRgb(200, 100, 50);

// The overlay over a flat desktop of known colour.
class TestForm : public TScreenForm {
public:
    QImage desktop;
    std::vector<TRect> changes;
    int pickingChanges = 0;

    TestForm() {
        desktop = QImage(QGuiApplication::primaryScreen()->size(), QImage::Format_RGB32);
        desktop.fill(kDesktop);
        OnSelectRectChange = [this](QObject* sender, const TRect& r) {
            QCOMPARE(sender, static_cast<QObject*>(this));
            changes.push_back(r);
        };
        OnEnableWinRectFromPointChange = [this](QObject*) { ++pickingChanges; };
    }

protected:
    QImage GrabDesktop() override { return desktop; }
};

char* rectText(const TRect& r) {
    return qstrdup(
        QString::asprintf("(%d, %d, %d, %d)", r.Left, r.Top, r.Right, r.Bottom).toUtf8());
}

} // namespace

namespace QTest {
template <> char* toString(const TRect& r) {
    return rectText(r);
}
} // namespace QTest

class tst_ScreenForm : public QObject {
    Q_OBJECT

    std::unique_ptr<TestForm> m_form;
    QPixmap m_glyph;

    TestForm& form() { return *m_form; }
    // The real pointer goes along, as the overlay reads it on every repaint.
    void moveTo(QPoint p) {
        QCursor::setPos(p);
        QTest::mouseMove(m_form.get(), p);
    }
    void press(QPoint p) {
        moveTo(p);
        QTest::mousePress(m_form.get(), Qt::LeftButton, Qt::NoModifier, p);
    }
    void release(QPoint p) { QTest::mouseRelease(m_form.get(), Qt::LeftButton, Qt::NoModifier, p); }
    void select(const TRect& r) {
        form().SetSelRect(r);
        form().DrawOverlay();
        form().changes.clear();
    }

private slots:
    void initTestCase() {
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "needs an X server");
        m_glyph = QPixmap(40, 40);
        m_glyph.fill(QColor(0, 0, 255));
    }

    void init() {
        m_form = std::make_unique<TestForm>();
        form().GlyphMove = &m_glyph;
        form().show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        form().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        // Away from every zone of an empty selection.
        moveTo(QPoint(640, 900));
    }

    void cleanup() { m_form.reset(); }

    void coversTheScreenWithTheDesktopDarkened() {
        QCOMPARE(form().geometry(), QGuiApplication::primaryScreen()->geometry());
        QCOMPARE(form().DarkBitmap().pixel(10, 10), qRgb(153, 77, 39));
        select({300, 200, 500, 400});
        const QImage& overlay = form().OverlayImage();
        QCOMPARE(overlay.pixel(100, 100), qRgb(153, 77, 39));
        // The selection in true colours, framed in green.
        QCOMPARE(overlay.pixel(400, 260), kDesktop);
        QCOMPARE(overlay.pixel(350, 199), qRgb(0, 206, 0));
        QCOMPARE(overlay.pixel(299, 260), qRgb(0, 206, 0));
        // Handles black, the move picture in the middle.
        QCOMPARE(overlay.pixel(298, 198), qRgb(0, 0, 0));
        QCOMPARE(overlay.pixel(400, 300), qRgb(0, 0, 255));
        // The crosshair at the pointer, one pixel up and left.
        QCOMPARE(overlay.pixel(100, 899), qRgb(255, 0, 0));
        QCOMPARE(overlay.pixel(639, 100), qRgb(255, 0, 0));
    }

    void handleZonesOfAKnownSelection() {
        select({100, 50, 200, 150});
        const TSelZones& z = form().Zones();
        QCOMPARE(z.Handles[0], (TRect{96, 46, 102, 52}));
        QCOMPARE(z.Handles[4], (TRect{198, 97, 204, 103}));
        QCOMPARE(z.Handles[7], (TRect{198, 148, 204, 154}));
        QCOMPARE(z.Glyph, (TRect{129, 79, 169, 119}));
        QCOMPARE(form().HitTest(QPoint(99, 49)), 1);
        QCOMPARE(form().HitTest(QPoint(150, 100)), 9);
    }

    void pressAndReleaseInPlaceLeaveAnEmptySelectionReportedOnce() {
        select({10, 10, 60, 60});
        press(QPoint(300, 200));
        QVERIFY(form().Creating());
        release(QPoint(300, 200));
        QCOMPARE(form().changes.size(), size_t(1));
        QCOMPARE(form().changes[0], (TRect{300, 200, 300, 200}));
        QCOMPARE(form().GetSelRect(), (TRect{300, 200, 300, 200}));
        QVERIFY(!form().Creating());
        QCOMPARE(form().DragMode(), 0);
    }

    void drawingANewRectangle() {
        press(QPoint(300, 200));
        moveTo(QPoint(250, 260));
        QVERIFY(form().Creating());
        QCOMPARE(form().GetSelRect(), (TRect{250, 200, 300, 260}));
        // No handles while drawing: the top-left one would cover this.
        QCOMPARE(form().OverlayImage().pixel(249, 230), qRgb(0, 206, 0));
        QCOMPARE(form().OverlayImage().pixel(247, 197), qRgb(153, 77, 39));
        release(QPoint(250, 260));
        QCOMPARE(form().GetSelRect(), (TRect{250, 200, 300, 260}));
    }

    void draggingAHandlePastTheOppositeEdge_data() {
        QTest::addColumn<QPoint>("grab");
        QTest::addColumn<QPoint>("dropAt");
        QTest::addColumn<TRect>("shown");
        QTest::addColumn<TRect>("afterWidening");
        // Selection (100, 100, 200, 200); afterwards Shift+Right widens the
        // stored rectangle's Right, which tells a normalised one apart.
        QTest::newRow("left past right") << QPoint(98, 150) << QPoint(260, 150)
                                         << TRect{200, 100, 260, 200} << TRect{200, 100, 261, 200};
        QTest::newRow("right past left") << QPoint(200, 150) << QPoint(40, 150)
                                         << TRect{40, 100, 100, 200} << TRect{40, 100, 101, 200};
        QTest::newRow("top-left past bottom-right")
            << QPoint(98, 98) << QPoint(230, 240) << TRect{200, 200, 230, 240}
            << TRect{200, 200, 231, 240};
        QTest::newRow("bottom past top") << QPoint(150, 200) << QPoint(150, 20)
                                         << TRect{100, 20, 200, 100} << TRect{100, 20, 201, 100};
    }
    void draggingAHandlePastTheOppositeEdge() {
        QFETCH(QPoint, grab);
        QFETCH(QPoint, dropAt);
        QFETCH(TRect, shown);
        QFETCH(TRect, afterWidening);
        select({100, 100, 200, 200});
        press(grab);
        QVERIFY(form().DragMode() >= 1 && form().DragMode() <= 8);
        moveTo(dropAt);
        QCOMPARE(form().GetSelRect(), shown);
        // The frame is drawn around the normalised rectangle.
        QCOMPARE(form().OverlayImage().pixel(shown.Left - 1, (shown.Top * 3 + shown.Bottom) / 4),
                 qRgb(0, 206, 0));
        release(dropAt);
        QCOMPARE(form().GetSelRect(), shown);
        QCOMPARE(form().changes.back(), shown);
        QTest::keyClick(m_form.get(), Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(form().GetSelRect(), afterWidening);
    }

    void theMoveZoneMovesEvenWhenThePictureIsTooLargeToDraw_data() {
        QTest::addColumn<TRect>("selection");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("larger than the selection") << TRect{100, 100, 120, 120} << false;
        QTest::newRow("as wide as the selection") << TRect{100, 100, 140, 200} << false;
        QTest::newRow("smaller") << TRect{100, 100, 200, 200} << true;
    }
    void theMoveZoneMovesEvenWhenThePictureIsTooLargeToDraw() {
        QFETCH(TRect, selection);
        QFETCH(bool, drawn);
        select(selection);
        const QPoint centre((selection.Left + selection.Right) / 2,
                            (selection.Top + selection.Bottom) / 2);
        QCOMPARE(form().OverlayImage().pixel(centre) == qRgb(0, 0, 255), drawn);
        press(centre);
        QCOMPARE(form().DragMode(), 9);
        moveTo(centre + QPoint(20, 30));
        moveTo(centre + QPoint(25, 40));
        release(centre + QPoint(25, 40));
        QCOMPARE(form().GetSelRect(), (TRect{selection.Left + 25, selection.Top + 40,
                                             selection.Right + 25, selection.Bottom + 40}));
    }

    void arrowKeysMoveAndResizeWithoutClamping_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<TRect>("expected");
        const int none = Qt::NoModifier, ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
        QTest::newRow("up") << int(Qt::Key_Up) << none << TRect{2, 1, 50, 49};
        QTest::newRow("down") << int(Qt::Key_Down) << none << TRect{2, 3, 50, 51};
        QTest::newRow("left") << int(Qt::Key_Left) << none << TRect{1, 2, 49, 50};
        QTest::newRow("right") << int(Qt::Key_Right) << none << TRect{3, 2, 51, 50};
        QTest::newRow("ctrl up, off the screen") << int(Qt::Key_Up) << ctrl << TRect{2, -4, 50, 44};
        QTest::newRow("ctrl down") << int(Qt::Key_Down) << ctrl << TRect{2, 8, 50, 56};
        QTest::newRow("ctrl left, off the screen")
            << int(Qt::Key_Left) << ctrl << TRect{-4, 2, 44, 50};
        QTest::newRow("ctrl right") << int(Qt::Key_Right) << ctrl << TRect{8, 2, 56, 50};
        QTest::newRow("shift up") << int(Qt::Key_Up) << shift << TRect{2, 2, 50, 49};
        QTest::newRow("shift down") << int(Qt::Key_Down) << shift << TRect{2, 2, 50, 51};
        QTest::newRow("shift left") << int(Qt::Key_Left) << shift << TRect{2, 2, 49, 50};
        QTest::newRow("shift right") << int(Qt::Key_Right) << shift << TRect{2, 2, 51, 50};
    }
    void arrowKeysMoveAndResizeWithoutClamping() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(TRect, expected);
        select({2, 2, 50, 50});
        QTest::keyClick(m_form.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(form().GetSelRect(), expected);
        QCOMPARE(form().changes.size(), size_t(1));
        // Repainted at once.
        QCOMPARE(form().OverlayImage().pixel(qMax(expected.Left, 0) + 5, expected.Bottom - 5),
                 kDesktop);
    }

    void settingTheSameRectangleFiresNothing() {
        form().SetSelRect({1, 2, 3, 4});
        form().SetSelRect({1, 2, 3, 4});
        QCOMPARE(form().changes.size(), size_t(1));
        // An inverted rectangle is another rectangle, reported normalised.
        form().SetSelRect({3, 4, 1, 2});
        QCOMPARE(form().changes.size(), size_t(2));
        QCOMPARE(form().changes.back(), (TRect{1, 2, 3, 4}));
        form().ClearSelection();
        QCOMPARE(form().changes.back(), TRect{});
    }

    void everyAssignmentOfWindowPickingIsReported() {
        const int before = form().pickingChanges;
        form().SetEnableWinRectFromPoint(false);
        form().SetEnableWinRectFromPoint(false);
        QVERIFY(!form().PickTimerActive());
        form().SetEnableWinRectFromPoint(true);
        QVERIFY(form().PickTimerActive());
        form().SetEnableWinRectFromPoint(true);
        QCOMPARE(form().pickingChanges - before, 4);
        form().SetEnableWinRectFromPoint(false);
        QVERIFY(!form().PickTimerActive());
    }

    void pointerShapesAndThePickTimerFollowTheZones() {
        form().SetEnableWinRectFromPoint(true);
        select({100, 100, 200, 200});
        struct Step {
            QPoint at;
            Qt::CursorShape shape;
            bool picking;
        };
        const Step steps[] = {
            {{98, 98}, Qt::SizeFDiagCursor, false},  {{150, 98}, Qt::SizeVerCursor, false},
            {{200, 98}, Qt::SizeBDiagCursor, false}, {{98, 150}, Qt::SizeHorCursor, false},
            {{150, 150}, Qt::SizeAllCursor, false},  {{400, 400}, Qt::BlankCursor, true},
            {{98, 201}, Qt::SizeBDiagCursor, false}, {{201, 201}, Qt::SizeFDiagCursor, false},
        };
        for (const Step& s : steps) {
            moveTo(s.at);
            QCOMPARE(form().cursor().shape(), s.shape);
            QCOMPARE(form().PickTimerActive(), s.picking);
        }
        // A press stops picking; the release restarts it, whatever the zone.
        press(QPoint(150, 150));
        QVERIFY(!form().PickTimerActive());
        release(QPoint(150, 150));
        QVERIFY(form().PickTimerActive());
    }

    void otherButtonsLeaveTheSelection() {
        select({100, 100, 200, 200});
        QTest::mousePress(m_form.get(), Qt::RightButton, Qt::NoModifier, QPoint(400, 400));
        QTest::mouseRelease(m_form.get(), Qt::RightButton, Qt::NoModifier, QPoint(400, 400));
        QCOMPARE(form().GetSelRect(), (TRect{100, 100, 200, 200}));
        QVERIFY(form().changes.empty());
    }
};

QTEST_MAIN(tst_ScreenForm)
#include "tst_ScreenForm.moc"
