/*
 * Tests TMLang, which binds to a form and one section of a language ini file, by default
 * langs/English.ini under the TANDREL_HOME folder. On activation it writes each shown text the
 * file lacks under a key made of the control's object name and a property, such as btnOK_Caption.
 * It puts an [Info] section first and sets the controls from the values the file already holds.
 * TestForm builds one control of each handled kind, and makeLang gives it the settings every form
 * uses. init points TANDREL_HOME at a new empty folder before each slot, so every case starts with
 * no file.
 */
#include "GFunctions.h"
#include "IniFile.h"
#include "MLang.h"
#include "TestFiles.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

namespace {

const QString kSection = QStringLiteral("TfrmTest");

// A small form with one control of each kind the language file knows.
struct TestForm {
    // Every control below is parented to this widget, directly or through a page or the dialog, so
    // destroying the unique_ptr frees the whole form.
    std::unique_ptr<QWidget> form = std::make_unique<QWidget>();
    QMenu* mniRecord;
    QAction* mniBeginRecord;
    QPushButton* btnOK;
    QLabel* lblNote;
    QLabel* lblEmpty;
    QLabel* lblIgnored;
    QLabel* lblBig;
    QComboBox* cbbFormat;
    QTabWidget* pcPages;
    QTabWidget* tcPlain;
    QGroupBox* gbOptions;
    QPlainTextEdit* memNotes;
    // A dialog inside the form counts as another form: firstRunWritesEveryShownText expects
    // lblChild to stay out of this section.
    QDialog* frmChild;
    QLabel* lblChild;
    QTreeWidget* lvFiles;
    QTreeWidget* tvTree;
    QTableWidget* dgGrid;
    QSystemTrayIcon* bsTrayIcon;

    // The object name set here is the prefix of every key the component writes for the control, so
    // each control the tests look up must be made through make.
    template <class T, class... A> T* make(const char* name, A&&... args) {
        T* t = new T(std::forward<A>(args)...);
        t->setObjectName(QLatin1String(name));
        return t;
    }

