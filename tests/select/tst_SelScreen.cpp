// The region selection form on the test X server: its toolbar's controls,
// placement and pin, its modal results, and a picture of it at work.

#include "UnitSelScreen.h"

#include "ScreenPainter.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

Q_DECLARE_METATYPE(TRect)

namespace QTest {
template <> char* toString(const TRect& r) {
    return qstrdup(
        QString::asprintf("(%d, %d, %d, %d)", r.Left, r.Top, r.Right, r.Bottom).toUtf8());
}
} // namespace QTest

class tst_SelScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<TfrmSelScreen> m_form;

    TfrmSelScreen& form() { return *m_form; }
    QPoint panelAt() const { return m_form->spsPnl->pos(); }
    bool panelShown() const { return m_form->spsPnl->isVisible(); }
    static bool sameImage(const QIcon& icon, const QPixmap& pixmap) {
        return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32) ==
               pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    }
    void open() {
        m_form = std::make_unique<TfrmSelScreen>();
        form().open();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    }

private slots:
    void initTestCase() {
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "needs an X server");
    }

    void init() {
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        qputenv("TANDREL_HOME", m_home->path().toLocal8Bit());
    }

    void cleanup() {
        m_form.reset();
        m_home.reset();
    }

    void controlsAsDesigned() {
        // Away from the empty selection's handles at the top left, wherever
        // an earlier program left the pointer.
        QCursor::setPos(QGuiApplication::primaryScreen()->geometry().center());
        open();
        QCOMPARE(form().objectName(), QStringLiteral("frmSelScreen"));
        QCOMPARE(form().windowTitle(), QStringLiteral("Select Window"));
        QCOMPARE(form().cursor().shape(), Qt::BlankCursor); // the overlay's own shape at rest
        struct Button {
            const char* name;
            const char* caption;
            const char* hint;
            QSize size;
        };
        const Button buttons[] = {
            {"btnStart", "Record", "", {55, 50}},
            {"btnPreview", "Preview", "", {55, 50}},
            {"btnClear", "New", "", {55, 50}},
            {"btnFindWindow", "Find Window", "Enable/Disable Find Window Automatically", {80, 50}},
            {"spsBtnStopMove", "Stay On Top", "Enable/Disable Move Toolbar", {81, 50}},
        };
        auto* panel = form().findChild<QWidget*>(QStringLiteral("spsPnl"));
        QVERIFY(panel);
        QCOMPARE(panel->size(), QSize(369, 85));
        for (const Button& b : buttons) {
            auto* button = panel->findChild<QToolButton*>(QLatin1String(b.name));
            QVERIFY2(button, b.name);
            QCOMPARE(button->text(), QLatin1String(b.caption));
            QCOMPARE(button->toolTip(), QLatin1String(b.hint));
            QCOMPARE(button->size(), b.size);
            QVERIFY(button->geometry().bottom() < panel->height());
        }
        QVERIFY(sameImage(form().btnStart->icon(), form().spsIlSel[0]));
        QVERIFY(sameImage(form().btnPreview->icon(), form().spsIlSel[1]));
        QVERIFY(sameImage(form().btnClear->icon(), form().spsIlSel[2]));
        QCOMPARE(form().spsIlSel.size(), 7);
        for (const QPixmap& p : form().spsIlSel)
            QCOMPARE(p.size(), QSize(32, 32));
        auto* cancel = form().findChild<QPushButton*>(QStringLiteral("spsBtnCancel"));
        QVERIFY(cancel);
        QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
        QCOMPARE(cancel->geometry(), QRect(-1, -1, 0, 0));
        auto* img1 = form().findChild<QLabel*>(QStringLiteral("img1"));
        QVERIFY(img1 && !img1->isVisible());
        QCOMPARE(img1->pixmap().size(), QSize(40, 40));
        // The move picture's corner colour is see-through.
        QVERIFY(!img1->pixmap().mask().isNull());
        QVERIFY(form().findChild<QObject*>(QStringLiteral("MLang")));
        // The toolbar waits for a selection.
        QVERIFY(!panelShown());
    }

    void toolbarFollowsTheSelection() {
        open();
        struct Step {
            const char* name;
            TRect selection;
            QPoint panelAt; // after the step
            bool shown;
        };
        const Step steps[] = {
            {"below, right-aligned", {400, 300, 800, 600}, {431, 605}, true},
            {"touching the bottom: above, left-aligned", {400, 300, 800, 1024}, {400, 210}, true},
            {"nowhere: stays", {0, 50, 1280, 1000}, {400, 210}, true},
            {"empty: hidden", {300, 300, 300, 400}, {400, 210}, false},
            {"near the left edge: clamped", {10, 10, 100, 100}, {0, 105}, true},
        };
        for (const Step& s : steps) {
            form().SetSelRect(s.selection);
            QVERIFY2(panelAt() == s.panelAt, s.name);
            QVERIFY2(panelShown() == s.shown, s.name);
        }
        // Somewhere outside, then a selection that fits nowhere: clamped in.
        form().spsPnl->move(1200, 1000);
        form().SetSelRect({0, 50, 1280, 1000});
        QCOMPARE(panelAt(), QPoint(911, 939));
    }

    void theCaptionShowsTheNormalisedRectangle() {
        open();
        form().SetSelRect({100, 100, 200, 200});
        QCOMPARE(form().spsPnl->windowTitle(), QStringLiteral("(100 , 100) - (200 , 200)"));
        // A handle dragged past the opposite edge.
        form().DrawOverlay();
        QCursor::setPos(98, 150);
        QTest::mousePress(m_form.get(), Qt::LeftButton, Qt::NoModifier, QPoint(98, 150));
        QTest::mouseMove(m_form.get(), QPoint(260, 150));
        QCOMPARE(form().spsPnl->windowTitle(), QStringLiteral("(200 , 100) - (260 , 200)"));
        QTest::mouseRelease(m_form.get(), Qt::LeftButton, Qt::NoModifier, QPoint(260, 150));
    }

    void stayOnTopPinsTheToolbar() {
        open();
        form().SetSelRect({400, 300, 800, 600});
        QVERIFY(sameImage(form().spsBtnStopMove->icon(), form().spsIlSel[3]));
        QTest::mouseClick(form().spsBtnStopMove, Qt::LeftButton);
        QVERIFY(form().ToolbarPinned());
        QVERIFY(sameImage(form().spsBtnStopMove->icon(), form().spsIlSel[4]));
        for (const TRect& r : {TRect{10, 10, 100, 100}, TRect{400, 300, 800, 1024}}) {
            form().SetSelRect(r);
            QCOMPARE(panelAt(), QPoint(431, 605));
        }
        // New clears the selection; a pinned toolbar stays.
        QTest::mouseClick(form().btnClear, Qt::LeftButton);
        QCOMPARE(form().GetSelRect(), TRect{});
        QVERIFY(panelShown());
        QCOMPARE(form().spsPnl->windowTitle(), QStringLiteral("(0 , 0) - (0 , 0)"));
        // Unpinned, an empty selection hides it.
        QTest::mouseClick(form().spsBtnStopMove, Qt::LeftButton);
        QVERIFY(!form().ToolbarPinned());
        QVERIFY(!panelShown());
    }

    void findWindowSwitchesPicking() {
        open();
        form().SetSelRect({400, 300, 800, 600});
        QVERIFY(!form().EnableWinRectFromPoint());
        QVERIFY(sameImage(form().btnFindWindow->icon(), form().spsIlSel[6]));
        QTest::mouseClick(form().btnFindWindow, Qt::LeftButton);
        QVERIFY(form().EnableWinRectFromPoint());
        QVERIFY(sameImage(form().btnFindWindow->icon(), form().spsIlSel[5]));
        QVERIFY(panelShown());
        QTest::mouseClick(form().btnFindWindow, Qt::LeftButton);
        QVERIFY(!form().EnableWinRectFromPoint());
        // Set from outside, as the main window does: the picture follows.
        form().SetEnableWinRectFromPoint(true);
        QVERIFY(sameImage(form().btnFindWindow->icon(), form().spsIlSel[5]));
    }

    void modalResults_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<TRect>("selection");
        QTest::addColumn<int>("result");
        const TRect some{100, 100, 300, 200};
        QTest::newRow("Record") << "btnStart" << some << int(mrOk);
        QTest::newRow("Record, empty") << "btnStart" << TRect{100, 100, 100, 200} << int(mrCancel);
        QTest::newRow("Record, nothing") << "btnStart" << TRect{} << int(mrCancel);
        QTest::newRow("Preview") << "btnPreview" << some << int(mrRetry);
        QTest::newRow("Preview, empty") << "btnPreview" << TRect{} << int(mrRetry);
        QTest::newRow("Esc") << "Esc" << some << int(mrCancel);
        QTest::newRow("hidden cancel button") << "spsBtnCancel" << some << int(mrCancel);
        QTest::newRow("panel's close button") << "close" << some << int(mrCancel);
    }
    void modalResults() {
        QFETCH(QString, action);
        QFETCH(TRect, selection);
        QFETCH(int, result);
        m_form = std::make_unique<TfrmSelScreen>();
        QTimer::singleShot(0, m_form.get(), [&] {
            form().SetSelRect(selection);
            if (action == QLatin1String("Esc")) {
                QTest::keyClick(m_form.get(), Qt::Key_Escape);
            } else if (action == QLatin1String("close")) {
                // The caption bar's last button.
                const auto buttons =
                    form()
                        .spsPnl->findChild<QWidget*>(QStringLiteral("spsPnlCaption"))
                        ->findChildren<QToolButton*>();
                buttons.last()->click();
            } else if (auto* b = form().findChild<QAbstractButton*>(action)) {
                b->click();
            }
        });
        // Never hang on a button that did nothing.
        QTimer::singleShot(5000, m_form.get(), [&] { form().done(-1); });
        QCOMPARE(form().exec(), result);
        QCOMPARE(form().GetSelRect(), selection);
    }

    void pictureOfTheOverlayAtWork() {
        ScreenPainter painter;
        QVERIFY2(painter.Error().isEmpty(), qPrintable(painter.Error()));
        // Something to see under the overlay.
        painter.Fill(QRect(0, 0, 1280, 1024), qRgb(70, 110, 160));
        for (int i = 0; i < 8; ++i)
            painter.Fill(QRect(80 + i * 140, 120 + (i % 3) * 220, 120, 160),
                         qRgb(40 + i * 25, 200 - i * 20, 90 + i * 15));
        painter.Warp(QPoint(1100, 900));
        open();
        form().SetSelRect({300, 250, 900, 650});
        QTest::qWait(200);
        QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        const QString file = QDir::current().absoluteFilePath(QStringLiteral("selscreen.png"));
        QVERIFY(shot.save(file));
        qInfo("overlay picture: %s", qPrintable(file));
        // Frame, darkened outside, true colours inside, toolbar below-right.
        QCOMPARE(shot.pixel(500, 249), qRgb(0, 206, 0));
        QCOMPARE(shot.pixel(20, 20),
                 qRgb(70 - 60 * 70 / 255, 110 - 60 * 110 / 255, 160 - 60 * 160 / 255));
        QCOMPARE(shot.pixel(320, 270), qRgb(70, 110, 160));
        QCOMPARE(panelAt(), QPoint(900 - 369, 655));
        QVERIFY(shot.pixel(panelAt() + QPoint(100, 50)) !=
                form().DarkBitmap().pixel(panelAt() + QPoint(100, 50)));
    }
};

QTEST_MAIN(tst_SelScreen)
#include "tst_SelScreen.moc"
