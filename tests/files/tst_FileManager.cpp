// The file manager on a real X server over a folder of recordings and
// pictures made here: the two lists, sorting, the popup menu, renaming,
// deleting to the trash, the information panel with the real converter,
// broken caches and missing converters, the folder history, and the main
// window's command and button.

#include "FileFixtures.h"
#include "GFunctions.h"
#include "IniFile.h"
#include "TestFiles.h"
#include "ThreadDeleteTemp.h"
#include "UnitFile.h"
#include "UnitMain.h"
#include "UnitSetting.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QScopeGuard>
#include <QSplitter>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>

#include <sys/stat.h>

#include <memory>

namespace {

const QDateTime kDay(QDate(2026, 5, 14), QTime(10, 0));

// Answers every message box that comes up while it lives, and keeps what
// they said.
class BoxAnswerer {
public:
    // Message boxes here are modal and run their own event loop, so the call that raised one does
    // not return until it closes. A timer on this thread keeps firing inside that nested loop,
    // which is how the box gets answered while the code under test is still waiting on it.
    explicit BoxAnswerer(QMessageBox::StandardButton answer) {
        QObject::connect(&m_timer, &QTimer::timeout, [this, answer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Only a visible message box is answered. Ticks with no modal widget, or with a modal
            // widget of another kind, do nothing.
            if (!box || !box->isVisible())
                return;
            // One entry is recorded per box answered, in order. Tests compare the whole list, so
            // its size also tells how many boxes came up.
            Texts << box->text();
            // A box that lacks the wanted button is rejected instead, so it still closes rather
            // than stalling the test until it times out.
            if (QAbstractButton* b = box->button(answer))
                b->click();
            else
                box->reject();
        });
        // The 20 ms interval bounds how long a box stays open. QTRY_COMPARE on Texts waits for at
        // least one tick.
        m_timer.start(20);
    }
    // Read by the tests after the action: empty means no box appeared; a single entry for a
    // question means no error box followed it.
    QStringList Texts;

private:
    // The timer dies with the object, so answering stops at the end of the enclosing scope.
    // deleteToTheTrash relies on this to answer No and then Yes without two timers racing.
    QTimer m_timer;
};

// Lists the Name of every row in model order, so a comparison checks both which files are listed
// and how they are sorted.
QStringList namesOf(const TFileListModel* model) {
    QStringList out;
    for (int i = 0; i < model->rowCount(); ++i)
        out << model->Row(i).Name;
    return out;
}

} // namespace

// Each slot starts from init, which builds a new folder of files, and ends with cleanup, which
// destroys the window before the folder goes. The recordings themselves are made once in
// initTestCase and copied into each new folder.
class tst_FileManager : public QObject {
    Q_OBJECT

    QTemporaryDir m_made; // the recordings, made once
    // Replaced in init for every slot and reset last in cleanup, after the window that lists its
    // files.
    std::unique_ptr<QTemporaryDir> m_root;
    // The "out" folder under m_root, and the only output folder that open() gives the window. All
    // names passed to indexOf and select resolve against it.
    QString m_folder;
    // PATH as it was at start. init prepends the bin folder to this saved value, so a slot that
    // replaces PATH, such as withoutAConverter, does not carry over to the next one.
    QByteArray m_path;
    // Must outlive m_fm, which is handed the raw pointer; cleanup therefore resets the window
    // before the settings.
    std::unique_ptr<TSetting> m_setting;
    std::unique_ptr<TfrmFileManager> m_fm;

    QString rootFile(const QString& name) const { return QDir(m_root->path()).filePath(name); }
    QString outFile(const QString& name) const { return QDir(m_folder).filePath(name); }
    QString programFolder() const { return rootFile(QStringLiteral("program")); }

    // Builds new settings that name only m_folder, then shows a new window. A window from an
    // earlier call is destroyed when m_fm is replaced.
    TfrmFileManager* open() {
        m_setting = std::make_unique<TSetting>();
        m_setting->OutputFolders = {m_folder};
        m_fm = std::make_unique<TfrmFileManager>(m_setting.get());
        m_fm->show();
        // A window that is not exposed only triggers a warning, so the slot still runs. Later
        // checks on geometry or clicks are what fail.
        if (!QTest::qWaitForWindowExposed(m_fm.get()))
            qWarning("the file manager was not shown");
        // Caches are emptied at creation; the tests fill them afterwards.
        m_fm->m_deleteTemp->wait();
        return m_fm.get();
    }

    // Index 0 maps to the video list; any other index maps to the picture list.
    QTreeView* showTab(int tab) {
        m_fm->bsPcFiles->setCurrentIndex(tab);
        return tab == 0 ? m_fm->vstVideo : m_fm->vstImage;
    }

    // The name is turned into a full path in the output folder and looked up by path, so only
    // files in that folder can be found.
    QModelIndex indexOf(QTreeView* list, const QString& name, int column = 0) {
        auto* model = static_cast<TFileListModel*>(list->model());
        return model->index(model->RowOf(outFile(name)), column);
    }

