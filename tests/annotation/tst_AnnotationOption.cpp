// "Annotation Option": what it loads from the settings store, what Apply, OK
// and Cancel store, the history of typed texts, the preview, its language
// file and its three pages as they are drawn.

#include "AnnotationRules.h"
#include "IniFile.h"
#include "LayoutFaults.h"
#include "SkinControls.h"
#include "UnitAnnotationOption.h"
#include "UnitSetting.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

// Tests the annotation dialog against a TSetting it owns, one fresh store and temporary program
// home per test function, driving the dialog's controls and buttons directly.
class tst_AnnotationOption : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    // The store that the dialog loads from and writes into. It is rebuilt in init, so no test sees
    // another test's changes.
    std::unique_ptr<TSetting> m_setting;
    // Counts calls of the callback handed to the dialog. Apply and OK are expected to raise it by
    // one per press, and Cancel never.
    int m_applied = 0;

    // A dialog over the test's settings; it deletes itself when closed.
    QPointer<TfrmAnnotationOption> open() {
        // Each call of the lambda adds one to m_applied. The returned QPointer turns null once the
        // dialog has deleted itself, which the OK/Cancel test waits for.
        return new TfrmAnnotationOption(nullptr, m_setting.get(), [this] { ++m_applied; });
    }

    // Builds a full style whose colours, size and transparency shift with the seed, so the date
    // style (seed 0) and the caption style (seed 1) can be told apart. For example, seed 1 gives
    // colour 0x000100, size 15 and transparency 101. The mode and position indexes are fixed,
    // in-range values, different from those editStyle sets.
    static TAnnotationText style(int seed) {
        TAnnotationText t;
        t.Font =
            TFont{QStringLiteral("DejaVu Sans"), 0x0000FF + seed, 14 + seed, fsBold | fsItalic};
        t.Transparency = 100 + seed;
        t.BackgroundColor = 0x102030 + seed;
        t.EnableGradient = true;
        t.GradientColor1 = 0x00FF00 + seed;
        t.GradientColor2 = 0xFF0000 + seed;
        t.GradientMode = 2;
        t.EffectsMode = 5;
        t.EffectsColor1 = 0x111111 + seed;
        t.EffectsColor2 = 0x222222 + seed;
        t.EffectsSize1 = 3;
        t.EffectsSize2 = 7;
        t.RotationMode = 1;
        t.FlipMode = 3;
        t.Position = 9;
        return t;
    }

    // Compares field by field, so a field the dialog drops or alters is reported by name. TextRect
    // is not compared.
    static void compareStyles(const TAnnotationText& a, const TAnnotationText& b) {
        QCOMPARE(a.Font.Name, b.Font.Name);
        QCOMPARE(a.Font.Color, b.Font.Color);
        QCOMPARE(a.Font.Size, b.Font.Size);
        QCOMPARE(a.Font.Style, b.Font.Style);
        QCOMPARE(a.Transparency, b.Transparency);
        QCOMPARE(a.BackgroundColor, b.BackgroundColor);
        QCOMPARE(a.EnableGradient, b.EnableGradient);
        QCOMPARE(a.GradientColor1, b.GradientColor1);
        QCOMPARE(a.GradientColor2, b.GradientColor2);
        QCOMPARE(a.GradientMode, b.GradientMode);
        QCOMPARE(a.EffectsMode, b.EffectsMode);
        QCOMPARE(a.EffectsColor1, b.EffectsColor1);
        QCOMPARE(a.EffectsColor2, b.EffectsColor2);
        QCOMPARE(a.EffectsSize1, b.EffectsSize1);
        QCOMPARE(a.EffectsSize2, b.EffectsSize2);
        QCOMPARE(a.RotationMode, b.RotationMode);
        QCOMPARE(a.FlipMode, b.FlipMode);
        QCOMPARE(a.Position, b.Position);
    }

    // Every style control set to values unlike `style(seed)`.
    static void editStyle(TfrmAnnotationOption::TStyleControls& s) {
        // The font has no control of its own on the page, so it is assigned straight into the
        // struct rather than chosen through the font dialog.
        s.Font = TFont{QStringLiteral("DejaVu Serif"), 0x00AA00, 20, fsUnderline | fsStrikeOut};
        s.Transparency->SetValue(255);
        s.Background->SetColor(kAnnotationNoBackground);
        s.GradientEnable->setChecked(false);
        s.GradientColor1->SetColor(0x0A0B0C);
        s.GradientColor2->SetColor(0x0C0B0A);
        s.GradientMode->setCurrentIndex(3);
        s.EffectsMode->setCurrentIndex(7);
        s.InnerColor->SetColor(0x333333);
        s.OuterColor->SetColor(0x444444);
        s.InnerSize->setValue(10);
        s.OuterSize->setValue(0);
        // A click checks the button with id 2 in the exclusive group. edited() expects
        // RotationMode 2, FlipMode 1 and Position 4 from these three clicks.
        s.RotationButtons->button(2)->click();
        s.FlipButtons->button(1)->click();
        s.PositionButtons->button(4)->click();
    }

    // The style that editStyle should produce once stored. The two must be changed together, value
    // for value.
    static TAnnotationText edited() {
        TAnnotationText t;
        t.Font = TFont{QStringLiteral("DejaVu Serif"), 0x00AA00, 20, fsUnderline | fsStrikeOut};
        t.Transparency = 255;
        t.BackgroundColor = kAnnotationNoBackground;
        t.EnableGradient = false;
        t.GradientColor1 = 0x0A0B0C;
        t.GradientColor2 = 0x0C0B0A;
        t.GradientMode = 3;
        t.EffectsMode = 7;
        t.EffectsColor1 = 0x333333;
        t.EffectsColor2 = 0x444444;
        t.EffectsSize1 = 10;
        t.EffectsSize2 = 0;
        t.RotationMode = 2;
        t.FlipMode = 1;
        t.Position = 4;
        return t;
    }

    // Texts of every item in list order, used to compare a combo box's history with the stored
    // QStringList.
    static QStringList items(const QComboBox* c) {
        QStringList out;
        for (int i = 0; i < c->count(); ++i)
            out << c->itemText(i);
        return out;
    }