    TestForm() {
        QWidget* f = form.get();
        f->setObjectName(QStringLiteral("frmTest"));
        f->setWindowTitle(QStringLiteral("Test Form"));
        auto* layout = new QVBoxLayout(f);
        auto* bar = make<QMenuBar>("bskMainMenu", f);
        layout->setMenuBar(bar);
        mniRecord = make<QMenu>("mniRecord", QStringLiteral("&Record"), bar);
        bar->addMenu(mniRecord);
        mniBeginRecord = make<QAction>("mniBeginRecord", QStringLiteral("&Begin Record"), f);
        mniBeginRecord->setStatusTip(QStringLiteral("Start a recording"));
        mniRecord->addAction(mniBeginRecord);
        // The separator gets a name but no text, and the tests expect no mniN1_Caption key for it.
        mniRecord->addSeparator()->setObjectName(QStringLiteral("mniN1"));

        btnOK = make<QPushButton>("btnOK", QStringLiteral("OK"), f);
        btnOK->setToolTip(QStringLiteral("Close the form"));
        lblNote = make<QLabel>("lblNote", QStringLiteral("Note"), f);
        // Has no text, so with SetIgnoreEmptyString(true) no key is written for it.
        lblEmpty = make<QLabel>("lblEmpty", QString(), f);
        lblIgnored = make<QLabel>("lblIgnored", QStringLiteral("keep me"), f);
        // Only used by fontsComeFromTheFile, where the file gives it a size of its own.
        lblBig = make<QLabel>("lblBig", QStringLiteral("Big"), f);
        cbbFormat = make<QComboBox>("cbbFormat", f);
        cbbFormat->addItems({QStringLiteral("BMP"), QStringLiteral("JPEG")});
        pcPages = make<QTabWidget>("pcPages", f);
        // These pages are named, so their captions are stored as tsGeneral_Caption and
        // tsAbout_Caption, never as pcPages_Tabs[i].
        pcPages->addTab(make<QWidget>("tsGeneral"), QStringLiteral("General"));
        pcPages->addTab(make<QWidget>("tsAbout"), QStringLiteral("About"));
        tcPlain = make<QTabWidget>("tcPlain", f);
        // Unnamed pages fall back to index keys on the tab widget: tcPlain_Tabs[0] and
        // tcPlain_Tabs[1].
        tcPlain->addTab(new QWidget, QStringLiteral("One"));
        tcPlain->addTab(new QWidget, QStringLiteral("Two"));
        gbOptions = make<QGroupBox>("gbOptions", QStringLiteral("Options"), f);
        // Controls on a page belong to the form as much as the page does.
        auto* onPage = make<QLabel>("lblOnPage", QStringLiteral("On page"), pcPages->widget(0));
        Q_UNUSED(onPage);
        memNotes = make<QPlainTextEdit>("memNotes", QStringLiteral("first\nsecond"), f);
        // A timer shows no text, so nothing is expected to be written for it.
        make<QTimer>("tmrTick", f);

        frmChild = make<QDialog>("frmChild", f);
        frmChild->setWindowTitle(QStringLiteral("Child"));
        lblChild = make<QLabel>("lblChild", QStringLiteral("inner"), frmChild);

        // Without root decoration this widget counts as a list view, whose header and rows are
        // written only when SetIncludeListViewHead and SetIncludeListViewItems are on.
        lvFiles = make<QTreeWidget>("lvFiles", f);
        lvFiles->setRootIsDecorated(false);
        lvFiles->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size")});
        new QTreeWidgetItem(lvFiles, {QStringLiteral("a.avi"), QStringLiteral("1KB")});
        tvTree = make<QTreeWidget>("tvTree", f);
        auto* root = new QTreeWidgetItem(tvTree, {QStringLiteral("Root")});
        new QTreeWidgetItem(root, {QStringLiteral("Leaf")});
        new QTreeWidgetItem(tvTree, {QStringLiteral("Second")});
        // Zero rows and one column, so only the header caption can be written, as
        // dgGrid_ColumnsCaption[0].
        dgGrid = make<QTableWidget>("dgGrid", 0, 1, f);
        dgGrid->setHorizontalHeaderLabels({QStringLiteral("Column A")});

        bsTrayIcon = make<QSystemTrayIcon>("bsTrayIcon", f);
        bsTrayIcon->setToolTip(QStringLiteral("Tray hint"));
    }
};

// The settings every form of the program gives its component.
std::unique_ptr<TMLang> makeLang(TestForm& t) {
    // The section name is passed here, and every key the tests read is looked up in it.
    auto lang = std::make_unique<TMLang>(t.form.get(), kSection);
    lang->SetIgnoreEmptyString(true);
    // noSuchControl matches nothing on the form; listing it must not stop lblIgnored from being
    // skipped.
    lang->SetIgnoreControls({QStringLiteral("lblIgnored"), QStringLiteral("noSuchControl")});
    // The C++ literal holds a backslash and an n, not a line break; GetString turns it into a
    // break, while the stored value keeps the two characters.
    lang->SetStrList({QStringLiteral("strPause=Pause"), QStringLiteral("strTwoLines=a\\nb")});
    return lang;
}

} // namespace

class tst_MLang : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home;

    QString langFile() const { return home->filePath(QStringLiteral("langs/English.ini")); }
    // The "<missing>" default tells a key that is absent apart from one stored empty.
    QString stored(const QString& key) const {
        return TIniFile(langFile()).ReadString(kSection, key, QStringLiteral("<missing>"));
    }