    // Clearing first makes this replace the selection rather than add to it; an empty list leaves
    // nothing selected. Whole rows are selected, as a click would.
    void select(QTreeView* list, const QStringList& names) {
        list->selectionModel()->clearSelection();
        for (const QString& name : names)
            list->selectionModel()->select(indexOf(list, name),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // The press selects; the X server then asks for the context menu.
    void rightClick(QTreeView* list, QPoint at) {
        QTest::mouseClick(list->viewport(), Qt::RightButton, {}, at);
        // The event carries both the viewport position and its global position. It is delivered
        // synchronously, and then the slot waits for the popup to become visible.
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &menu);
        QTRY_VERIFY(m_fm->bsPopFile->isVisible());
    }

    // A converter in the program folder: the given lines, then ffmpeg.
    void converterScript(const QString& lines) {
        // The script is named ffmpeg and placed in the program folder, which TANDREL_HOME points
        // at. It runs the given shell lines and then execs the ffmpeg found on PATH with every
        // argument unchanged.
        const QString script = QDir(programFolder()).filePath(QStringLiteral("ffmpeg"));
        QVERIFY(writeAll(script,
                         QStringLiteral("#!/bin/sh\n%1\nexec '%2' \"$@\"\n")
                             .arg(lines, QStandardPaths::findExecutable(QStringLiteral("ffmpeg")))
                             .toUtf8()));
        // Without the owner execute bit the script could not be run as a converter.
        QVERIFY(QFile::setPermissions(script, QFile::permissions(script) | QFile::ExeOwner));
    }

    // What the stand-in opener was asked to open, as local paths.
    QStringList opened() const {
        // Each line is the first argument of one call to the logging xdg-open script from init.
        QStringList lines =
            readAll(rootFile(QStringLiteral("opened.log"))).split(u'\n', Qt::SkipEmptyParts);
        for (QString& l : lines)
            l = QUrl::fromUserInput(l).toLocalFile();
        return lines;
    }

    // Waits until the panel's request has been answered.
    bool panelAnswered() {
        // m_request is cleared once the panel's request is answered. Returns false after 30 s,
        // which the callers turn into a failure through QVERIFY.
        return QTest::qWaitFor([this] { return !m_fm->m_request; }, 30000);
    }

private slots:
    void initTestCase() {
        // Real mouse, keyboard and window exposure are needed, so a platform other than xcb fails
        // at once.
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "needs an X server");
        QVERIFY(m_made.isValid());
        // Each fixture maker returns an empty string on success, or an error text that QVERIFY2
        // prints. Judging by recordingInfo, makeAvi's number is the length in seconds and its flag
        // adds sound: clip.avi is 4 s with audio and short.avi is 1 s without.
        const QString failed[] = {
            fixtures::makeAvi(m_made.filePath(QStringLiteral("clip.avi")), 4, true),
            fixtures::makeMkv(m_made.filePath(QStringLiteral("noaudio.mkv"))),
            fixtures::makeAvi(m_made.filePath(QStringLiteral("short.avi")), 1, false),
            fixtures::makePicture(m_made.filePath(QStringLiteral("shot.JPG")), "JPG",
                                  QSize(320, 240), Qt::red),
            fixtures::makePicture(m_made.filePath(QStringLiteral("snap.png")), "PNG", QSize(64, 48),
                                  Qt::blue),
        };
        for (const QString& f : failed)
            QVERIFY2(f.isEmpty(), qPrintable(f));
        // Saved before any slot changes PATH in init.
        m_path = qgetenv("PATH");
    }

