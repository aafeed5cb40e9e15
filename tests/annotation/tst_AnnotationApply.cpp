// The main window's annotations against the real capture component: what
// ApplyCaption, ApplyDateTime, ApplyWatermark and RefreshDateTime leave in its
// effect list, where the boxes go, the refresh timer, and the "Annotation
// Option ..." command with Apply reaching the component.

#include "AnnotationRules.h"
#include "IniFile.h"
#include "QuillmoorVideoCapture_Main.h"
#include "UnitAnnotationOption.h"
#include "UnitMain.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// The selected capture area; boxes come back relative to it, so a bottom-right box ends at (320,
// 240), not at (420, 290).
const TRect kArea{100, 50, 420, 290}; // 320 x 240

// The effect holds its strings as UTF-16; this turns them into a QString for QCOMPARE.
QString textOf(const QMEffectText& t) {
    return QString::fromStdU16String(t.text());
}

} // namespace

// QtTest runs init before and cleanup after each test function, so every test gets a fresh
// temporary home and a fresh main window, and no setting carries over.
class tst_AnnotationApply : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    // Built in init only after the home and its Options.ini exist; reset in cleanup before the
    // next init replaces the home.
    std::unique_ptr<TfrmMain> m_w;

    TSetting& setting() { return *m_w->GetSetting(); }
    TQMVideoCapture& capture() { return *m_w->GetCapture(); }
    // Null while no effect with that id has been added, which the tests use to tell never applied
    // from switched off.
    const CQMEffect_Main* effect(int id) { return capture().Effects().Find(id); }
    // Found by object name; the tests read its state and interval and never start it themselves.
    QTimer* timer() { return m_w->findChild<QTimer*>(QStringLiteral("tmrAnnotation")); }

    // Writes a white picture into the temporary home and returns its path; QImage::save picks the
    // format from the name's suffix, so mark.bmp gives a bitmap.
    QString picture(const QString& name, QSize size) {
        QImage image(size, QImage::Format_RGB888);
        image.fill(Qt::white);
        const QString file = m_home->filePath(name);
        image.save(file);
        return file;
    }