private slots:
    // Runs before each test function. TANDREL_HOME points at a new temporary folder, so files the
    // dialog reads or writes under the program home, such as its language file, land only there.
    void init() {
        m_home = std::make_unique<QTemporaryDir>();
        qputenv("TANDREL_HOME", m_home->path().toLocal8Bit());
        m_setting = std::make_unique<TSetting>();
        m_setting->IniFileName = m_home->filePath(QStringLiteral("Options.ini"));
        // The settings file must start absent, so that applyStoresEveryPageAndAppliesOnce can show
        // that Apply alone does not write it.
        QFile::remove(m_setting->IniFileName);
        m_applied = 0;
        // Known starting values: date on, time off, two entries in each history with the current
        // text first, and watermark position 6. Nothing creates logo.png; only its path is stored.
        m_setting->ShowDate = true;
        m_setting->ShowTime = false;
        m_setting->TimeFirst = true;
        m_setting->DateFormats = QStringList{"yyyy-mm-dd", "dddddd"};
        m_setting->TimeFormats = QStringList{"hh:nn:ss", "tt"};
        m_setting->DateFont = style(0);
        m_setting->ShowCaption = true;
        m_setting->CaptionLines = QStringList{"Hello", "Older caption"};
        m_setting->CaptionFont = style(1);
        m_setting->ShowWatermark = true;
        m_setting->WatermarkFileName = m_home->filePath(QStringLiteral("logo.png"));
        m_setting->Transparency = 77;
        m_setting->Position = 6;
        m_setting->TransparentColor = 0x00FF00;
        m_setting->UseTransparentColor = true;
    }
    // Deletes every annotation dialog left as a top-level window, so an open dialog cannot carry
    // over into the next test. The QPointer entries become null for any dialog that is already
    // gone, and deleting null does nothing.
    void cleanup() {
        QList<QPointer<QWidget>> dialogs;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TfrmAnnotationOption*>(w))
                dialogs << w;
        qDeleteAll(dialogs);
    }

    // Opening the dialog must show each value set in init, with the first history entry as the
    // current text of each combo box.
    void loadsEverySetting() {
        QPointer<TfrmAnnotationOption> d = open();
        QCOMPARE(d->windowTitle(), QStringLiteral("Annotation Option"));
        QVERIFY(!d->isModal());
        QCOMPARE(d->spsNbk->currentIndex(), 0);
        QVERIFY(d->spsBtnDateTime->isChecked());
        QVERIFY(d->spsBtnOK->isDefault());

        QVERIFY(d->spsCbADDate->isChecked());
        QVERIFY(!d->spsCbADTime->isChecked());
        QVERIFY(d->spsCbADTimeFirst->isChecked());
        QCOMPARE(items(d->spsCbbADDateFormat), m_setting->DateFormats);
        QCOMPARE(d->spsCbbADDateFormat->currentText(), QStringLiteral("yyyy-mm-dd"));
        QCOMPARE(d->spsCbbADTimeFormat->currentText(), QStringLiteral("hh:nn:ss"));
        QVERIFY(d->spsCbACEnable->isChecked());
        QCOMPARE(items(d->spsCbbACCaption), m_setting->CaptionLines);
        QCOMPARE(d->spsCbbACCaption->currentText(), QStringLiteral("Hello"));
        QVERIFY(d->spsCbAWEnable->isChecked());
        QCOMPARE(d->edtWatermarkFile->text(), m_setting->WatermarkFileName);
        QCOMPARE(d->spsTrackEdtAWTransparency->Value(), 77);
        QVERIFY(d->spsGbAWTransparentColor->isChecked());
        QCOMPARE(d->spsClrAWTransparentColor->Color(), 0x00FF00);
        // The watermark page's position panel holds one button group, and its pressed button gives
        // back the stored position 6.
        QCOMPARE(
            TfrmAnnotationOption::PressedPosition(d->spsPnlAWPosition->findChild<QButtonGroup*>()),
            6);
        // Both background colour buttons use kAnnotationNoBackground as their automatic colour.
        QCOMPARE(d->AD.Background->AutomaticColor(), kAnnotationNoBackground);
        QCOMPARE(d->AC.Background->AutomaticColor(), kAnnotationNoBackground);

        // Storing at once gives back what was loaded (apart from history
        // order, which is already current-first).
        d->spsBtnApplyClick();
        // The Apply just above must write back the same styles and histories without reordering
        // them.
        compareStyles(m_setting->DateFont, style(0));
        compareStyles(m_setting->CaptionFont, style(1));
        QCOMPARE(m_setting->CaptionLines, (QStringList{"Hello", "Older caption"}));
        QCOMPARE(m_setting->Position, 6);
    }

    // All indexes move together in each row. Row one has every index one above its top value
    // (gradient 0–3, effects 0–7, rotation and flip 0–3, position 1–9), and row two has every
    // index below its range. Both expect mode 0 and position button 1. The last row keeps 3, 7, 3,
    // 3 and 9.
    void outOfRangeIndexesAreResetWhenLoaded_data() {
        QTest::addColumn<int>("gradient");
        QTest::addColumn<int>("effects");
        QTest::addColumn<int>("rotation");
        QTest::addColumn<int>("flip");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("pressed");
        QTest::newRow("all too large") << 4 << 8 << 4 << 4 << 10 << 1;
        QTest::newRow("all negative") << -1 << -1 << -1 << -1 << 0 << 1;
        QTest::newRow("last in range") << 3 << 7 << 3 << 3 << 9 << 9;
    }
    void outOfRangeIndexesAreResetWhenLoaded() {
        QFETCH(int, gradient);
        QFETCH(int, effects);
        QFETCH(int, rotation);
        QFETCH(int, flip);
        QFETCH(int, position);
        QFETCH(int, pressed);
        // The same bad values go into both text styles and into the watermark position.
        for (TAnnotationText* t : {&m_setting->DateFont, &m_setting->CaptionFont}) {
            t->GradientMode = gradient;
            t->EffectsMode = effects;
            t->RotationMode = rotation;
            t->FlipMode = flip;
            t->Position = position;
        }
        m_setting->Position = position;
        QPointer<TfrmAnnotationOption> d = open();
        // Testing gradient alone is enough, because each row puts every index on the same side of
        // its range.
        const bool inRange = gradient >= 0 && gradient <= 3;
        // The store itself is already corrected on opening, before any Apply.
        for (const TAnnotationText* t : {&m_setting->DateFont, &m_setting->CaptionFont}) {
            QCOMPARE(t->GradientMode, inRange ? gradient : 0);
            QCOMPARE(t->EffectsMode, inRange ? effects : 0);
            QCOMPARE(t->RotationMode, inRange ? rotation : 0);
            QCOMPARE(t->FlipMode, inRange ? flip : 0);
        }
        for (const auto* s : {&d->AD, &d->AC}) {
            QCOMPARE(s->GradientMode->currentIndex(), inRange ? gradient : 0);
            QCOMPARE(s->EffectsMode->currentIndex(), inRange ? effects : 0);
            QCOMPARE(s->RotationButtons->checkedId(), inRange ? rotation : 0);
            QCOMPARE(s->FlipButtons->checkedId(), inRange ? flip : 0);
            // Positions fall back to button 1 rather than 0, because position buttons count from
            // 1. Row two's 0 therefore shows as 1.
            QCOMPARE(TfrmAnnotationOption::PressedPosition(s->PositionButtons), pressed);
        }
        // After Apply, the stored position is the pressed button's, for both the date style and
        // the watermark.
        d->spsBtnApplyClick();
        QCOMPARE(m_setting->DateFont.Position, pressed);
        QCOMPARE(m_setting->Position, pressed);
    }

    // Changes every control on all three pages, presses Apply once, and then checks each stored
    // field.
    void applyStoresEveryPageAndAppliesOnce() {
        QPointer<TfrmAnnotationOption> d = open();
        d->spsCbADDate->setChecked(false);
        d->spsCbADTime->setChecked(true);
        d->spsCbADTimeFirst->setChecked(false);
        // Picking a text already in the history moves it to the front without copying it:
        // {"dddddd", "yyyy-mm-dd"}.
        d->spsCbbADDateFormat->setEditText(QStringLiteral("dddddd")); // from the history
        // A new text is put in front of the existing history: {"hh 'h'", "hh:nn:ss", "tt"}.
        d->spsCbbADTimeFormat->setEditText(QStringLiteral("hh 'h'")); // new
        editStyle(d->AD);
        d->spsCbACEnable->setChecked(false);
        // The comma must not split the caption into two history entries.
        d->spsCbbACCaption->setEditText(QStringLiteral("Second, with comma"));
        editStyle(d->AC);
        d->spsCbAWEnable->setChecked(false);
        d->edtWatermarkFile->setText(QStringLiteral("/pictures/other.bmp"));
        d->spsTrackEdtAWTransparency->SetValue(200);
        d->spsGbAWTransparentColor->setChecked(false);
        d->spsClrAWTransparentColor->SetColor(0x123456);
        d->spsPnlAWPosition->findChild<QButtonGroup*>()->button(2)->click();

        // A real mouse click on Apply, so the button's click wiring is exercised, not just the
        // slot.
        QTest::mouseClick(d->spsBtnApply, Qt::LeftButton);
        QCOMPARE(m_applied, 1);
        // Handles pending events, so a deferred delete would have happened. A null pointer after
        // this would mean Apply closed the dialog.
        QApplication::processEvents();
        QVERIFY(!d.isNull()); // Apply keeps the dialog
        QVERIFY(!m_setting->ShowDate);
        QVERIFY(m_setting->ShowTime);
        QVERIFY(!m_setting->TimeFirst);
        QCOMPARE(m_setting->DateFormats, (QStringList{"dddddd", "yyyy-mm-dd"}));
        QCOMPARE(m_setting->TimeFormats, (QStringList{"hh 'h'", "hh:nn:ss", "tt"}));
        compareStyles(m_setting->DateFont, edited());
        QVERIFY(!m_setting->ShowCaption);
        QCOMPARE(m_setting->CaptionLines,
                 (QStringList{"Second, with comma", "Hello", "Older caption"}));
        compareStyles(m_setting->CaptionFont, edited());
        QVERIFY(!m_setting->ShowWatermark);
        QCOMPARE(m_setting->WatermarkFileName, QStringLiteral("/pictures/other.bmp"));
        QCOMPARE(m_setting->Transparency, 200);
        QVERIFY(!m_setting->UseTransparentColor);
        QCOMPARE(m_setting->TransparentColor, 0x123456);
        QCOMPARE(m_setting->Position, 2);
        // The lists show the stored histories.
        QCOMPARE(items(d->spsCbbACCaption), m_setting->CaptionLines);
        // After Apply the caption list is refilled from the stored history, and its edit text
        // stays on the applied caption.
        QCOMPARE(d->spsCbbACCaption->currentText(), QStringLiteral("Second, with comma"));
        // The settings file waits for the next save of the store.
        QVERIFY(!QFile::exists(m_setting->IniFileName));

        // A second Apply of the same texts adds no copies.
        d->spsBtnApplyClick();
        // The callback runs again on a repeated Apply, but the texts are already first, so both
        // histories stay the same length.
        QCOMPARE(m_applied, 2);
        QCOMPARE(m_setting->CaptionLines,
                 (QStringList{"Second, with comma", "Hello", "Older caption"}));
        QCOMPARE(m_setting->TimeFormats, (QStringList{"hh 'h'", "hh:nn:ss", "tt"}));
    }

    // Drives the caption history only through the combo box's edit text and Apply.
    void historyThroughTheDialog() {
        // Thirteen distinct captions typed one after another keep the last
        // twelve, the newest first.
        m_setting->CaptionLines.clear();
        QPointer<TfrmAnnotationOption> d = open();
        // With an empty history, the edit text starts empty.
        QCOMPARE(d->spsCbbACCaption->currentText(), QString());
        // Each Apply puts the typed caption first. The thirteenth Apply pushes out "caption 1",
        // leaving "caption 13" through "caption 2".
        for (int i = 1; i <= 13; ++i) {
            d->spsCbbACCaption->setEditText(QStringLiteral("caption %1").arg(i));
            d->spsBtnApplyClick();
        }
        QCOMPARE(m_setting->CaptionLines.size(), 12);
        QCOMPARE(m_setting->CaptionLines.first(), QStringLiteral("caption 13"));
        QCOMPARE(m_setting->CaptionLines.last(), QStringLiteral("caption 2"));
        // An empty text leaves the history as it was.
        d->spsCbbACCaption->setEditText(QString());
        // Applying an empty caption neither adds an entry nor drops the oldest one.
        d->spsBtnApplyClick();
        QCOMPARE(m_setting->CaptionLines.size(), 12);
        QCOMPARE(m_setting->CaptionLines.first(), QStringLiteral("caption 13"));
    }

    // The button column holds object names, which the test looks up with findChild.
    void okStoresAndClosesCancelOnlyCloses_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("stores");
        QTest::newRow("OK") << "spsBtnOK" << true;
        QTest::newRow("Cancel") << "spsBtnCancel" << false;
    }
    void okStoresAndClosesCancelOnlyCloses() {
        QFETCH(QString, button);
        QFETCH(bool, stores);
        QPointer<TfrmAnnotationOption> d = open();
        // The dialog is shown and exposed so that the mouse click reaches a visible window.
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d));
        d->spsCbbACCaption->setEditText(QStringLiteral("Changed"));
        d->spsCbADTime->setChecked(true);
        QTest::mouseClick(d->findChild<QPushButton*>(button), Qt::LeftButton);
        // The dialog deletes itself later, through the event loop, so the check is retried until
        // the pointer turns null.
        QTRY_VERIFY(d.isNull()); // closed and gone
        QCOMPARE(m_applied, stores ? 1 : 0);
        // value(0) gives the first history entry. With Cancel it is still "Hello" from init.
        QCOMPARE(m_setting->CaptionLines.value(0),
                 stores ? QStringLiteral("Changed") : QStringLiteral("Hello"));
        QCOMPARE(m_setting->ShowTime, stores);
    }

    void pageButtonsShowTheirPages() {
        QPointer<TfrmAnnotationOption> d = open();
        const struct {
            QPushButton* button;
            int page;
        } cases[] = {{d->spsBtnWatermark, 2}, {d->spsBtnCaption, 1}, {d->spsBtnDateTime, 0}};
        for (const auto& c : cases) {
            QTest::mouseClick(c.button, Qt::LeftButton);
            QCOMPARE(d->spsNbk->currentIndex(), c.page);
            // Page buttons stay checked after their click, which marks the page being shown.
            QVERIFY(c.button->isChecked());
        }
        // The tabs of both text pages, in order.
        for (QTabWidget* tabs : {d->AD.Tabs, d->AC.Tabs}) {
            QStringList names;
            for (int i = 0; i < tabs->count(); ++i)
                names << tabs->tabText(i);
            QCOMPARE(names, (QStringList{"Main", "Gradient", "Effects", "Rotation", "Position"}));
        }
    }

    // The time pattern is always 'T', so the expected text shows which parts appear and in what
    // order. Parts are joined by one space, and an empty date pattern adds neither text nor space,
    // as in "empty date, time first", which gives "T".
    void previewFollowsTheSwitchesAndPatterns_data() {
        QTest::addColumn<bool>("date");
        QTest::addColumn<bool>("time");
        QTest::addColumn<bool>("timeFirst");
        QTest::addColumn<QString>("datePattern");
        QTest::addColumn<QString>("shown");
        // Quoted letters are copied, so the preview does not depend on the
        // clock.
        QTest::newRow("date only") << true << false << false << "'D'"
                                   << "D";
        QTest::newRow("time only") << false << true << true << "'D'"
                                   << "T";
        QTest::newRow("date then time") << true << true << false << "'D'"
                                        << "D T";
        QTest::newRow("time first") << true << true << true << "'D'"
                                    << "T D";
        QTest::newRow("neither: empty") << false << false << true << "'D'"
                                        << "";
        QTest::newRow("empty date pattern: empty") << true << false << false << ""
                                                   << "";
        QTest::newRow("empty date, time first") << true << true << true << ""
                                                << "T";
    }
    void previewFollowsTheSwitchesAndPatterns() {
        QFETCH(bool, date);
        QFETCH(bool, time);
        QFETCH(bool, timeFirst);
        QFETCH(QString, datePattern);
        QFETCH(QString, shown);
        QPointer<TfrmAnnotationOption> d = open();
        d->spsCbbADTimeFormat->setEditText(QStringLiteral("'T'"));
        d->spsCbbADDateFormat->setEditText(datePattern);
        // Clicks, as the user makes them, update the preview.
        for (auto [box, on] : {std::pair{d->spsCbADDate, date}, std::pair{d->spsCbADTime, time},
                               std::pair{d->spsCbADTimeFirst, timeFirst}})
            if (box->isChecked() != on)
                QTest::mouseClick(box, Qt::LeftButton);
        QCOMPARE(d->spsLblPreview->text(), shown);
        // Typing a pattern updates it too.
        if (date && !datePattern.isEmpty()) {
            d->spsCbbADDateFormat->setEditText(QStringLiteral("'E'"));
            QCOMPARE(d->spsLblPreview->text(), QString(shown).replace(u'D', u'E'));
        }
    }

    void previewShowsTheMomentInThePattern() {
        QPointer<TfrmAnnotationOption> d = open();
        d->spsCbbADDateFormat->setEditText(QStringLiteral("yyyy"));
        // The pattern yyyy must give the current four-digit year.
        QCOMPARE(d->spsLblPreview->text(), QString::number(QDate::currentDate().year()));
    }

    void fontDialogChoosesFontAndColour_data() {
        QTest::addColumn<bool>("accept");
        QTest::newRow("OK") << true;
        QTest::newRow("Cancel") << false;
    }
    void fontDialogChoosesFontAndColour() {
        QFETCH(bool, accept);
        QPointer<TfrmAnnotationOption> d = open();
        d->show();
        const TFont before = d->AC.Font;
        // The font dialog runs modally inside the click below. The zero-delay timer therefore
        // fires within the dialog's own event loop, where it sets a font and colour and then
        // closes the dialog.
        QTimer::singleShot(0, this, [accept] {
            auto* font = qobject_cast<QFontDialog*>(QApplication::activeModalWidget());
            QVERIFY(font);
            QFont chosen(QStringLiteral("DejaVu Serif"));
            chosen.setPointSize(21);
            chosen.setItalic(true);
            chosen.setStrikeOut(true);
            font->setCurrentFont(chosen);
            // The colour choice lives in a TColorButton named FontColor inside the font dialog.
            auto* colour = font->findChild<TColorButton*>(QStringLiteral("FontColor"));
            QVERIFY(colour);
            colour->SetColor(0x3366CC);
            accept ? font->accept() : font->reject();
        });
        QTest::mouseClick(d->AC.FontButton, Qt::LeftButton);
        const TFont& f = d->AC.Font;
        // On Cancel, the stored font name and colour stay as they were before the click.
        if (!accept) {
            QCOMPARE(f.Name, before.Name);
            QCOMPARE(f.Color, before.Color);
            return;
        }
        QCOMPARE(f.Name, QStringLiteral("DejaVu Serif"));
        QCOMPARE(f.Size, 21);
        // The italic and strike-out of the chosen QFont become the style flags, and the point size
        // carries over as Size.
        QCOMPARE(f.Style, fsItalic | fsStrikeOut);
        QCOMPARE(f.Color, 0x3366CC);
        // Apply copies the chosen font into the store's caption style.
        d->spsBtnApplyClick();
        QCOMPARE(m_setting->CaptionFont.Font.Color, 0x3366CC);
        QCOMPARE(m_setting->CaptionFont.Font.Size, 21);
    }

    void languageFileKeysAndIgnoredControls() {
        QDir(m_home->path()).mkpath(QStringLiteral("langs"));
        const QString langFile = m_home->filePath(QStringLiteral("langs/English.ini"));
        // The key is written before the dialog opens, so the dialog must take its caption from
        // langs/English.ini under the program home.
        TIniFile(langFile).WriteString("TfrmAnnotationOption", "spsBtnCaption_Caption",
                                       "Beschriftung");
        QPointer<TfrmAnnotationOption> d = open();
        QCOMPARE(d->spsBtnCaption->text(), QStringLiteral("Beschriftung"));
        // Reopened after the dialog has loaded. Every key below is expected with its default text,
        // and the one written above is still present.
        const TIniFile ini(langFile);
        const QStringList written{
            "frmAnnotationOption_Caption=Annotation Option",
            "spsBtnDateTime_Caption=Date Time",
            "spsBtnWatermark_Caption=Watermark",
            "spsBtnOK_Caption=&OK",
            "spsBtnApply_Caption=&Apply",
            "spsCbADDate_Caption=Show Date",
            "spsLblADDateFormat_Caption=Date Format:",
            "spsBtnADFont_Caption=Font ...",
            "spsCbACEnable_Caption=Enable Caption",
            "spsCbbADEffectsMode_Items[7]=Halo",
            "spsCbbACGradientMode_Items[2]=Forward Diagonal",
            "spsTsADGradient_Caption=Gradient",
            "spsRgADFlip_3_Caption=X && Y",
            "spsGbAWTransparentColor_Caption=Transparent Color",
            "lbl1_Caption=File:",
            "spsBtnAWFile_Caption=...",
        };
        // Each line is rebuilt as "key=value", so a failure shows which key is wrong. A key that
        // is absent reads as "<missing>". A doubled && stands for one literal ampersand in a
        // button text.
        for (const QString& e : written)
            QCOMPARE(e.section(u'=', 0, 0) + u'=' +
                         ini.ReadString("TfrmAnnotationOption", e.section(u'=', 0, 0), "<missing>"),
                     e);
        // The user's data never goes into the language file.
        for (const char* data :
             {"spsCbbACCaption_Items[0]", "spsCbbADDateFormat_Items[0]", "edtWatermarkFile_Caption",
              "edtWatermarkFile_Text", "spsLblPreview_Caption"})
            QVERIFY2(!ini.ValueExists("TfrmAnnotationOption", data), data);
    }

    // Shows every page, and every tab of its text pages, and reports all layout faults together.
    void pagesShowEverythingWhole() {
        QPointer<TfrmAnnotationOption> d = open();
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d));
        // Screenshots are saved only when TANDREL_SCREENSHOT_DIR is set. Otherwise only the faults
        // are checked.
        const QString shots = qEnvironmentVariable("TANDREL_SCREENSHOT_DIR");
        QStringList faults;
        for (int page = 0; page <= 2; ++page) {
            d->ShowPage(page);
            // The watermark page, page 2, has no tabs, so its loop runs once with tab 0.
            QTabWidget* tabs = page == 0 ? d->AD.Tabs : page == 1 ? d->AC.Tabs : nullptr;
            for (int tab = 0; tab < (tabs ? tabs->count() : 1); ++tab) {
                if (tabs)
                    tabs->setCurrentIndex(tab);
                // Pending events are handled first, so the new page or tab has been laid out
                // before it is checked.
                QApplication::processEvents();
                const QString shot =
                    QStringLiteral("annotation-page%1-tab%2.png").arg(page).arg(tab);
                QStringList pageFaults;
                // Whatever layout_faults::collect appends for the dialog is kept under the shot's
                // name.
                layout_faults::collect(d, pageFaults);
                if (!pageFaults.isEmpty())
                    faults << shot + ": " + pageFaults.join(QLatin1String("; "));
                if (!shots.isEmpty())
                    QVERIFY(d->grab().save(QDir(shots).filePath(shot)));
            }
        }
        // Every page's faults are reported in one failure, not just the first page's.
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }
};

// Creates the application and runs each private slot as a test, with init and cleanup around each
// one.
QTEST_MAIN(tst_AnnotationOption)
#include "tst_AnnotationOption.moc"