    // A fresh output folder, program folder and home (where the trash is).
    void init() {
        // A new root per slot, so renames, deletions, caches and the trash never carry over
        // between slots.
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        QVERIFY(QDir().mkpath(programFolder()));
        QVERIFY(QDir().mkpath(rootFile(QStringLiteral("home"))));
        // The program folder receives the ffmpeg script from converterScript, and Options.ini in
        // theMainWindowShowsAndHidesIt.
        qputenv("TANDREL_HOME", QFile::encodeName(programFolder()));
        // With HOME moved and XDG_DATA_HOME unset, the trash resolves to home/.local/share/Trash
        // under the root. deleteToTheTrash and filesTheTrashRefusesStayListed depend on this path.
        qputenv("HOME", QFile::encodeName(rootFile(QStringLiteral("home"))));
        qunsetenv("XDG_DATA_HOME");
        // A stand-in for the desktop's opener notes what it is asked to open.
        const QString bin = rootFile(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        const QString opener = QDir(bin).filePath(QStringLiteral("xdg-open"));
        // The script only appends its first argument to opened.log; nothing is actually opened.
        QVERIFY(writeAll(opener, QStringLiteral("#!/bin/sh\necho \"$1\" >> '%1'\n")
                                     .arg(rootFile(QStringLiteral("opened.log")))
                                     .toUtf8()));
        QVERIFY(QFile::setPermissions(opener, QFile::permissions(opener) | QFile::ExeOwner));
        // The bin folder comes first, so this xdg-open is found before any on the system.
        qputenv("PATH", QFile::encodeName(bin) + ':' + m_path);
        m_folder = rootFile(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(m_folder));
        // Dates: short.avi newest, noaudio.mkv oldest, which is not the
        // order of the names.
        const struct {
            const char* from;
            const char* name;
            int minutes;
        } files[] = {
            {"short.avi", "short.avi", 50}, {"clip.avi", "clip.avi", 40},
            {nullptr, "Notes.txt", 30},     {"noaudio.mkv", "noaudio.mkv", 20},
            {"shot.JPG", "shot.JPG", 10},   {"snap.png", "snap.png", 5},
            {nullptr, "README", 1},         {nullptr, ".hidden.avi", 1},
        };
        for (const auto& f : files) {
            const QString to = outFile(QLatin1String(f.name));
            if (f.from)
                QVERIFY(QFile::copy(m_made.filePath(QLatin1String(f.from)), to));
            else
                QVERIFY(writeAll(to, "text\n"));
            // Both the Date column and the date sort read this time, so it is set explicitly
            // rather than left at the copy time.
            QVERIFY(fixtures::setModified(to, kDay.addSecs(f.minutes * 60)));
        }
        // A folder and a named pipe with a video extension. They show that listing goes by file
        // type and not by name alone.
        QVERIFY(QDir().mkpath(outFile(QStringLiteral("sub.avi"))));
        QCOMPARE(::mkfifo(QFile::encodeName(outFile(QStringLiteral("pipe.avi"))).constData(), 0644),
                 0);
    }

    void cleanup() {
        // Window first, then the settings it points into, then the files it lists.
        m_fm.reset();
        m_setting.reset();
        m_root.reset();
    }

    // Notes.txt appears in the video list while README, which has no extension, does not, and only
    // the two pictures reach the image list.
    void listsTabsAndTexts() {
        TfrmFileManager* fm = open();
        // Newest first; folders, hidden files, pipes and names without an
        // extension are not listed.
        QCOMPARE(namesOf(fm->VideoList()),
                 QStringList({"short.avi", "clip.avi", "Notes.txt", "noaudio.mkv"}));
        QCOMPARE(namesOf(fm->ImageList()), QStringList({"shot.JPG", "snap.png"}));
        QCOMPARE(fm->VideoList()->Row(0).Path, outFile(QStringLiteral("short.avi")));

        QCOMPARE(fm->windowTitle(), QStringLiteral("File Manager"));
        QCOMPARE(fm->bsPcFiles->tabText(0), QStringLiteral("&Video Files"));
        QCOMPARE(fm->bsPcFiles->tabText(1), QStringLiteral("&Capture Images"));
        QCOMPARE(fm->vstVideo->model()->headerData(1, Qt::Horizontal).toString(),
                 QStringLiteral("Date Created"));
        QCOMPARE(fm->vstImage->model()->headerData(1, Qt::Horizontal).toString(),
                 QStringLiteral("Date Captured"));
        QCOMPARE(fm->vstImage->header()->sectionSize(0), 180);
        // Row 1 is clip.avi, whose time is kDay plus 40 minutes. The expected text passes through
        // the same conversion functions the window is expected to use.
        QCOMPARE(fm->vstVideo->model()->index(1, 1).data().toString(),
                 DateTimeText(DateTimeFromQt(kDay.addSecs(40 * 60))));
        for (QTreeView* list : {fm->vstVideo, fm->vstImage})
            QVERIFY(!list->model()->index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
        QCOMPARE(fm->cbbDir->currentText(), m_folder);
        QCOMPARE(fm->cbbDir->toolTip(), m_folder);
        // The 254x204 box that pictureInfo and recordingInfo measure thumbnails against.
        QCOMPARE(fm->ThumbnailSizeText(), QStringLiteral("254x204"));
        for (QLineEdit* field : {fm->edtLocation, fm->edtSize, fm->edtDuration})
            QCOMPARE(field->text(), QStringLiteral("N/A"));

        // The language file gets the window's texts under its own section.
        const TIniFile lang(GetLanguageFileName());
        QCOMPARE(lang.ReadString("TfrmFileManager", "frmFileManager_Caption", ""),
                 QStringLiteral("File Manager"));
        QCOMPARE(lang.ReadString("TfrmFileManager", "bsTspImage_Caption", ""),
                 QStringLiteral("&Capture Images"));
        QCOMPARE(lang.ReadString("TfrmFileManager", "bsbtnBrowsing_Hint", ""),
                 QStringLiteral("Select New Output Directory"));
        QCOMPARE(lang.ReadString("TfrmFileManager", "mniFindTarget_Caption", ""),
                 QStringLiteral("Find Target ..."));
        QCOMPARE(lang.ReadString("TfrmFileManager", "strView", ""), QStringLiteral("&View"));
    }

    // Each row gives the header sections clicked in order, the expected row order, the sort
    // indicator's section and its direction. byName puts noaudio.mkv before Notes.txt, so names
    // compare without case: a case-sensitive order would put the capital N first.
    void headerClicks_data() {
        QTest::addColumn<QList<int>>("clicks");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("direction");
        const QStringList byDate{"noaudio.mkv", "Notes.txt", "clip.avi", "short.avi"};
        const QStringList byName{"clip.avi", "noaudio.mkv", "Notes.txt", "short.avi"};
        auto reversed = [](QStringList l) {
            std::reverse(l.begin(), l.end());
            return l;
        };
        // With no clicks the list is dates descending, the order from open().
        QTest::newRow("as listed")
            << QList<int>{} << reversed(byDate) << 1 << int(Qt::DescendingOrder);
        QTest::newRow("names") << QList<int>{0} << byName << 0 << int(Qt::AscendingOrder);
        QTest::newRow("names twice")
            << QList<int>{0, 0} << reversed(byName) << 0 << int(Qt::DescendingOrder);
        // A first click on the date column, already sorted descending, flips it to ascending.
        QTest::newRow("dates again") << QList<int>{1} << byDate << 1 << int(Qt::AscendingOrder);
        // Moving from names to dates starts the new column ascending rather than keeping the
        // previous direction.
        QTest::newRow("names, then dates")
            << QList<int>{0, 1} << byDate << 1 << int(Qt::AscendingOrder);
        // Three clicks from descending go ascending, descending, ascending.
        QTest::newRow("dates three times")
            << QList<int>{1, 1, 1} << byDate << 1 << int(Qt::AscendingOrder);
    }

    void headerClicks() {
        QFETCH(QList<int>, clicks);
        QFETCH(QStringList, order);
        QFETCH(int, column);
        QFETCH(int, direction);
        TfrmFileManager* fm = open();
        QHeaderView* header = fm->vstVideo->header();
        // Each click lands 20 px into the section at half the header's height, clear of the
        // section edges used for resizing.
        for (int c : clicks)
            QTest::mouseClick(
                header->viewport(), Qt::LeftButton, {},
                QPoint(header->sectionViewportPosition(c) + 20, header->height() / 2));
        // The right button sorts nothing.
        QTest::mouseClick(header->viewport(), Qt::RightButton, {},
                          QPoint(header->sectionViewportPosition(0) + 20, header->height() / 2));
        QCOMPARE(namesOf(fm->VideoList()), order);
        QCOMPARE(header->sortIndicatorSection(), column);
        QCOMPARE(int(header->sortIndicatorOrder()), direction);
        // A refresh keeps the chosen order.
        fm->RefreshList();
        QCOMPARE(namesOf(fm->VideoList()), order);
    }

    // clickOn names the row right-clicked; empty means a point below the last row. single is the
    // expected state of Play, Rename and Find Target, remove that of Delete, and play the caption
    // expected on the first item for each tab.
    void popupEnabling_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("clickOn"); // empty: below the rows
        QTest::addColumn<bool>("single");     // Play, Rename, Find Target
        QTest::addColumn<bool>("remove");     // Delete
        QTest::addColumn<QString>("play");

        QTest::newRow("nothing") << 0 << QStringList() << QString() << false << false << "&Play";
        // Nothing is selected beforehand, so the right press itself must select clip.avi to enable
        // the single-file items.
        QTest::newRow("a row, selected by the click")
            << 0 << QStringList() << "clip.avi" << true << true << "&Play";
        QTest::newRow("one row") << 0 << QStringList{"clip.avi"} << "clip.avi" << true << true
                                 << "&Play";
        // short.avi is already among the three selected rows, so the click keeps all three
        // selected and the single-file items stay disabled.
        QTest::newRow("three rows") << 0 << QStringList{"clip.avi", "short.avi", "Notes.txt"}
                                    << "short.avi" << false << true << "&Play";
        QTest::newRow("a picture")
            << 1 << QStringList{"snap.png"} << "snap.png" << true << true << "&View";
        // Although two pictures are selected, Delete is expected to be disabled after a press
        // below the rows.
        QTest::newRow("pictures, below the rows")
            << 1 << QStringList{"snap.png", "shot.JPG"} << QString() << false << false << "&View";
    }

    void popupEnabling() {
        QFETCH(int, tab);
        QFETCH(QStringList, selected);
        QFETCH(QString, clickOn);
        QFETCH(bool, single);
        QFETCH(bool, remove);
        QFETCH(QString, play);
        TfrmFileManager* fm = open();
        QTreeView* list = showTab(tab);
        select(list, selected);
        // 5 px above the bottom of the viewport, which lies below the rows only while they do not
        // fill the list.
        const QPoint at = clickOn.isEmpty() ? QPoint(20, list->viewport()->height() - 5)
                                            : list->visualRect(indexOf(list, clickOn)).center();
        rightClick(list, at);
        QCOMPARE(fm->mniPlay->isEnabled(), single);
        QCOMPARE(fm->mniRename->isEnabled(), single);
        QCOMPARE(fm->mniFindTarget->isEnabled(), single);
        QCOMPARE(fm->mniDelete->isEnabled(), remove);
        QVERIFY(fm->mniRefresh->isEnabled());
        QCOMPARE(fm->mniPlay->text(), play);
        if (!clickOn.isEmpty())
            QVERIFY(list->selectionModel()->isRowSelected(indexOf(list, clickOn).row()));
        // Hidden here so the popup does not remain open while cleanup destroys the window.
        fm->bsPopFile->hide();
    }

    // typed replaces the whole name in the editor; listed is the row expected afterwards; an empty
    // message means no box may appear.
    void rename_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("listed"); // the row's name afterwards
        QTest::addColumn<QString>("message");

        QTest::newRow("a good name") << "talk.avi"
                                     << "talk.avi" << QString();
        QTest::newRow("empty") << ""
                               << "clip.avi" << QString();
        QTest::newRow("a name that is taken") << "short.avi"
                                              << "clip.avi"
                                              << "There is already a file named \"short.avi\".";
        // .hidden.avi is not listed, yet it still counts as taken.
        QTest::newRow("a name that only a hidden file has")
            << ".hidden.avi"
            << "clip.avi"
            << "There is already a file named \".hidden.avi\".";
        QTest::newRow("a folder in the name") << "../clip.avi"
                                              << "clip.avi"
                                              << "\"../clip.avi\" cannot be the name of a file.";
        QTest::newRow("the parent folder") << ".."
                                           << "clip.avi"
                                           << "\"..\" cannot be the name of a file.";
    }