private slots:
    void init() {
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        // Both the variable and the Options.ini entry are in place before TfrmMain is constructed.
        qputenv("TANDREL_HOME", m_home->path().toLocal8Bit());
        TIniFile(m_home->filePath(QStringLiteral("Options.ini")))
            .WriteBool(QStringLiteral("MAIN"), QStringLiteral("FirstRun"), false);
        m_w = std::make_unique<TfrmMain>();
        // Each caption field gets a distinct value so captionSequenceFillsTheEffect can tell which
        // one lands in which effect field.
        setting().SelectRect = kArea;
        TAnnotationText& c = setting().CaptionFont;
        c.Font = TFont{QStringLiteral("DejaVu Sans"), 0x00FFFF, 14, fsBold | fsUnderline};
        c.Transparency = 200;
        c.BackgroundColor = 0xFF0000;
        c.EnableGradient = true;
        c.GradientMode = 2;
        c.GradientColor1 = 0x010203;
        c.GradientColor2 = 0x040506;
        c.EffectsMode = 6;
        c.EffectsColor1 = 0x070809;
        c.EffectsColor2 = 0x0A0B0C;
        c.EffectsSize1 = 2;
        c.EffectsSize2 = 4;
        c.FlipMode = 1;
        setting().ShowCaption = true;
        // The first line is the caption applied, as the check of the effect text expects; the
        // second only fills the history.
        setting().CaptionLines = QStringList{"Tandrel caption", "older"};
    }
    // The window is closed, then destroyed, before the next init builds another.
    void cleanup() {
        if (m_w)
            m_w->close();
        m_w.reset();
    }

    void captionSequenceFillsTheEffect() {
        m_w->ApplyCaption();
        const CQMEffect_Main* item = effect(aeCaption);
        QVERIFY(item);
        const CQMEffect& e = item->Effect;
        // ApplyCaption writes the computed box back into the setting; the effect must agree with
        // it.
        const TRect box = setting().CaptionFont.TextRect;
        // Kind 0 is the text kind; the watermark test expects 1 for a picture.
        QCOMPARE(e.Kind, std::uint8_t(0));
        QCOMPARE(e.ID, int(aeCaption));
        QCOMPARE(e.Enabled, std::uint8_t(1)); // set off first, switched on last
        QCOMPARE(e.Value1, std::int64_t(0));
        QCOMPARE(e.Value2, std::int64_t(0));
        QCOMPARE(textOf(item->Text), QStringLiteral("Tandrel caption"));
        QCOMPARE(textOf(item->FontName), QStringLiteral("DejaVu Sans"));
        QCOMPARE(e.FontSize, 14);
        QCOMPARE(e.Bold, std::uint8_t(1));
        QCOMPARE(e.Italic, std::uint8_t(0));
        QCOMPARE(e.Underline, std::uint8_t(1));
        QCOMPARE(e.StrikeOut, std::uint8_t(0));
        QCOMPARE(e.TextColor, 0x00FFFFu);
        QCOMPARE(e.TextLeft, box.Left);
        QCOMPARE(e.TextTop, box.Top);
        // The automatic size: the box is the filter's to measure.
        QCOMPARE(e.BoxWidth, 0);
        QCOMPARE(e.BoxHeight, 0);
        QCOMPARE(e.DrawingFlag, std::uint8_t(1));
        QCOMPARE(e.DrawingOption1, 255);
        QCOMPARE(e.DrawingOption2, std::uint8_t(0));
        QCOMPARE(e.DrawingOption6, 1);
        QCOMPARE(e.Transparency, 55); // opacity: 255 - 200
        QCOMPARE(e.GradientOn, std::uint8_t(1));
        QCOMPARE(e.GradientMode, 2);
        QCOMPARE(e.GradientColor1, 0x010203u);
        QCOMPARE(e.GradientColor2, 0x040506u);
        QCOMPARE(e.BorderMode, std::uint8_t(6));
        QCOMPARE(e.BorderColor1, 0x070809u);
        QCOMPARE(e.BorderColor2, 0x0A0B0Cu);
        QCOMPARE(e.BorderSize1, 2);
        QCOMPARE(e.BorderSize2, 4);
        QCOMPARE(e.RotationMode, 0);
        QCOMPARE(e.FlipMode, 1);
        QCOMPARE(e.BackgroundOn, std::uint8_t(1));
        // The background covers exactly the text box, at the same place.
        QCOMPARE(e.BackgroundLeft, box.Left);
        QCOMPARE(e.BackgroundTop, box.Top);
        QCOMPARE(e.BackgroundWidth, box.Width());
        QCOMPARE(e.BackgroundHeight, box.Height());
        QCOMPARE(e.BackgroundColor, 0xFF0000u);
        // A one-line 14-point caption: wider than high, a line's height.
        QVERIFY(box.Width() > 3 * box.Height());
        QVERIFY(box.Height() >= 14 && box.Height() <= 30);
    }

    // Thirty-six rows: every position with every quarter turn.
    void boxesFollowPositionAndRotation_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("rotation");
        for (int position = 1; position <= 9; ++position)
            for (int rotation : {0, 1, 2, 3})
                QTest::addRow("position %d, rotation %d", position, rotation)
                    << position << rotation;
    }
    void boxesFollowPositionAndRotation() {
        QFETCH(int, position);
        QFETCH(int, rotation);
        // The upright box first, to know the text's size.
        setting().CaptionFont.Position = 1;
        setting().CaptionFont.RotationMode = 0;
        m_w->ApplyCaption();
        const int tw = setting().CaptionFont.TextRect.Width();
        const int th = setting().CaptionFont.TextRect.Height();

        setting().CaptionFont.Position = position;
        setting().CaptionFont.RotationMode = rotation;
        m_w->ApplyCaption();
        const TRect box = setting().CaptionFont.TextRect;
        // Odd turns swap width and height. The expected left and top use the same truncating
        // halves as AnnotationBox: with tw = 100 in the 320-wide area, position 5 upright starts
        // at (320 - 100) / 2 = 110.
        const bool turned = rotation % 2 == 1;
        QCOMPARE(box.Width(), turned ? th : tw);
        QCOMPARE(box.Height(), turned ? tw : th);
        const int column = (position - 1) % 3, row = (position - 1) / 3;
        const int W = kArea.Width(), H = kArea.Height();
        QCOMPARE(box.Left, column == 0 ? 0 : column == 1 ? (W - box.Width()) / 2 : W - box.Width());
        QCOMPARE(box.Top, row == 0 ? 0 : row == 1 ? (H - box.Height()) / 2 : H - box.Height());
        const CQMEffect& e = effect(aeCaption)->Effect;
        QCOMPARE(e.TextLeft, box.Left);
        QCOMPARE(e.TextTop, box.Top);
        // Text position, rotation and background width in the effect all follow the turned box.
        QCOMPARE(e.RotationMode, rotation);
        QCOMPARE(e.BackgroundWidth, box.Width());
    }

    void automaticBackgroundDrawsNoBox() {
        // kAnnotationNoBackground switches the background off instead of naming a colour.
        setting().CaptionFont.BackgroundColor = kAnnotationNoBackground;
        m_w->ApplyCaption();
        QCOMPARE(effect(aeCaption)->Effect.BackgroundOn, std::uint8_t(0));
    }

    // Three ways to have no caption: switched off, no lines, or an empty first line.
    void captionOffOrEmptyShowsNone_data() {
        QTest::addColumn<bool>("show");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("switched off") << false << QStringList{"Tandrel caption"};
        QTest::newRow("no caption at all") << true << QStringList{};
        QTest::newRow("an empty caption") << true << QStringList{""};
    }
    void captionOffOrEmptyShowsNone() {
        QFETCH(bool, show);
        QFETCH(QStringList, lines);
        // Never applied: nothing to switch off.
        setting().ShowCaption = show;
        setting().CaptionLines = lines;
        m_w->ApplyCaption();
        QVERIFY(!effect(aeCaption));
        // Applied before: switched off.
        setting().ShowCaption = true;
        setting().CaptionLines = QStringList{"Tandrel caption"};
        m_w->ApplyCaption();
        QCOMPARE(effect(aeCaption)->Effect.Enabled, std::uint8_t(1));
        setting().ShowCaption = show;
        setting().CaptionLines = lines;
        // Switching off keeps the previous text in the effect; only Enabled drops to 0.
        m_w->ApplyCaption();
        QCOMPARE(effect(aeCaption)->Effect.Enabled, std::uint8_t(0));
        QCOMPARE(textOf(effect(aeCaption)->Text), QStringLiteral("Tandrel caption"));
    }

    // The formats are quoted literals, so the text does not depend on the clock: the date gives
    // Day, the time Clock, joined by one blank in the order TimeFirst picks.
    void dateTimeAndItsTimer_data() {
        QTest::addColumn<bool>("date");
        QTest::addColumn<bool>("time");
        QTest::addColumn<bool>("timeFirst");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("interval"); // 0: stopped
        QTest::newRow("date") << true << false << false << "Day" << 60000;
        QTest::newRow("time") << false << true << false << "Clock" << 1000;
        QTest::newRow("both") << true << true << false << "Day Clock" << 1000;
        QTest::newRow("time first") << true << true << true << "Clock Day" << 1000;
        QTest::newRow("neither") << false << false << false << "" << 0;
    }
    void dateTimeAndItsTimer() {
        QFETCH(bool, date);
        QFETCH(bool, time);
        QFETCH(bool, timeFirst);
        QFETCH(QString, text);
        QFETCH(int, interval);
        setting().DateFormats = QStringList{"'Day'"};
        setting().TimeFormats = QStringList{"'Clock'"};
        setting().DateFont.Position = 9;
        // Shown first, so switching both off has an effect to switch off.
        setting().ShowDate = true;
        m_w->ApplyDateTime();
        setting().ShowDate = date;
        setting().ShowTime = time;
        setting().TimeFirst = timeFirst;
        m_w->ApplyDateTime();
        const CQMEffect_Main* item = effect(aeDateTime);
        QVERIFY(item);
        // With neither shown the effect stays but is off and the timer stops; otherwise the
        // interval is the one AnnotationTimerInterval gives.
        QCOMPARE(item->Effect.Enabled, std::uint8_t(interval ? 1 : 0));
        QCOMPARE(timer()->isActive(), interval != 0);
        if (!interval)
            return;
        QCOMPARE(timer()->interval(), interval);
        QCOMPARE(textOf(item->Text), text);
        const TRect box = setting().DateFont.TextRect;
        // Position 9 puts the box's right and bottom edges on the area's, 320 and 240.
        QCOMPARE(box.Right, kArea.Width());
        QCOMPARE(box.Bottom, kArea.Height());
    }

    void refreshOncePerSecondOrOncePerDay() {
        // The date only: the first tick writes, further ticks that day do not.
        setting().ShowDate = true;
        setting().DateFormats = QStringList{"'monday'"};
        m_w->ApplyDateTime();
        QCOMPARE(textOf(effect(aeDateTime)->Text), QStringLiteral("monday"));
        setting().DateFormats = QStringList{"'tuesday'"};
        // The first refresh after ApplyDateTime still writes, so the apply does not count as this
        // day's refresh; the second one the same day leaves tuesday in place.
        m_w->RefreshDateTime();
        QCOMPARE(textOf(effect(aeDateTime)->Text), QStringLiteral("tuesday"));
        setting().DateFormats = QStringList{"'wednesday'"};
        m_w->RefreshDateTime();
        QCOMPARE(textOf(effect(aeDateTime)->Text), QStringLiteral("tuesday"));
        QCOMPARE(effect(aeDateTime)->Effect.Enabled, std::uint8_t(1));

        // With the time shown, every tick writes the text.
        setting().ShowDate = false;
        setting().ShowTime = true;
        setting().TimeFormats = QStringList{"'one'"};
        // Showing the time makes every refresh due, as DateTimeRefreshDue with the time shown
        // always is.
        m_w->ApplyDateTime();
        QCOMPARE(textOf(effect(aeDateTime)->Text), QStringLiteral("one"));
        setting().TimeFormats = QStringList{"'two'"};
        m_w->RefreshDateTime();
        QCOMPARE(textOf(effect(aeDateTime)->Text), QStringLiteral("two"));
        setting().TimeFormats = QStringList{"'three'"};
        m_w->RefreshDateTime();
        QCOMPARE(textOf(effect(aeDateTime)->Text), QStringLiteral("three"));
    }

    // At position 9 the box grows to the left as the text widens, keeping its right edge on the
    // area's; the refresh must move the text and its background with it, not only change the text.
    void refreshedTextStaysWholeAtTheEdge() {
        setting().ShowTime = true;
        setting().TimeFormats = QStringList{"'Mon'"};
        setting().DateFont.Position = 9;
        setting().DateFont.BackgroundColor = 0x00FF00;
        m_w->ApplyDateTime();
        const TRect shortBox = setting().DateFont.TextRect;
        setting().TimeFormats = QStringList{"'Wednesday'"};
        m_w->RefreshDateTime();
        const TRect longBox = setting().DateFont.TextRect;
        QVERIFY(longBox.Width() > shortBox.Width());
        QCOMPARE(longBox.Right, kArea.Width());
        const CQMEffect& e = effect(aeDateTime)->Effect;
        QCOMPARE(e.TextLeft, longBox.Left);
        QCOMPARE(e.BackgroundLeft, longBox.Left);
        QCOMPARE(e.BackgroundWidth, longBox.Width());
    }

    void watermarkPlacedByPosition_data() {
        QTest::addColumn<QString>("file"); // "" none; "text" not a picture
        QTest::addColumn<bool>("show");
        QTest::addColumn<int>("position");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QPoint>("at");
        // A 40 x 30 picture in the 320 x 240 area: centre at (320 - 40) / 2 = 140 and (240 - 30) /
        // 2 = 105, right and bottom at 280 and 210.
        QTest::newRow("top-left") << "mark.png" << true << 1 << true << QPoint(0, 0);
        QTest::newRow("top-centre") << "mark.png" << true << 2 << true << QPoint(140, 0);
        QTest::newRow("centre") << "mark.png" << true << 5 << true << QPoint(140, 105);
        QTest::newRow("middle-right") << "mark.png" << true << 6 << true << QPoint(280, 105);
        QTest::newRow("bottom-left") << "mark.png" << true << 7 << true << QPoint(0, 210);
        QTest::newRow("bottom-right") << "mark.png" << true << 9 << true << QPoint(280, 210);
        QTest::newRow("bitmap") << "mark.bmp" << true << 9 << true << QPoint(280, 210);
        // Switched off still places the picture; a file that cannot be read leaves it at (0, 0)
        // with the effect off.
        QTest::newRow("switched off") << "mark.png" << false << 9 << false << QPoint(280, 210);
        QTest::newRow("missing file") << "gone.png" << true << 9 << false << QPoint(0, 0);
        QTest::newRow("not a picture") << "text" << true << 9 << false << QPoint(0, 0);
        QTest::newRow("no file name") << "" << true << 9 << false << QPoint(0, 0);
    }
    void watermarkPlacedByPosition() {
        QFETCH(QString, file);
        QFETCH(bool, show);
        QFETCH(int, position);
        QFETCH(bool, enabled);
        QFETCH(QPoint, at);
        QString path;
        // A file named .png that holds plain text, a name never written, or no name at all: each
        // must leave the watermark off.
        if (file == QLatin1String("text")) {
            path = m_home->filePath(QStringLiteral("notes.png"));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a picture");
        } else if (file.startsWith(QLatin1String("mark"))) {
            path = picture(file, QSize(40, 30));
        } else if (!file.isEmpty()) {
            path = m_home->filePath(file);
        }
        setting().ShowWatermark = show;
        setting().WatermarkFileName = path;
        // Position and Transparency here are the watermark's own settings at the top level of
        // TSetting, not the caption font's.
        setting().Position = position;
        setting().Transparency = 99;
        setting().TransparentColor = 0xFFFFFF;
        setting().UseTransparentColor = true;
        m_w->ApplyWatermark();
        const CQMEffect_Main* item = effect(aeWatermark);
        QVERIFY(item);
        const CQMEffect& e = item->Effect;
        QCOMPARE(e.Kind, std::uint8_t(1));
        QCOMPARE(e.Enabled, std::uint8_t(enabled));
        // The path is passed on even when the effect ends up off.
        QCOMPARE(textOf(item->PictureFileName), path);
        QCOMPARE(QPoint(e.PictureLeft, e.PictureTop), at);
        QCOMPARE(e.PictureValue3, 0);
        QCOMPARE(e.PictureTransparency, 156); // opacity: 255 - 99
        QCOMPARE(e.TransparentColor, 0xFFFFFFu);
        QCOMPARE(e.UseTransparentColor, std::uint8_t(1));
    }

    void commandOpensNonModalDialogsWhoseApplyReachesTheComponent() {
        m_w->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
        QAction* command = m_w->findChild<QAction*>(QStringLiteral("mniAnnotationOption"));
        // The command must exist under that object name, visible and enabled, before it is
        // triggered.
        QVERIFY(command && command->isVisible() && command->isEnabled());
        QCOMPARE(command->text(), QStringLiteral("Annotation Option ..."));
        // Triggered twice: each trigger opens another dialog instead of raising the first.
        command->trigger();
        command->trigger();
        const QList<TfrmAnnotationOption*> dialogs = m_w->findChildren<TfrmAnnotationOption*>();
        QCOMPARE(dialogs.size(), 2); // a new one each time, owned by the window
        // A QPointer, so the check after OK can see the dialog deleted.
        QPointer<TfrmAnnotationOption> d = dialogs.last();
        d->spsCbADTime->setChecked(true);
        QVERIFY(d->isVisible());
        QVERIFY(!d->isModal());
        // No modal widget is active while the dialog is open, so the main window stays usable.
        QVERIFY(!QApplication::activeModalWidget());

        // Controls are set directly; Apply then writes them into the settings, puts the edit text
        // first in CaptionLines, and applies caption, date/time and watermark.
        d->spsCbbACCaption->setEditText(QStringLiteral("From the dialog"));
        QTest::mouseClick(d->spsBtnApply, Qt::LeftButton);
        QCOMPARE(textOf(effect(aeCaption)->Text), QStringLiteral("From the dialog"));
        QCOMPARE(setting().CaptionLines.value(0), QStringLiteral("From the dialog"));
        QVERIFY(effect(aeDateTime)); // all three applied
        QVERIFY(effect(aeWatermark));

        d->spsCbACEnable->setChecked(false);
        // OK applies as well: clearing spsCbACEnable switches the caption effect off before the
        // dialog goes.
        QTest::mouseClick(d->spsBtnOK, Qt::LeftButton);
        QCOMPARE(effect(aeCaption)->Effect.Enabled, std::uint8_t(0));
        // QTRY_VERIFY keeps processing events until the deferred deletion has run; the first
        // dialog stays.
        QTRY_VERIFY(d.isNull());
        QCOMPARE(m_w->findChildren<TfrmAnnotationOption*>().size(), 1);
    }
};

// Builds the application object and runs every private slot as a test, each _data slot supplying
// the rows for the slot of the same name.
QTEST_MAIN(tst_AnnotationApply)
#include "tst_AnnotationApply.moc"