private slots:
    // Runs before each slot. Replacing the unique_ptr destroys the previous QTemporaryDir and
    // removes its folder, so no slot sees another slot's file.
    void init() {
        home = std::make_unique<QTemporaryDir>();
        qputenv("TANDREL_HOME", home->path().toLocal8Bit());
    }

    void firstRunWritesEveryShownText() {
        TestForm t;
        auto lang = makeLang(t);
        QVERIFY(!QFile::exists(langFile()));
        lang->Activate();
        QCOMPARE(lang->FullFileName(), langFile());
        // QCOMPARE returns from the lambda on failure, so one wrong row does not stop the later
        // rows from being checked.
        const auto row = [this](const char* key, const char* value) {
            QCOMPARE(stored(QString::fromUtf8(key)), QString::fromUtf8(value));
        };
        row("frmTest_Caption", "Test Form");
        // The form also writes its font keys, and the charset value expected here is 1.
        row("frmTest_FontCharset", "1");
        row("mniRecord_Caption", "&Record");
        row("mniBeginRecord_Caption", "&Begin Record");
        row("mniBeginRecord_Hint", "Start a recording");
        row("btnOK_Caption", "OK");
        row("btnOK_Hint", "Close the form");
        row("lblNote_Caption", "Note");
        row("cbbFormat_Items[0]", "BMP");
        row("cbbFormat_Items[1]", "JPEG");
        row("tsGeneral_Caption", "General");
        row("tsAbout_Caption", "About");
        row("lblOnPage_Caption", "On page");
        row("tcPlain_Tabs[0]", "One");
        row("tcPlain_Tabs[1]", "Two");
        row("gbOptions_Caption", "Options");
        row("frmChild_Caption", "Child");
        row("bsTrayIcon_Hint", "Tray hint");
        // StrList entries are written to the section along with the controls' texts.
        row("strPause", "Pause");
        row("strTwoLines", "a\\nb");
        // Left out: empty texts, ignored controls, another form's controls,
        // pages already named, list views without their switches.
        row("lblEmpty_Caption", "<missing>");
        row("mniN1_Caption", "<missing>");
        row("lblIgnored_Caption", "<missing>");
        row("lblChild_Caption", "<missing>");
        // Missing because the pages carry names of their own and are stored under them.
        row("pcPages_Tabs[0]", "<missing>");
        row("lvFiles_ColumnCaption[0]", "<missing>");
        row("lvFiles_Hint", "<missing>");
        // Lines are not among the string properties unless SetStringsProperties adds them, as
        // linesAndRegisteredTexts does.
        row("memNotes_Lines[0]", "<missing>");
    }

    void fileBeginsWithInfoAndKeepsFontKeys() {
        TestForm t;
        auto lang = makeLang(t);
        lang->Activate();
        const QByteArray text = readBytes(langFile());
        // The file must begin with an [Info] section using CRLF line ends, followed by a blank
        // line, before the form's section.
        QVERIFY2(text.startsWith("[Info]\r\nVer=1.0\r\nLanguageName=English\r\n"
                                 "LanguageID=0x0409\r\n\r\n[TfrmTest]\r\n"),
                 text.constData());
        QCOMPARE(lang->LanguageName(), QStringLiteral("English"));
        QCOMPARE(lang->LanguageID(), QStringLiteral("0x0409"));
        QCOMPARE(lang->Ver(), QStringLiteral("1.0"));
        // The form's own font name and size are written, but a control's font is only read.
        QCOMPARE(stored(QStringLiteral("frmTest_FontName")), t.form->font().family());
        QCOMPARE(stored(QStringLiteral("frmTest_FontSize")),
                 QString::number(t.form->font().pointSize()));
        // Component fonts are read, never written.
        QCOMPARE(stored(QStringLiteral("btnOK_FontName")), QStringLiteral("<missing>"));
    }

    void infoIsPutInFrontOfAnExistingFile() {
        QDir().mkpath(home->filePath(QStringLiteral("langs")));
        // A file already there, with a UTF-8 mark and LF line ends. The [Info] block is written in
        // front of it, the mark is gone and CRLF is used throughout, while btnOK_Caption=Fine is
        // kept and applied.
        writeBytes(langFile(), "\xEF\xBB\xBF[TfrmTest]\nbtnOK_Caption=Fine\n");
        TestForm t;
        auto lang = makeLang(t);
        lang->Activate();
        QVERIFY(readBytes(langFile())
                    .startsWith("[Info]\r\nVer=1.0\r\nLanguageName=English\r\nLanguageID=0x0409\r\n"
                                "\r\n[TfrmTest]\r\nbtnOK_Caption=Fine\r\n"));
        QCOMPARE(t.btnOK->text(), QStringLiteral("Fine"));
    }

    void infoValuesComeFromTheFile() {
        QDir().mkpath(home->filePath(QStringLiteral("langs")));
        // This file has no Ver key, so Ver keeps its default of 1.0, and that default is written
        // into the file.
        writeBytes(home->filePath(QStringLiteral("langs/Deutsch.ini")),
                   "[Info]\nLanguageName=Deutsch (DE)\nLanguageID=0x0407\n");
        TestForm t;
        auto lang = makeLang(t);
        // A relative name is resolved against the TANDREL_HOME folder, as FullFileName shows.
        // SetActiveNow(true) then loads it.
        lang->SetLangFileName(QStringLiteral("langs/Deutsch.ini"));
        lang->SetActiveNow(true);
        QCOMPARE(lang->FullFileName(), home->filePath(QStringLiteral("langs/Deutsch.ini")));
        QCOMPARE(lang->LanguageName(), QStringLiteral("Deutsch (DE)"));
        QCOMPARE(lang->LanguageID(), QStringLiteral("0x0407"));
        QCOMPARE(lang->Ver(), QStringLiteral("1.0")); // missing: written as the default
        QCOMPARE(TIniFile(lang->FullFileName())
                     .ReadString(QStringLiteral("Info"), QStringLiteral("Ver"), QString()),
                 QStringLiteral("1.0"));
    }

    void translatesFromTheFile() {
        QDir().mkpath(home->filePath(QStringLiteral("langs")));
        // Each line tries one rule. Angle brackets are stripped with inner spaces kept, so "<>"
        // gives an empty caption. The backslash-n escape becomes a line break. An indexed item
        // replaces only that item. A key for an ignored control is not applied.
        writeBytes(langFile(), "[TfrmTest]\n"
                               "frmTest_Caption=Testformular\n"
                               "mniRecord_Caption=&Aufnahme\n"
                               "mniBeginRecord_Caption=<  &Beginnen  >\n"
                               "mniBeginRecord_Hint=Aufnahme starten\n"
                               "btnOK_Caption=<>\n"
                               "btnOK_Hint=\n"
                               "lblNote_Caption=Zwei\\nZeilen\n"
                               "cbbFormat_Items[1]=JPG\n"
                               "tsAbout_Caption=Info\n"
                               "tcPlain_Tabs[1]=Zwei\n"
                               "gbOptions_Caption=Optionen\n"
                               "bsTrayIcon_Hint=Schale\n"
                               "lblIgnored_Caption=ignored\n"
                               "strPause=Anhalten\n");
        TestForm t;
        auto lang = makeLang(t);
        lang->Activate();
        QCOMPARE(t.form->windowTitle(), QStringLiteral("Testformular"));
        QCOMPARE(t.mniRecord->title(), QStringLiteral("&Aufnahme"));
        QCOMPARE(t.mniBeginRecord->text(), QStringLiteral("  &Beginnen  "));
        QCOMPARE(t.mniBeginRecord->statusTip(), QStringLiteral("Aufnahme starten"));
        QCOMPARE(t.btnOK->text(), QString());
        QCOMPARE(t.lblNote->text(), QStringLiteral("Zwei\nZeilen"));
        // Item 0 has no key in the file, so it keeps its designed text.
        QCOMPARE(t.cbbFormat->itemText(0), QStringLiteral("BMP"));
        QCOMPARE(t.cbbFormat->itemText(1), QStringLiteral("JPG"));
        QCOMPARE(t.pcPages->tabText(1), QStringLiteral("Info"));
        QCOMPARE(t.tcPlain->tabText(1), QStringLiteral("Zwei"));
        QCOMPARE(t.gbOptions->title(), QStringLiteral("Optionen"));
        QCOMPARE(t.bsTrayIcon->toolTip(), QStringLiteral("Schale"));
        QCOMPARE(t.lblIgnored->text(), QStringLiteral("keep me"));
        QCOMPARE(lang->GetString(QStringLiteral("strPause")), QStringLiteral("Anhalten"));
        // An empty value counts as missing and is filled with the current text.
        QCOMPARE(t.btnOK->toolTip(), QStringLiteral("Close the form"));
        QCOMPARE(stored(QStringLiteral("btnOK_Hint")), QStringLiteral("Close the form"));
    }

    void deletedKeyIsWrittenAgain() {
        {
            TestForm t;
            makeLang(t)->Activate();
        }
        TIniFile(langFile()).WriteString(kSection, QStringLiteral("btnOK_Caption"), "Okay");
        TIniFile(langFile()).DeleteKey(kSection, QStringLiteral("gbOptions_Caption"));
        TIniFile(langFile()).DeleteKey(kSection, QStringLiteral("strPause"));
        TestForm t;
        makeLang(t)->Activate();
        // The second activation applies the changed value and writes the two deleted keys again
        // from the current texts.
        QCOMPARE(t.btnOK->text(), QStringLiteral("Okay"));
        QCOMPARE(stored(QStringLiteral("gbOptions_Caption")), QStringLiteral("Options"));
        QCOMPARE(stored(QStringLiteral("strPause")), QStringLiteral("Pause"));
    }

    void multiLineTextsStayOneLineInTheFile() {
        TestForm t;
        t.lblNote->setText(QStringLiteral("one\ntwo"));
        auto lang = makeLang(t);
        lang->Activate();
        // Stored as a backslash and n, so the value stays on one ini line and "two" never opens a
        // line of its own.
        QCOMPARE(stored(QStringLiteral("lblNote_Caption")), QStringLiteral("one\\ntwo"));
        QCOMPARE(TIniFile(langFile()).ReadSection(kSection).count(QStringLiteral("two")), 0);
        TestForm again;
        makeLang(again)->Activate();
        QCOMPARE(again.lblNote->text(), QStringLiteral("one\ntwo")); // the file's text wins
    }

    void getString_data() {
        // Each row fixes the section's contents, the empty-string switch, the name and the default
        // passed to GetString. It also gives the result expected and the value stored afterwards,
        // with "<missing>" meaning no key.
        QTest::addColumn<QString>("fileEntries"); // the section's lines before the call
        QTest::addColumn<bool>("ignoreEmpty");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("def");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("storedAfter");
        QTest::newRow("from StrList") << "" << true << "strPause"
                                      << "Other"
                                      << "Pause"
                                      << "<missing>";
        // The StrList lookup matches names regardless of case, so STRPAUSE finds strPause=Pause.
        QTest::newRow("StrList name ignores case") << "" << true << "STRPAUSE"
                                                   << ""
                                                   << "Pause"
                                                   << "<missing>";
        QTest::newRow("from file") << "strFiles=Dateien" << true << "strFiles"
                                   << "Files"
                                   << "Dateien"
                                   << "Dateien";
        // The brackets are removed from the result, but the file keeps the value as written.
        QTest::newRow("file value bracketed") << "strFiles=< Dateien >" << true << "strFiles"
                                              << "Files"
                                              << " Dateien "
                                              << "< Dateien >";
        QTest::newRow("missing writes default") << "" << true << "strFiles"
                                                << "Files"
                                                << "Files"
                                                << "Files";
        QTest::newRow("empty value counts as missing") << "strFiles=" << true << "strFiles"
                                                       << "Files"
                                                       << "Files"
                                                       << "Files";
        // With no default and empty texts ignored, the name itself comes back and no key is
        // written.
        QTest::newRow("no default gives the key, writes nothing") << "" << true << "strUnknown"
                                                                  << ""
                                                                  << "strUnknown"
                                                                  << "<missing>";
        // The same call with empty texts allowed writes the key with an empty value, while still
        // returning the name.
        QTest::newRow("no default, empty allowed: written empty") << "" << false << "strUnknown"
                                                                  << ""
                                                                  << "strUnknown"
                                                                  << "";
        QTest::newRow("line breaks") << "" << true << "strTwoLines"
                                     << ""
                                     << "a\nb"
                                     << "<missing>";
        // The default's escape is turned into a break in the result but stored as written.
        QTest::newRow("line breaks in default") << "" << true << "strMsg"
                                                << "x\\ny"
                                                << "x\ny"
                                                << "x\\ny";
        QTest::newRow("empty name") << "" << true << ""
                                    << "d"
                                    << ""
                                    << "<missing>";
    }
    void getString() {
        QFETCH(QString, fileEntries);
        QFETCH(bool, ignoreEmpty);
        QFETCH(QString, name);
        QFETCH(QString, def);
        QFETCH(QString, result);
        QFETCH(QString, storedAfter);
        QDir().mkpath(home->filePath(QStringLiteral("langs")));
        // The section holds only the row's entries, so any other key the call leaves behind comes
        // from GetString itself.
        writeBytes(langFile(), "[Info]\nVer=1.0\n[TfrmTest]\n" + fileEntries.toUtf8() + "\n");
        TestForm t;
        auto lang = makeLang(t);
        lang->SetIgnoreEmptyString(ignoreEmpty);
        // Setting the file without activating leaves the StrList as makeLang set it, which is why
        // the StrList rows return Pause although the file lacks strPause.
        lang->SetLangFileName(langFile()); // not active: the StrList keeps its defaults
        QCOMPARE(lang->GetString(name, def), result);
        // An empty name has no key to check.
        if (!name.isEmpty())
            QCOMPARE(stored(name), storedAfter);
        // Without create the file is neither read nor written.
        if (name == QLatin1String("strFiles"))
            QCOMPARE(lang->GetString(name, false, QStringLiteral("Dflt")), QStringLiteral("Dflt"));
    }

    void ignoreFormCaptionKeepsTheDesignedCaption() {
        QDir().mkpath(home->filePath(QStringLiteral("langs")));
        writeBytes(langFile(), "[TfrmTest]\nfrmTest_Caption=Other\nbtnOK_Caption=Fine\n");
        TestForm t;
        auto lang = makeLang(t);
        // Only the window title is held back; the other controls still take the file's values.
        lang->SetIgnoreFormCaption(true);
        lang->Activate();
        QCOMPARE(t.form->windowTitle(), QStringLiteral("Test Form"));
        QCOMPARE(t.btnOK->text(), QStringLiteral("Fine"));
    }

    void ownerMustBeAForm() {
        QObject notAForm;
        // Both an owner that is not a widget and no owner at all throw TMLangOwnerError.
        QVERIFY_THROWS_EXCEPTION(TMLangOwnerError, TMLang(&notAForm, kSection));
        QVERIFY_THROWS_EXCEPTION(TMLangOwnerError, TMLang(nullptr, kSection));
        try {
            TMLang lang(&notAForm, kSection);
        } catch (const std::exception& e) {
            // The exception's text is "Owner Error!".
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Owner Error!"));
        }
    }

    void formWithoutANameUsesItsClassName() {
        TestForm t;
        // Even with the object name cleared, the caption is expected under the frmTest prefix.
        t.form->setObjectName(QString());
        makeLang(t)->Activate();
        QCOMPARE(stored(QStringLiteral("frmTest_Caption")), QStringLiteral("Test Form"));
    }

    void settersTranslateAgainButAddBracketDoesNot() {
        TestForm t;
        auto lang = makeLang(t);
        lang->Activate();
        TIniFile(langFile()).WriteString(kSection, QStringLiteral("btnOK_Caption"), "Fine");
        // SetAddBracket only changes what is written later and does not translate again, so btnOK
        // still shows OK although the file says Fine.
        lang->SetAddBracket(true);
        QCOMPARE(t.btnOK->text(), QStringLiteral("OK"));
        // Clearing the ignore list translates again. It picks up Fine and, with brackets now on,
        // writes the newly reached lblIgnored as "<keep me>".
        lang->SetIgnoreControls({});
        QCOMPARE(t.btnOK->text(), QStringLiteral("Fine"));
        // The last switch also wrote the newly reached control, bracketed.
        QCOMPARE(
            TIniFile(langFile()).ReadString(kSection, QStringLiteral("lblIgnored_Caption"), {}),
            QStringLiteral("<keep me>"));
        // Once inactive, a setter no longer reapplies the file, so the changed value Again is not
        // shown.
        lang->SetActiveNow(false);
        TIniFile(langFile()).WriteString(kSection, QStringLiteral("btnOK_Caption"), "Again");
        lang->SetIgnoreControls({QStringLiteral("x")});
        QCOMPARE(t.btnOK->text(), QStringLiteral("Fine"));
    }

    void noAutoCreateWritesNothingButInfo() {
        TestForm t;
        auto lang = makeLang(t);
        // With auto-create off, the missing texts are not written, but the [Info] block still is.
        lang->SetAutoCreateMode(false);
        lang->Activate();
        QCOMPARE(TIniFile(langFile()).ReadSections(), QStringList{QStringLiteral("Info")});
    }

    void fontsComeFromTheFile() {
        QDir().mkpath(home->filePath(QStringLiteral("langs")));
        // The file gives a size for the form and for lblBig, but none for btnOK or lblNote.
        writeBytes(langFile(), "[TfrmTest]\nfrmTest_FontSize=15\nlblBig_FontSize=21\n");
        TestForm t;
        auto lang = makeLang(t);
        // Controls listed here write their current size to the file and keep it, instead of taking
        // one from the file.
        lang->SetSaveFontSizeCtrls({QStringLiteral("lblNote")});
        const int noteSize = t.lblNote->font().pointSize();
        lang->Activate();
        QCOMPARE(t.form->font().pointSize(), 15);
        // btnOK has no btnOK_FontSize key, so it takes the form's 15.
        QCOMPARE(t.btnOK->font().pointSize(), 15); // falls back to the form's key
        QCOMPARE(t.lblBig->font().pointSize(), 21);
        // A listed control writes its own size and keeps it.
        QCOMPARE(t.lblNote->font().pointSize(), noteSize);
        QCOMPARE(stored(QStringLiteral("lblNote_FontSize")), QString::number(noteSize));
    }

    void listAndTreeViews() {
        TestForm t;
        auto lang = makeLang(t);
        // The three switches are off in makeLang. With them on, the list view header and rows, the
        // tree nodes and the grid header are written.
        lang->SetIncludeListViewHead(true);
        lang->SetIncludeListViewItems(true);
        lang->SetIncludeTreeViewItems(true);
        lang->Activate();
        const struct {
            const char* key;
            const char* value;
        } rows[] = {
            {"lvFiles_ColumnCaption[1]", "Size"},    {"lvFiles_ItemCaption[0]", "a.avi"},
            {"lvFiles_SubItem[0]Caption[0]", "1KB"}, {"tvTree_ItemText[0]", "Root"},
            {"tvTree_ItemText[1]", "Leaf"}, // all nodes in index order
            {"tvTree_ItemText[2]", "Second"},        {"dgGrid_ColumnsCaption[0]", "Column A"},
        };
        for (const auto& r : rows)
            QCOMPARE(stored(QString::fromUtf8(r.key)), QString::fromUtf8(r.value));
    }

    void linesAndRegisteredTexts() {
        TestForm t;
        auto lang = makeLang(t);
        // Adding Lines makes the plain text edit write one key per line, numbered from 0.
        lang->SetStringsProperties({"Tabs", "Items", "Lines"});
        auto* loose = new QAction(QStringLiteral("Loose"));
        loose->setObjectName(QStringLiteral("mniLoose"));
        std::unique_ptr<QAction> owned(loose);
        // The action has no parent on the form, so only registering it makes the component write
        // and apply its caption.
        lang->RegisterComponent(loose);
        QString panel = QStringLiteral("Ready");
        // The text has no control of its own: a getter and a setter stand in for it under the name
        // spsStPnlMsg and the property Caption.
        lang->RegisterText(
            QStringLiteral("spsStPnlMsg"), QStringLiteral("Caption"), [&panel] { return panel; },
            [&panel](const QString& s) { panel = s; });
        lang->Activate();
        QCOMPARE(stored(QStringLiteral("memNotes_Lines[1]")), QStringLiteral("second"));
        QCOMPARE(stored(QStringLiteral("mniLoose_Caption")), QStringLiteral("Loose"));
        QCOMPARE(stored(QStringLiteral("spsStPnlMsg_Caption")), QStringLiteral("Ready"));

        TIniFile(langFile()).WriteString(kSection, QStringLiteral("memNotes_Lines[1]"), "zwei");
        TIniFile(langFile()).WriteString(kSection, QStringLiteral("spsStPnlMsg_Caption"), "Bereit");
        lang->Refresh();
        QCOMPARE(t.memNotes->toPlainText(), QStringLiteral("first\nzwei"));
        QCOMPARE(panel, QStringLiteral("Bereit"));
    }

    void unwritableFileLosesNothing() {
        TestForm t;
        auto lang = makeLang(t);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot be written")));
        // /dev/null is not a folder, so no file can be made under it, and the warning matching
        // "cannot be written" is expected.
        lang->SetLangFileName(QStringLiteral("/dev/null/langs/English.ini"));
        lang->SetActiveNow(true);
        // Nothing is lost: the designed text, the StrList value and a given default all still come
        // back.
        QCOMPARE(t.btnOK->text(), QStringLiteral("OK"));
        QCOMPARE(lang->GetString(QStringLiteral("strPause")), QStringLiteral("Pause"));
        QCOMPARE(lang->GetString(QStringLiteral("strNoDir"), QStringLiteral("No Dir")),
                 QStringLiteral("No Dir"));
    }
};

int main(int argc, char** argv) {
    // The offscreen platform lets the widgets and the tray icon be created without a display. It
    // must be set before QApplication is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tst_MLang test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_MLang.moc"