    void rename() {
        QFETCH(QString, typed);
        QFETCH(QString, listed);
        QFETCH(QString, message);
        TfrmFileManager* fm = open();
        // Kept so that a rename onto short.avi can be shown not to have replaced its contents.
        const QByteArray shortBefore = readBytes(outFile(QStringLiteral("short.avi")));
        select(fm->vstVideo, {"clip.avi"});
        fm->mniRenameClick();
        // The inline editor is a line edit created inside the viewport, and it starts with the
        // current name.
        auto* editor = fm->vstVideo->viewport()->findChild<QLineEdit*>();
        QVERIFY(editor);
        QCOMPARE(editor->text(), QStringLiteral("clip.avi"));
        editor->clear();
        QTest::keyClicks(editor, typed);
        // Created before Return, because a refusal box is modal and would otherwise block keyClick
        // until it timed out.
        BoxAnswerer boxes(QMessageBox::Ok);
        QTest::keyClick(editor, Qt::Key_Return);
        // With no box expected, a fixed 100 ms wait gives one time to appear, so the check below
        // can catch an unexpected one.
        if (message.isEmpty())
            QTest::qWait(100);
        else
            QTRY_COMPARE(boxes.Texts, QStringList{message});
        QVERIFY(boxes.Texts.isEmpty() == message.isEmpty());

        const int row = fm->VideoList()->RowOf(outFile(listed));
        QVERIFY2(row >= 0, qPrintable(namesOf(fm->VideoList()).join(u',')));
        QCOMPARE(fm->VideoList()->Row(row).Name, listed);
        QVERIFY(QFile::exists(outFile(listed)));
        QCOMPARE(QFile::exists(outFile(QStringLiteral("clip.avi"))), listed == "clip.avi");
        // Nothing was moved out of the folder or written over.
        QVERIFY(!QFile::exists(rootFile(QStringLiteral("clip.avi"))));
        QCOMPARE(readBytes(outFile(QStringLiteral("short.avi"))), shortBefore);
        // Eight regular files, hidden included: short.avi, clip.avi, Notes.txt, noaudio.mkv,
        // shot.JPG, snap.png, README and .hidden.avi. The pipe and sub.avi are not matched by
        // these filters. Any rename must leave the count at eight.
        QCOMPARE(QDir(m_folder).entryList(QDir::Files | QDir::Hidden).size(), 8);
        // The Enter that ended the edit opened nothing.
        QTest::qWait(100);
        QCOMPARE(opened(), QStringList());
    }

    void deleteToTheTrash() {
        TfrmFileManager* fm = open();
        const QStringList doomed{"short.avi", "clip.avi", "Notes.txt"};
        select(fm->vstVideo, doomed);
        {
            // The inner block ends this answerer before the Yes answerer starts, so the two never
            // answer the same box.
            BoxAnswerer no(QMessageBox::No);
            fm->mniDeleteClick();
            QCOMPARE(no.Texts, QStringList{"Move the selected files to the trash?"});
        }
        // Answering No leaves all four rows and all three files in place.
        QCOMPARE(fm->VideoList()->rowCount(), 4);
        for (const QString& name : doomed)
            QVERIFY(QFile::exists(outFile(name)));

        BoxAnswerer yes(QMessageBox::Yes);
        fm->mniDeleteClick();
        // A single entry, the question, shows that no error box followed it.
        QCOMPARE(yes.Texts.size(), 1); // one question, no error
        // The trash location under the HOME set in init.
        const QString trash = rootFile(QStringLiteral("home/.local/share/Trash/files"));
        for (const QString& name : doomed) {
            QVERIFY2(!QFile::exists(outFile(name)), qPrintable(name));
            QVERIFY2(QFile::exists(QDir(trash).filePath(name)), qPrintable(name));
        }
        QCOMPARE(namesOf(fm->VideoList()), QStringList{"noaudio.mkv"});
        // Deleting from the video list leaves the picture list as it was.
        QCOMPARE(namesOf(fm->ImageList()), QStringList({"shot.JPG", "snap.png"}));
    }

    void filesTheTrashRefusesStayListed() {
        // A trash that cannot be made: a plain file stands where it would go.
        QVERIFY(QDir().mkpath(rootFile(QStringLiteral("home/.local/share"))));
        QVERIFY(writeAll(rootFile(QStringLiteral("home/.local/share/Trash")), "not a folder"));
        // Qt would then move the files into the current folder.
        const QString current = QDir::currentPath();
        const QString here = rootFile(QStringLiteral("here"));
        QVERIFY(QDir().mkpath(here));
        QVERIFY(QDir::setCurrent(here));
        const auto back = qScopeGuard([current] { QDir::setCurrent(current); });
        TfrmFileManager* fm = open();
        QTreeView* list = showTab(1);
        select(list, {"snap.png", "shot.JPG"});
        BoxAnswerer yes(QMessageBox::Yes);
        fm->mniDeleteClick();
        // Two boxes: the question, then the error listing the files that stayed.
        QCOMPARE(yes.Texts.size(), 2);
        // The files appear one per line in list order, which is not the order they were selected.
        QCOMPARE(yes.Texts.value(1), QStringLiteral("These files could not be moved to the trash:\n"
                                                    "shot.JPG\nsnap.png"));
        QCOMPARE(namesOf(fm->ImageList()), QStringList({"shot.JPG", "snap.png"}));
        QVERIFY(QFile::exists(outFile(QStringLiteral("snap.png"))));
        QVERIFY(QFile::exists(outFile(QStringLiteral("shot.JPG"))));
        // The current folder stays empty, so the failed trash did not move the files there.
        QCOMPARE(QDir(here).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    void pictureInfo() {
        TfrmFileManager* fm = open();
        QTreeView* list = showTab(1);
        const QString path = outFile(QStringLiteral("shot.JPG"));
        // A plain click selects the picture; the panel is then checked at once, without waiting
        // for a request.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(indexOf(list, QStringLiteral("shot.JPG"))).center());
        QCOMPARE(fm->edtLocation->text(), path);
        QCOMPARE(fm->edtSize->text(), FormatFileSize(QFileInfo(path).size()));
        QCOMPARE(fm->edtCreated->text(), DateTimeText(GetFileDateTime(path)));
        for (QWidget* w :
             {static_cast<QWidget*>(fm->edtDuration), static_cast<QWidget*>(fm->lblVideo),
              static_cast<QWidget*>(fm->edtAudio)})
            QVERIFY(w->isHidden());
        // The picture itself, shrunk into the thumbnail's box.
        const QImage shown = fm->imgThumbnail->pixmap().toImage();
        QCOMPARE(shown.width(), 254);
        QVERIFY(shown.height() <= 204);
        const QColor middle = shown.pixelColor(shown.rect().center());
        QVERIFY2(middle.red() > 240 && middle.blue() < 20, qPrintable(middle.name()));
        // Choosing a picture writes no media information cache.
        QVERIFY(!QFile::exists(MediaInfoCache::FileName()));
    }

    // Duration is expected as hours:minutes:seconds.hundredths. video and audio are prefixes of
    // the panel's texts, and N/A means the file has no such stream.
    void recordingInfo_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("duration");
        QTest::addColumn<QString>("video");
        QTest::addColumn<QString>("audio");
        QTest::newRow("AVI with sound") << "clip.avi"
                                        << "00:00:04.00"
                                        << "mjpeg"
                                        << "pcm_s16le";
        QTest::newRow("Matroska without sound") << "noaudio.mkv"
                                                << "00:00:04.00"
                                                << "h264"
                                                << "N/A";
        // The 1 s recording must still yield a full-size thumbnail.
        QTest::newRow("shorter than the seek") << "short.avi"
                                               << "00:00:01.00"
                                               << "mjpeg"
                                               << "N/A";
    }

    void recordingInfo() {
        QFETCH(QString, name);
        QFETCH(QString, duration);
        QFETCH(QString, video);
        QFETCH(QString, audio);
        TfrmFileManager* fm = open();
        const QString path = outFile(name);
        // Captured before the click, to show that the thumbnail changes after it.
        const QImage empty = fm->imgThumbnail->pixmap().toImage();
        QTest::mouseClick(fm->vstVideo->viewport(), Qt::LeftButton, {},
                          fm->vstVideo->visualRect(indexOf(fm->vstVideo, name)).center());
        QVERIFY(panelAnswered());
        QCOMPARE(fm->edtDuration->text(), duration);
        QVERIFY2(fm->edtVideo->text().startsWith(video), qPrintable(fm->edtVideo->text()));
        // Every recording from the fixtures is 160x120, so the video text must carry that size
        // whatever the codec.
        QVERIFY2(fm->edtVideo->text().contains(QLatin1String("160x120")),
                 qPrintable(fm->edtVideo->text()));
        QVERIFY2(fm->edtAudio->text().startsWith(audio), qPrintable(fm->edtAudio->text()));
        QCOMPARE(fm->edtLocation->text(), path);
        QCOMPARE(fm->edtSize->text(), FormatFileSize(QFileInfo(path).size()));
        QCOMPARE(fm->edtCreated->text(), DateTimeText(GetFileDateTime(path)));
        QVERIFY(fm->edtDuration->isVisible());
        // The thumbnail file is written at the full box size, 254x204, not scaled to the 4:3
        // frame.
        QCOMPARE(QImageReader(GetThumbnailFileName(path)).size(), QSize(254, 204));
        const QImage shown = fm->imgThumbnail->pixmap().toImage();
        QCOMPARE(shown.size(), QSize(254, 204));
        QVERIFY(shown != empty);
        // Cache sections are keyed by MD5Hex of the full path.
        QVERIFY(TIniFile(MediaInfoCache::FileName()).SectionExists(MD5Hex(path)));
        // TANDREL_SCREENSHOT_DIR keeps a picture of the window to look at.
        const QString shots = qEnvironmentVariable("TANDREL_SCREENSHOT_DIR");
        // The grab is taken only when the variable is set.
        if (!shots.isEmpty())
            QVERIFY(fm->grab().save(
                QDir(shots).filePath(QStringLiteral("filemanager-%1.png").arg(name))));
    }

    void aLateAnswerLeavesTheNewSelectionAlone() {
        // The converter takes its time over clip.avi only.
        converterScript(QStringLiteral("case \"$2\" in *clip.avi) sleep 1;; esac"));
        TfrmFileManager* fm = open();
        select(fm->vstVideo, {"clip.avi"});
        // A request must be in flight right after selecting, or the late answer below would test
        // nothing.
        QVERIFY(fm->m_request);
        select(fm->vstVideo, {"noaudio.mkv"});
        // noaudio.mkv has no sound, so N/A here shows that its answer has arrived.
        QTRY_COMPARE_WITH_TIMEOUT(fm->edtAudio->text(), QStringLiteral("N/A"), 30000);
        // Waiting until no TGetMediaInfo child is left also waits out clip.avi's delayed answer.
        // The checks that follow then show that it did not overwrite the panel.
        QTRY_COMPARE_WITH_TIMEOUT(fm->findChildren<TGetMediaInfo*>().size(), 0, 30000);
        QCOMPARE(fm->edtLocation->text(), outFile(QStringLiteral("noaudio.mkv")));
        QVERIFY2(fm->edtVideo->text().startsWith(QLatin1String("h264")),
                 qPrintable(fm->edtVideo->text()));
        // The late answer was still kept for later.
        QVERIFY(TIniFile(MediaInfoCache::FileName())
                    .SectionExists(MD5Hex(outFile(QStringLiteral("clip.avi")))));

        // A picture chosen meanwhile keeps the panel too.
        QFile::remove(MediaInfoCache::FileName());
        select(fm->vstVideo, {"clip.avi"});
        QTreeView* images = showTab(1);
        // The picture is chosen while the clip's request is still running.
        select(images, {"snap.png"});
        QTRY_COMPARE_WITH_TIMEOUT(fm->findChildren<TGetMediaInfo*>().size(), 0, 30000);
        QCOMPARE(fm->edtLocation->text(), outFile(QStringLiteral("snap.png")));
        QVERIFY(fm->edtDuration->isHidden());
    }

    void brokenCacheShowsNotAvailable() {
        // Opened first, so the start-up emptying of caches cannot remove the cache file written
        // below.
        TfrmFileManager* fm = open();
        const QString path = outFile(QStringLiteral("clip.avi"));
        // The script leaves a marker file whenever it runs, so its absence later proves the
        // converter was not called.
        converterScript(
            QStringLiteral("echo ran > '%1'").arg(rootFile(QStringLiteral("converter-ran"))));
        // An entry for clip.avi holding unusable values, a thumbnail path pointing at Notes.txt,
        // and a malformed section. The panel must read the entry instead of failing: unusable
        // fields show N/A, AudioInfo shows as stored, and the thumbnail stays empty.
        QVERIFY(writeAll(MediaInfoCache::FileName(),
                         QStringLiteral("[%1]\nSize=a lot\nVideoInfo=\nCreateDateTime=soon\n"
                                        "ThumbnailFileName=%2\nAudioInfo=pcm\n[broken\n=\n")
                             .arg(MD5Hex(path), outFile(QStringLiteral("Notes.txt")))
                             .toUtf8()));
        select(fm->vstVideo, {"clip.avi"});
        QVERIFY(panelAnswered());
        for (QLineEdit* field :
             {fm->edtLocation, fm->edtSize, fm->edtCreated, fm->edtDuration, fm->edtVideo})
            QCOMPARE(field->text(), QStringLiteral("N/A"));
        QCOMPARE(fm->edtAudio->text(), QStringLiteral("pcm"));
        QCOMPARE(fm->imgThumbnail->pixmap().toImage(), fm->FEmptyThumbnail.toImage());
        QVERIFY(!QFile::exists(rootFile(QStringLiteral("converter-ran"))));
        // The file named as the thumbnail is not deleted.
        QVERIFY(QFile::exists(outFile(QStringLiteral("Notes.txt"))));
    }

    void withoutAConverter() {
        const QString emptyBin = rootFile(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(emptyBin));
        // PATH is reduced to the bin folder, and no ffmpeg script was written to the program
        // folder, so no converter can be found.
        qputenv("PATH", QFile::encodeName(emptyBin));
        TfrmFileManager* fm = open();
        const QString path = outFile(QStringLiteral("clip.avi"));
        select(fm->vstVideo, {"clip.avi"});
        QVERIFY(panelAnswered());
        for (QLineEdit* field : {fm->edtDuration, fm->edtVideo, fm->edtAudio})
            QCOMPARE(field->text(), QStringLiteral("N/A"));
        // Location and size come from the file itself and are filled even without a converter.
        QCOMPARE(fm->edtLocation->text(), path);
        QCOMPARE(fm->edtSize->text(), FormatFileSize(QFileInfo(path).size()));
        QCOMPARE(fm->imgThumbnail->pixmap().toImage(), fm->FEmptyThumbnail.toImage());
        QVERIFY(QFile::exists(path));
    }

    void bigFilesShowTheirSize() {
        const QString path = outFile(QStringLiteral("big.avi"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Sparse, so 3 GiB takes almost no disk space. 3 * 1024^3 = 3221225472 bytes, beyond a
            // 32-bit int, is expected to read 3.0GB in 1024-based units.
            QVERIFY(f.resize(3LL * 1024 * 1024 * 1024)); // sparse
        }
        TfrmFileManager* fm = open();
        select(fm->vstVideo, {"big.avi"});
        QVERIFY(panelAnswered());
        QCOMPARE(fm->edtSize->text(), QStringLiteral("3.0GB"));
        // The file is all zeros and no real recording, so the converter finds no duration.
        QCOMPARE(fm->edtDuration->text(), QStringLiteral("N/A"));
        // And again from the cache.
        select(fm->vstVideo, {"clip.avi"});
        QVERIFY(panelAnswered());
        select(fm->vstVideo, {"big.avi"});
        // The second choice of big.avi is answered from the cache, leaving no request pending.
        QVERIFY(!fm->m_request || fm->m_request->Pending() == 0);
        QCOMPARE(fm->edtSize->text(), QStringLiteral("3.0GB"));
    }

    void vanishedFolderAndFiles() {
        TfrmFileManager* fm = open();
        select(fm->vstImage, {"snap.png"});
        showTab(1);
        // Fills the panel for snap.png directly, so there is a known state to compare against
        // below.
        fm->ShowFileInfo(outFile(QStringLiteral("snap.png")));
        // A file gone before it is chosen leaves the panel as it was.
        QVERIFY(QFile::remove(outFile(QStringLiteral("clip.avi"))));
        showTab(0);
        select(fm->vstVideo, {"clip.avi"});
        QCOMPARE(fm->edtLocation->text(), outFile(QStringLiteral("snap.png")));
        // No request is started for a file that no longer exists.
        QVERIFY(!fm->m_request);

        QVERIFY(QDir(m_folder).removeRecursively());
        // A refresh on a missing folder empties both lists.
        fm->RefreshList();
        QCOMPARE(fm->VideoList()->rowCount(), 0);
        QCOMPARE(fm->ImageList()->rowCount(), 0);
    }

    void infoButtonTogglesThePanel() {
        TfrmFileManager* fm = open();
        QVERIFY(fm->bsPnlInfo->isVisible());
        QTest::mouseClick(fm->btnInfo, Qt::LeftButton);
        QVERIFY(fm->bsPnlInfo->isHidden());
        // QTRY, because the splitter handle may be hidden only after the event loop runs.
        QTRY_VERIFY(fm->bsSplitter->handle(1)->isHidden());
        select(fm->vstVideo, {"clip.avi"});
        // While the panel is hidden, a new selection starts no request and leaves the fields at
        // N/A.
        QVERIFY(!fm->m_request);
        QCOMPARE(fm->edtLocation->text(), QStringLiteral("N/A"));
        // Shown again, it describes the selected file.
        QTest::mouseClick(fm->btnInfo, Qt::LeftButton);
        QVERIFY(fm->bsPnlInfo->isVisible());
        // Showing the panel again starts a request for the row that is already selected.
        QVERIFY(panelAnswered());
        QCOMPARE(fm->edtLocation->text(), outFile(QStringLiteral("clip.avi")));
    }

    void openingGoesToTheDesktop() {
        TfrmFileManager* fm = open();
        QTreeView* images = showTab(1);
        // Press and release, then the second press that the X server reports
        // as a double click.
        const QPoint snap =
            images->visualRect(indexOf(images, QStringLiteral("snap.png"))).center();
        QTest::mouseClick(images->viewport(), Qt::LeftButton, {}, snap);
        QTest::mouseDClick(images->viewport(), Qt::LeftButton, {}, snap);
        // The click followed by a double click must open the picture exactly once.
        QTRY_COMPARE(opened(), QStringList{outFile(QStringLiteral("snap.png"))});
        QTreeView* videos = showTab(0);
        videos->setFocus();
        select(videos, {"noaudio.mkv", "clip.avi"});
        // Enter with two rows selected is expected to add one entry to the log, for clip.avi.
        QTest::keyClick(videos, Qt::Key_Return);
        QTRY_COMPARE(opened().size(), 2);
        QCOMPARE(opened().last(), outFile(QStringLiteral("clip.avi")));
        // The Open button opens the output folder itself.
        QTest::mouseClick(fm->btnOpen, Qt::LeftButton);
        QTRY_COMPARE(opened().size(), 3);
        QCOMPARE(opened().last(), m_folder);
    }

    void outputFolderHistory() {
        const QString other = rootFile(QStringLiteral("other"));
        QVERIFY(QDir().mkpath(other));
        QVERIFY(writeAll(QDir(other).filePath(QStringLiteral("b.mkv")), "x"));
        TfrmFileManager* fm = open();
        // The settings are changed after open(), so FillFolderList must rebuild the combo box from
        // them.
        m_setting->OutputFolders = {m_folder, other};
        fm->FillFolderList();
        QCOMPARE(fm->cbbDir->count(), 2);

        // Chosen from the list.
        fm->cbbDir->setCurrentIndex(1);
        // setCurrentIndex does not emit activated, so the signal is emitted here as a user's
        // choice would emit it.
        emit fm->cbbDir->activated(1);
        // The chosen folder moves to the front of the history, and the lists switch to it.
        QCOMPARE(m_setting->OutputFolders, QStringList({other, m_folder}));
        QCOMPARE(fm->cbbDir->currentText(), other);
        QCOMPARE(fm->cbbDir->toolTip(), other);
        QCOMPARE(namesOf(fm->VideoList()), QStringList{"b.mkv"});

        // Typed, with Enter: a new folder is made.
        const QString typed = rootFile(QStringLiteral("typed/deeper"));
        // Typed with a trailing slash; the expected history entry has none, and the folder is
        // created on Enter.
        fm->cbbDir->setEditText(typed + u'/');
        QTest::keyClick(fm->cbbDir->lineEdit(), Qt::Key_Return);
        QCOMPARE(m_setting->OutputFolders, QStringList({typed, other, m_folder}));
        QVERIFY(QFileInfo(typed).isDir());
        QCOMPARE(fm->VideoList()->rowCount(), 0);

        // Folders that cannot be used change nothing.
        for (const QString& bad :
             {QStringLiteral("relative/folder"), QStringLiteral("/proc/no/such/folder")}) {
            BoxAnswerer ok(QMessageBox::Ok);
            fm->cbbDir->setEditText(bad);
            QTest::keyClick(fm->cbbDir->lineEdit(), Qt::Key_Return);
            QCOMPARE(ok.Texts, QStringList{"Output directory error. Please set it again."});
            QCOMPARE(m_setting->OutputFolders, QStringList({typed, other, m_folder}));
            QCOMPARE(fm->cbbDir->currentText(), typed);
        }
        // The relative path was not created in the current folder either.
        QVERIFY(!QFileInfo::exists(QStringLiteral("relative")));
    }

    void theMainWindowShowsAndHidesIt() {
        // The main window reads its output folders from Options.ini in the program folder, so the
        // file manager it makes lists m_folder.
        TIniFile(programFolder() + QStringLiteral("/Options.ini"))
            .WriteString(QStringLiteral("OUTPUTFOLDERS"), QStringLiteral("Folder0"), m_folder);
        TfrmMain main;
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        auto* fm = main.findChild<TfrmFileManager*>();
        QVERIFY(fm);
        // The file manager exists from the start, hidden, with its list already filled.
        QVERIFY(!fm->isVisible());
        auto* command = main.findChild<QAction*>(QStringLiteral("mniFileManager"));
        auto* button = main.findChild<QToolButton*>(QStringLiteral("bsbtnFiles"));
        QVERIFY(command->isEnabled());
        QVERIFY(button->isEnabled());
        QCOMPARE(namesOf(fm->VideoList()).size(), 4);

        command->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(fm));
        // The menu command and the tool button both stay checked exactly while the file manager is
        // visible.
        QVERIFY(command->isChecked());
        QVERIFY(button->isChecked());
        // Closing it only hides it.
        fm->close();
        QVERIFY(!fm->isVisible());
        QVERIFY(!command->isChecked());
        QVERIFY(!button->isChecked());
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(fm->isVisible());
        QVERIFY(command->isChecked());
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!fm->isVisible());
        QVERIFY(!button->isChecked());

        // What the recording side calls after a stop or a snapshot.
        QVERIFY(writeAll(outFile(QStringLiteral("new.avi")), "x"));
        // The new file shows in the hidden file manager's list with no refresh of its own.
        main.RefreshFileList();
        QVERIFY(namesOf(fm->VideoList()).contains(QStringLiteral("new.avi")));
        main.close();
    }
};

QTEST_MAIN(tst_FileManager)
#include "tst_FileManager.moc"
