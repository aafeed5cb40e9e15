/*
 * Runs the file manager window: a folder box with buttons, two tabbed lists (recordings and
 * captured images), each backed by its own TFileListModel sharing one icon list, and an
 * information panel with read-only fields and a thumbnail. The constructor makes the models before
 * the controls, because CreateList attaches them, and FormCreate then sets up translation,
 * captions, the listing and the folder history. Every menu and key action works on ActiveList, its
 * model through ModelOf, and row paths from SelectedPaths. Renames come back from the models as
 * queued RenameRequested signals and are checked before the file is renamed; deletes go to the
 * trash and are reported when they fail. The panel fills kind-1 files itself and asks a
 * TGetMediaInfo request for kind-2 files, and m_infoPath makes it drop answers about a file it has
 * left.
 */
#include "UnitFile.h"

#include "GFunctions.h"
#include "MLang.h"
#include "ThreadDeleteTemp.h"
#include "UnitSetting.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QShowEvent>
#include <QSplitter>
#include <QStandardPaths>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Starting width of the information panel in the splitter; CreateControls gives the lists what
// remains of the 594-pixel window.
constexpr int kInfoPanelWidth = 263;
constexpr int kSplitterWidth = 4;
// The thumbnail label's fixed size. The panel's minimum width is 8 more (262), and
// ThumbnailSizeText's fallback text repeats these numbers, so the three must change together.
const QSize kThumbnailSize(254, 204);
const QString kNA = QStringLiteral("N/A");

// A flat 26x24 tool button; the icon and the text are set only when given, so the browse button
// shows "..." and the others show an icon.
QToolButton* addButton(QWidget* parent, const char* name, const QString& hint, const QIcon& icon,
                       const QString& text = QString()) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setToolTip(hint);
    button->setAutoRaise(true);
    if (!icon.isNull())
        button->setIcon(icon);
    if (!text.isEmpty())
        button->setText(text);
    button->setFixedSize(QSize(26, 24));
    return button;
}

// The action is owned by the menu and appended after the items already added.
QAction* addItem(QMenu* menu, const char* name, const QString& caption) {
    auto* action = new QAction(caption, menu);
    action->setObjectName(QLatin1String(name));
    menu->addAction(action);
    return action;
}

// The picture the panel shows while it has none of a file.
QPixmap drawEmptyThumbnail(QSize size) {
    // The film shape is 80x56, centred. For 254x204 it starts at (87, 74), and the five holes in
    // each row start at x = 94, 109, ... 154, so the last one ends at 161, inside the right edge
    // at 167.
    QPixmap pm(size);
    pm.fill(QColor(236, 238, 242));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF film(size.width() / 2.0 - 40, size.height() / 2.0 - 28, 80, 56);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(176, 182, 194));
    p.drawRoundedRect(film, 5, 5);
    // Drawing in the background colour cuts the sprocket holes and the frame window out of the
    // grey shape.
    p.setBrush(QColor(236, 238, 242));
    for (int i = 0; i < 5; ++i) {
        const double x = film.left() + 7 + i * 15;
        p.drawRect(QRectF(x, film.top() + 4, 7, 6));
        p.drawRect(QRectF(x, film.bottom() - 10, 7, 6));
    }
    p.drawRect(QRectF(film.left() + 8, film.top() + 14, film.width() - 16, film.height() - 28));
    return pm;
}

// A picture file shrunk to fit (never enlarged); null when it does not load.
QPixmap loadFitted(const QString& file, QSize box) {
    QImageReader reader(file);
    // Applies the orientation stored in the image, so photos are not shown on their side.
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    // Only a picture larger than the box is scaled while it is decoded. With a 254x204 box,
    // 1920x1080 becomes 254x142 (254*1080/1920 in whole numbers); a 100x80 picture is left as it
    // is.
    if (full.isValid() && (full.width() > box.width() || full.height() > box.height()))
        reader.setScaledSize(full.scaled(box, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    if (image.isNull())
        return QPixmap();
    // A second check for readers that cannot scale while decoding or give no size beforehand, so
    // the result still fits the box.
    return QPixmap::fromImage(image.width() > box.width() || image.height() > box.height()
                                  ? image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                  : image);
}

// Whether a file moved "to the trash" landed in a trash folder: the home
// trash or a volume's .Trash-<uid> or .Trash/<uid>.
bool inTrashFolder(const QString& where) {
    // The moved file must sit in a folder named "files", whose parent is the trash. For example,
    // .../Trash/files/a.mp4 matches the home trash, /mnt/x/.Trash-1000/files/a.mp4 matches by
    // prefix, and /mnt/x/.Trash/1000/files/a.mp4 matches through the grandparent's name.
    const QFileInfo files(QFileInfo(where).absolutePath());
    if (files.fileName() != QLatin1String("files"))
        return false;
    const QFileInfo trash(files.absolutePath());
    const QString home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                         QStringLiteral("/Trash");
    return trash.absoluteFilePath() == QFileInfo(home).absoluteFilePath() ||
           trash.fileName().startsWith(QLatin1String(".Trash-")) ||
           QFileInfo(trash.absolutePath()).fileName() == QLatin1String(".Trash");
}

// QFile::moveToTrash, except that a trash it cannot set up never sends the
// file elsewhere: Qt then moves it into "files" under the current folder.
bool moveToTrash(const QString& path) {
    // The home trash is made with mkdir, so its parent has to be there.
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    // Receives the path the file was moved to.
    QString where;
    if (!QFile::moveToTrash(path, &where))
        return false;
    // With no reported location the move is taken as done.
    if (where.isEmpty() || inTrashFolder(where))
        return true;
    // The file went somewhere that is not a trash: it is moved back to its path, its .trashinfo in
    // the sibling "info" folder is removed, and false makes the caller report it as not deleted.
    const QFileInfo stray(where);
    QFile::rename(where, path);
    const QDir info(stray.absolutePath() + QStringLiteral("/../info"));
    QFile::remove(info.filePath(stray.fileName() + QStringLiteral(".trashinfo")));
    // Only when they are empty, that is when Qt made them.
    QDir().rmdir(info.absolutePath());
    QDir().rmdir(stray.absolutePath());
    return false;
}

// A list that tells whether one of its names is being edited.
class TFileTreeView : public QTreeView {
public:
    using QTreeView::QTreeView;
    // True while a name editor is open. The key filter uses it so that the Enter which commits a
    // new name does not also play the file.
    bool Editing() const { return state() == EditingState; }
};

} // namespace

// The models are made before CreateControls because CreateList hands them to the views; both share
// m_icons, which FormCreate clears.
TfrmFileManager::TfrmFileManager(TSetting* setting, QWidget* parent)
    : QWidget(parent, Qt::Window), m_setting(setting) {
    setObjectName(QStringLiteral("frmFileManager"));
    setWindowTitle(QStringLiteral("File Manager"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    m_videoModel = new TFileListModel(m_icons, this);
    m_imageModel = new TFileListModel(m_icons, this);
    CreateControls();
    CreateMenu();
    FormCreate();
}

TfrmFileManager::~TfrmFileManager() = default;

// Builds the widget tree and its signal connections. Translation is not active yet, so captions
// here are the untranslated defaults that MLang replaces in FormCreate.
void TfrmFileManager::CreateControls() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(4);

    bsPnlTop = new QFrame(this);
    bsPnlTop->setObjectName(QStringLiteral("bsPnlTop"));
    auto* top = new QHBoxLayout(bsPnlTop);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(2);
    cbbDir = new QComboBox(bsPnlTop);
    cbbDir->setObjectName(QStringLiteral("cbbDir"));
    cbbDir->setEditable(true);
    cbbDir->setInsertPolicy(QComboBox::NoInsert);
    // Enter means the typed folder, never a completion of it.
    cbbDir->setCompleter(nullptr);
    // The box is sized from 20 characters rather than from its longest folder, so long paths do
    // not widen the window.
    cbbDir->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbbDir->setMinimumContentsLength(20);
    const QStyle* st = style();
    bsbtnBrowsing =
        addButton(bsPnlTop, "bsbtnBrowsing", QStringLiteral("Select New Output Directory"), QIcon(),
                  QStringLiteral("..."));
    btnOpen = addButton(
        bsPnlTop, "btnOpen", QStringLiteral("Open Folder"),
        QIcon::fromTheme(QStringLiteral("folder-open"), st->standardIcon(QStyle::SP_DirOpenIcon)));
    btnRefresh = addButton(bsPnlTop, "btnRefresh", QStringLiteral("Refresh"),
                           QIcon::fromTheme(QStringLiteral("view-refresh"),
                                            st->standardIcon(QStyle::SP_BrowserReload)));
    btnInfo = addButton(bsPnlTop, "btnInfo", QStringLiteral("More About the File"),
                        QIcon::fromTheme(QStringLiteral("dialog-information"),
                                         st->standardIcon(QStyle::SP_FileDialogInfoView)));
    // Checked from the start because the panel starts visible; btnInfoClick keeps the check in
    // step with the panel.
    btnInfo->setCheckable(true);
    btnInfo->setChecked(true);
    // Stretch 1 gives all spare width on the top row to the folder box.
    top->addWidget(cbbDir, 1);
    for (QToolButton* b : {bsbtnBrowsing, btnOpen, btnRefresh, btnInfo})
        top->addWidget(b);
    column->addWidget(bsPnlTop);

    bsPnlMain = new QFrame(this);
    bsPnlMain->setObjectName(QStringLiteral("bsPnlMain"));
    auto* body = new QHBoxLayout(bsPnlMain);
    body->setContentsMargins(0, 0, 0, 0);
    bsSplitter = new QSplitter(Qt::Horizontal, bsPnlMain);
    bsSplitter->setObjectName(QStringLiteral("bsSplitter"));
    bsSplitter->setHandleWidth(kSplitterWidth);
    // Neither pane can be dragged down to nothing, so the panel is hidden only through btnInfo.
    bsSplitter->setChildrenCollapsible(false);
    body->addWidget(bsSplitter);
    column->addWidget(bsPnlMain, 1);

    bsPcFiles = new QTabWidget(bsSplitter);
    bsPcFiles->setObjectName(QStringLiteral("bsPcFiles"));
    bsPcFiles->setDocumentMode(true);
    bsTspVideo = new QWidget(bsPcFiles);
    bsTspVideo->setObjectName(QStringLiteral("bsTspVideo"));
    bsTspImage = new QWidget(bsPcFiles);
    bsTspImage->setObjectName(QStringLiteral("bsTspImage"));
    bsPcFiles->addTab(bsTspVideo, QStringLiteral("&Video Files"));
    bsPcFiles->addTab(bsTspImage, QStringLiteral("&Capture Images"));
    vstVideo = CreateList(bsTspVideo, "vstVideo", m_videoModel);
    vstImage = CreateList(bsTspImage, "vstImage", m_imageModel);
    // Switching tabs only changes the Play/View caption; the panel keeps the last file until a new
    // selection arrives.
    connect(bsPcFiles, &QTabWidget::currentChanged, this, [this] { bsPcFilesChange(); });

    bsPnlInfo = new QFrame(bsSplitter);
    bsPnlInfo->setObjectName(QStringLiteral("bsPnlInfo"));
    bsPnlInfo->setFrameShape(QFrame::StyledPanel);
    bsPnlInfo->setMinimumWidth(kThumbnailSize.width() + 8);
    auto* grid = new QGridLayout(bsPnlInfo);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(3);
    // Holds references to the member pointers, so the loop below assigns the members themselves.
    struct Row {
        QLabel*& label;
        QLineEdit*& field;
        const char* labelName;
        const char* fieldName;
        const char* caption;
    };
    const Row rows[] = {
        {lblLocation, edtLocation, "lblLocation", "edtLocation", "Location:"},
        {lblSize, edtSize, "lblSize", "edtSize", "Size:"},
        {lblCreated, edtCreated, "lblCreated", "edtCreated", "Created:"},
        {lblDuration, edtDuration, "lblDuration", "edtDuration", "Duration:"},
        {lblVideo, edtVideo, "lblVideo", "edtVideo", "Video:"},
        {lblAudio, edtAudio, "lblAudio", "edtAudio", "Audio:"},
    };
    int line = 0;
    for (const Row& r : rows) {
        r.label = new QLabel(QLatin1String(r.caption), bsPnlInfo);
        r.label->setObjectName(QLatin1String(r.labelName));
        // Every field starts as "N/A", read-only and without a frame, which is the look ResetInfo
        // returns to.
        r.field = new QLineEdit(kNA, bsPnlInfo);
        r.field->setObjectName(QLatin1String(r.fieldName));
        r.field->setReadOnly(true);
        r.field->setFrame(false);
        grid->addWidget(r.label, line, 0);
        grid->addWidget(r.field, line, 1);
        ++line;
    }
    bsPnlImage = new QFrame(bsPnlInfo);
    bsPnlImage->setObjectName(QStringLiteral("bsPnlImage"));
    auto* imageBox = new QVBoxLayout(bsPnlImage);
    imageBox->setContentsMargins(0, 4, 0, 0);
    imgThumbnail = new QLabel(bsPnlImage);
    imgThumbnail->setObjectName(QStringLiteral("imgThumbnail"));
    imgThumbnail->setFixedSize(kThumbnailSize);
    imgThumbnail->setAlignment(Qt::AlignCenter);
    imgThumbnail->setPixmap(drawEmptyThumbnail(kThumbnailSize));
    imageBox->addWidget(imgThumbnail, 0, Qt::AlignHCenter | Qt::AlignTop);
    // The picture spans both columns under the six rows (line is 6 here), and the stretch on row 7
    // keeps everything pressed to the top.
    grid->addWidget(bsPnlImage, line, 0, 1, 2);
    grid->setRowStretch(line + 1, 1);
    grid->setColumnStretch(1, 1);

    bsSplitter->addWidget(bsPcFiles);
    bsSplitter->addWidget(bsPnlInfo);
    // When the window grows, only the lists widen; the panel keeps its width.
    bsSplitter->setStretchFactor(0, 1);
    bsSplitter->setStretchFactor(1, 0);

    connect(bsbtnBrowsing, &QToolButton::clicked, this, [this] { bsbtnBrowsingClick(); });
    connect(btnOpen, &QToolButton::clicked, this, [this] { btnOpenClick(); });
    connect(btnRefresh, &QToolButton::clicked, this, [this] { btnRefreshClick(); });
    connect(btnInfo, &QToolButton::clicked, this, [this] { btnInfoClick(); });
    // activated comes only from the user picking an item, even the current one, and not from
    // setCurrentIndex, so FillFolderList does not start it again.
    connect(cbbDir, &QComboBox::activated, this, [this](int index) { cbbDirChange(index); });
    // A typed folder is accepted with Enter; the entry is never added to the list here, only
    // through SetOutputFolder.
    connect(cbbDir->lineEdit(), &QLineEdit::returnPressed, this, [this] { cbbDirKeyUp(); });

    resize(594, 426);
    // 594 - 263 - 4 - 8 = 319 pixels for the lists.
    bsSplitter->setSizes({594 - kInfoPanelWidth - kSplitterWidth - 8, kInfoPanelWidth});
}

// Makes one list on a tab page. Both lists share the same handlers, which are told which list
// called.
QTreeView* TfrmFileManager::CreateList(QWidget* page, const char* name, TFileListModel* model) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* list = new TFileTreeView(page);
    list->setObjectName(QLatin1String(name));
    list->setModel(model);
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    // One height for every row: the view never asks each row for its size,
    // so a long list shows at once.
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Names are edited only through edit() in mniRenameClick, never by clicking or typing on a
    // row.
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    list->setIconSize(QSize(16, 16));
    QHeaderView* header = list->header();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    header->resizeSection(0, 180);
    header->resizeSection(1, 120);
    // The arrow is taken from the model's sort rather than set by the view, so the two agree.
    header->setSortIndicator(model->SortColumn(), model->SortOrder());
    layout->addWidget(list);

    // Lets eventFilter see the Enter key on the list.
    list->installEventFilter(this);
    connect(list, &QTreeView::customContextMenuRequested, this,
            [this, list](const QPoint& pos) { vstFileContextPopup(list, pos); });
    connect(list, &QTreeView::doubleClicked, this, [this] { mniPlayClick(); });
    // A click and the selection change it causes both arrive here; vstFileSelectionChange drops
    // the second one while its request is pending.
    connect(list, &QTreeView::clicked, this, [this, list] { vstFileSelectionChange(list); });
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this, list] { vstFileSelectionChange(list); });
    connect(header, &QHeaderView::sectionClicked, this,
            [this, list](int column) { vstFileHeaderClick(list, column); });
    // After the editor has closed, so that a message never interrupts it.
    connect(model, &TFileListModel::RenameRequested, this, &TfrmFileManager::vstFileNewText,
            Qt::QueuedConnection);
    return list;
}

// Builds the one context menu shared by both lists; bsPopFilePopup enables its items each time
// before it opens.
void TfrmFileManager::CreateMenu() {
    bsPopFile = new QMenu(this);
    bsPopFile->setObjectName(QStringLiteral("bsPopFile"));
    mniPlay = addItem(bsPopFile, "mniPlay", QStringLiteral("&Play"));
    bsPopFile->addSeparator()->setObjectName(QStringLiteral("mniN1"));
    mniRename = addItem(bsPopFile, "mniRename", QStringLiteral("&Rename"));
    mniDelete = addItem(bsPopFile, "mniDelete", QStringLiteral("&Delete"));
    mniFindTarget = addItem(bsPopFile, "mniFindTarget", QStringLiteral("Find Target ..."));
    bsPopFile->addSeparator()->setObjectName(QStringLiteral("mniN2"));
    mniRefresh = addItem(bsPopFile, "mniRefresh", QStringLiteral("&Refresh"));
    connect(mniPlay, &QAction::triggered, this, [this] { mniPlayClick(); });
    connect(mniRename, &QAction::triggered, this, [this] { mniRenameClick(); });
    connect(mniDelete, &QAction::triggered, this, [this] { mniDeleteClick(); });
    connect(mniFindTarget, &QAction::triggered, this, [this] { mniFindTargetClick(); });
    connect(mniRefresh, &QAction::triggered, this, [this] { mniRefreshClick(); });
}

// The order matters. Text needs an active MLang before the captions are set, the empty thumbnail
// is taken from the label after CreateControls painted it, and bsPcFilesChange sets the translated
// Play caption last.
void TfrmFileManager::FormCreate() {
    MLang = new TMLang(this, QStringLiteral("TfrmFileManager"));
    MLang->setObjectName(QStringLiteral("MLang"));
    MLang->SetIgnoreEmptyString(true);
    MLang->SetStringProperties(
        {QStringLiteral("Caption"), QStringLiteral("Title"), QStringLiteral("Hint")});
    MLang->SetStringsProperties(
        {QStringLiteral("Tabs"), QStringLiteral("Items"), QStringLiteral("Lines")});
    MLang->SetIgnoreControls({QStringLiteral("bsPnlImage")});
    MLang->SetIncludeListViewHead(true);
    MLang->SetStrList({
        QStringLiteral("strNoDir=Output directory error. Please set it again."),
        QStringLiteral("strPlay=&Play"),
        QStringLiteral("strView=&View"),
        QStringLiteral("strRecordDate=Date Created"),
        QStringLiteral("strDurationt=Duration"),
        QStringLiteral("strFiles=Files"),
        QStringLiteral("strCaptureDate=Date Captured"),
        QStringLiteral("strBadName=\"%1\" cannot be the name of a file."),
        QStringLiteral("strNameTaken=There is already a file named \"%1\"."),
        QStringLiteral("strNotRenamed=\"%1\" could not be renamed."),
        QStringLiteral("strConfirmDelete=Move the selected files to the trash?"),
        QStringLiteral("strNotDeleted=These files could not be moved to the trash:"),
    });
    MLang->Activate();

    // Kept in a QPointer, so once the object is deleted ShowFileInfo no longer waits on it.
    m_deleteTemp = TDeleteTemp::Start(this);
    m_icons.Clear();
    m_videoModel->SetColumnCaptions(
        {Text(QStringLiteral("strFiles")), Text(QStringLiteral("strRecordDate"))});
    m_imageModel->SetColumnCaptions(
        {Text(QStringLiteral("strFiles")), Text(QStringLiteral("strCaptureDate"))});
    RefreshList();
    FillFolderList();
    FEmptyThumbnail = imgThumbnail->pixmap();
    bsPcFilesChange();
}

// Until FormCreate has made MLang, the key itself is returned.
QString TfrmFileManager::Text(const QString& key) const {
    return MLang ? MLang->GetString(key, true, QString()) : key;
}

// Without a settings store there is nothing to list, and the lists keep their rows.
void TfrmFileManager::RefreshList() {
    if (m_setting)
        ListFiles(m_setting->GetOutputFolder());
}

// An empty folder name leaves both lists unchanged. After new rows are set, the header arrows are
// read back from the models so they match their sort.
void TfrmFileManager::ListFiles(const QString& folder) {
    if (folder.isEmpty())
        return;
    TFolderListing listing = ListFolder(folder);
    m_videoModel->SetRows(std::move(listing.Videos));
    m_imageModel->SetRows(std::move(listing.Images));
    for (QTreeView* list : {vstVideo, vstImage})
        list->header()->setSortIndicator(ModelOf(list)->SortColumn(), ModelOf(list)->SortOrder());
}

// When the history is empty, the current output folder is the only entry. The tooltip shows the
// full path, which the narrow box may cut off.
void TfrmFileManager::FillFolderList() {
    if (!m_setting)
        return;
    const QString current = m_setting->GetOutputFolder();
    QStringList folders = m_setting->OutputFolders;
    if (folders.isEmpty())
        folders << current;
    cbbDir->clear();
    cbbDir->addItems(folders);
    cbbDir->setCurrentIndex(0);
    cbbDir->setToolTip(cbbDir->currentText());
}

// The name is trimmed and cleaned, so "  /a/b/../c/ " becomes "/a/c". A blank name becomes empty
// and fails the absolute-path test, and AddOutputFolder decides the rest.
bool TfrmFileManager::SetOutputFolder(const QString& folder) {
    // A relative folder would depend on where the program was started.
    const QString clean =
        folder.trimmed().isEmpty() ? QString() : QDir::cleanPath(folder.trimmed());
    if (m_setting && QDir::isAbsolutePath(clean) && m_setting->AddOutputFolder(clean)) {
        FillFolderList();
        RefreshList();
        return true;
    }
    // The answer of the box is ignored, so Ok and Cancel do the same thing. Refilling the list
    // afterwards replaces the rejected text with entry 0.
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"),
                    Text(QStringLiteral("strNoDir")), QMessageBox::Ok | QMessageBox::Cancel, this);
    box.exec();
    FillFolderList();
    return false;
}

// A negative index is ignored.
void TfrmFileManager::cbbDirChange(int index) {
    if (index >= 0)
        SetOutputFolder(cbbDir->itemText(index));
}

void TfrmFileManager::cbbDirKeyUp() {
    SetOutputFolder(cbbDir->currentText());
}

// A cancelled dialog returns an empty name and changes nothing.
void TfrmFileManager::bsbtnBrowsingClick() {
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Select folder"),
                                                             cbbDir->currentText());
    if (!folder.isEmpty())
        SetOutputFolder(folder);
}

// Opens whatever the box shows, which may be typed text not yet accepted as the output folder.
void TfrmFileManager::btnOpenClick() {
    OpenURL(cbbDir->currentText());
}

void TfrmFileManager::btnRefreshClick() {
    RefreshList();
}

void TfrmFileManager::mniRefreshClick() {
    RefreshList();
}

// Goes by the panel's real visibility, not the button state. On showing, the panel is filled again
// because selection changes are ignored while it is hidden.
void TfrmFileManager::btnInfoClick() {
    const bool shown = !bsPnlInfo->isVisible();
    bsPnlInfo->setVisible(shown);
    btnInfo->setChecked(shown);
    if (shown)
        vstFileSelectionChange(ActiveList());
}

void TfrmFileManager::bsPcFilesChange() {
    mniPlay->setText(bsPcFiles->currentWidget() == bsTspImage ? Text(QStringLiteral("strView"))
                                                              : Text(QStringLiteral("strPlay")));
}

QTreeView* TfrmFileManager::ActiveList() const {
    return bsPcFiles->currentWidget() == bsTspImage ? vstImage : vstVideo;
}

// Any list other than vstImage counts as the video list.
TFileListModel* TfrmFileManager::ModelOf(QTreeView* list) const {
    return list == vstImage ? m_imageModel : m_videoModel;
}

// selectedRows follows the order of selecting, so rows are sorted by model row. Selecting row 5
// and then row 2 gives [2, 5], and the first path is row 2's.
QStringList TfrmFileManager::SelectedPaths(QTreeView* list) const {
    QList<int> rows;
    for (const QModelIndex& index : list->selectionModel()->selectedRows())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    QStringList paths;
    for (int row : rows)
        paths << ModelOf(list)->Row(row).Path;
    return paths;
}

// A click on empty space leaves only Refresh enabled.
void TfrmFileManager::vstFileContextPopup(QTreeView* list, const QPoint& pos) {
    bsPopFilePopup(list->indexAt(pos).isValid());
    bsPopFile->popup(list->viewport()->mapToGlobal(pos));
}

// Play, Rename and Find Target need exactly one selected row; Delete takes any number. The count
// comes from the current tab's selection, not from the row under the mouse.
void TfrmFileManager::bsPopFilePopup(bool onRow) {
    bsPcFilesChange();
    for (QAction* a : {mniPlay, mniRename, mniDelete, mniFindTarget})
        a->setEnabled(false);
    if (!onRow)
        return;
    const bool one = ActiveList()->selectionModel()->selectedRows().size() == 1;
    mniPlay->setEnabled(one);
    mniRename->setEnabled(one);
    mniFindTarget->setEnabled(one);
    mniDelete->setEnabled(true);
}

void TfrmFileManager::mniPlayClick() {
    const QStringList paths = SelectedPaths(ActiveList());
    if (!paths.isEmpty())
        OpenURL(paths.first());
}

void TfrmFileManager::mniFindTargetClick() {
    const QStringList paths = SelectedPaths(ActiveList());
    if (!paths.isEmpty())
        ShowInExplorer(paths.first());
}

// The first path is mapped back to its row before the editor opens on the name column. The model
// reports the new name through RenameRequested.
void TfrmFileManager::mniRenameClick() {
    QTreeView* list = ActiveList();
    const QStringList paths = SelectedPaths(list);
    if (paths.isEmpty())
        return;
    const int row = ModelOf(list)->RowOf(paths.first());
    const QModelIndex index = ModelOf(list)->index(row, 0);
    list->setCurrentIndex(index);
    list->edit(index);
}

// Runs queued after the editor closes. The row is looked up again because a refresh may have moved
// it; a path that is no longer listed is dropped without a message.
void TfrmFileManager::vstFileNewText(const QString& path, const QString& newName) {
    auto* model = qobject_cast<TFileListModel*>(sender());
    if (!model)
        return;
    const int row = model->RowOf(path);
    if (row < 0)
        return;
    const QFileInfo old(path);
    const QString folder = old.absolutePath();
    QString problem;
    switch (CheckNewFileName(folder, old.fileName(), newName)) {
    case TRenameCheck::Unchanged:
        return;
    case TRenameCheck::BadName:
        problem = Text(QStringLiteral("strBadName")).arg(newName);
        break;
    case TRenameCheck::Exists:
        problem = Text(QStringLiteral("strNameTaken")).arg(newName);
        break;
    case TRenameCheck::Ok: {
        const QString target = JoinPath(folder, newName);
        // QFile::rename never replaces an existing file.
        if (QFile::rename(path, target)) {
            // The row takes the new name and path in place, without a new listing of the folder.
            model->SetRowName(row, newName, target);
            return;
        }
        problem = Text(QStringLiteral("strNotRenamed")).arg(old.fileName());
        break;
    }
    }
    QMessageBox::warning(this, QStringLiteral("Error"), problem);
}

// The question defaults to No. Each file is tried on its own, failures are collected by file name,
// and the list is read again either way so that moved files disappear.
void TfrmFileManager::mniDeleteClick() {
    const QStringList paths = SelectedPaths(ActiveList());
    if (paths.isEmpty())
        return;
    if (QMessageBox::question(this, windowTitle(), Text(QStringLiteral("strConfirmDelete")),
                              QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No) != QMessageBox::Yes)
        return;
    QStringList failed;
    for (const QString& path : paths)
        if (!moveToTrash(path))
            failed << QFileInfo(path).fileName();
    RefreshList();
    if (!failed.isEmpty())
        QMessageBox::critical(this, QStringLiteral("Error"),
                              Text(QStringLiteral("strNotDeleted")) + u'\n' + failed.join(u'\n'));
}

// Ignored while the panel is hidden or for the list on the other tab. An empty selection leaves
// the panel showing the previous file.
void TfrmFileManager::vstFileSelectionChange(QTreeView* list) {
    if (!bsPnlInfo->isVisible() || list != ActiveList())
        return;
    const QStringList paths = SelectedPaths(list);
    if (paths.isEmpty())
        return;
    // A click that selects a row also changes the selection: one converter
    // run is enough.
    if (paths.first() == m_infoPath && m_request && m_request->Pending() > 0)
        return;
    ShowFileInfo(paths.first());
}

// The model sorts again, and the arrow follows its new column and order.
void TfrmFileManager::vstFileHeaderClick(QTreeView* list, int column) {
    TFileListModel* model = ModelOf(list);
    model->HeaderClick(column);
    list->header()->setSortIndicator(model->SortColumn(), model->SortOrder());
}

// Gives the thumbnail size to the info request.
QString TfrmFileManager::ThumbnailSizeText() const {
    if (!imgThumbnail)
        return QStringLiteral("254x204");
    return QStringLiteral("%1x%2").arg(imgThumbnail->width()).arg(imgThumbnail->height());
}

// Restores the start-up look: all six fields "N/A" with no tooltip, and the empty picture.
void TfrmFileManager::ResetInfo() {
    for (QLineEdit* field : {edtLocation, edtSize, edtCreated, edtDuration, edtVideo, edtAudio}) {
        field->setText(kNA);
        field->setToolTip(QString());
    }
    imgThumbnail->setPixmap(FEmptyThumbnail);
}

// Duration, Video and Audio rows are hidden for kind-1 files and shown for kind-2 files.
void TfrmFileManager::ShowStreamRows(bool shown) {
    for (QWidget* w : {static_cast<QWidget*>(lblDuration), static_cast<QWidget*>(edtDuration),
                       static_cast<QWidget*>(lblVideo), static_cast<QWidget*>(edtVideo),
                       static_cast<QWidget*>(lblAudio), static_cast<QWidget*>(edtAudio)})
        w->setVisible(shown);
}

// A picture that does not load leaves the current pixmap, which after ResetInfo is the empty one.
void TfrmFileManager::ShowThumbnail(const QString& picture) {
    const QPixmap pm = loadFitted(picture, imgThumbnail->size());
    if (!pm.isNull())
        imgThumbnail->setPixmap(pm);
}

namespace {
// The cursor goes to 0 so a long path shows its start, and the tooltip carries the full text.
void setField(QLineEdit* field, const QString& text) {
    field->setText(text);
    field->setCursorPosition(0);
    field->setToolTip(text);
}
} // namespace

// A path that is not a file leaves the panel as it was. m_infoPath is set before any request
// starts, so the answer can be matched to it.
void TfrmFileManager::ShowFileInfo(const QString& path) {
    if (!QFileInfo(path).isFile())
        return;
    // The caches may still be being emptied from the start.
    if (m_deleteTemp)
        m_deleteTemp->wait();
    ResetInfo();
    m_infoPath = path;
    switch (GetFileKind(path)) {
    case 1:
        ShowStreamRows(false);
        setField(edtLocation, path);
        edtSize->setText(FormatFileSize(GetFileSize(path)));
        edtCreated->setText(DateTimeText(GetFileDateTime(path)));
        ShowThumbnail(path);
        break;
    case 2: {
        ShowStreamRows(true);
        // Owned by this window and deleted once it finishes. m_request, a QPointer, becomes null
        // then, which lets vstFileSelectionChange know no run is pending.
        auto* request = new TGetMediaInfo(this);
        request->ThumbSize = ThumbnailSizeText();
        request->Tag = path;
        request->OnInfo = [this](TGetMediaInfo*, const TMediaInfo& info, const QVariant& tag) {
            MediaInfoReady(info, tag);
        };
        connect(request, &TGetMediaInfo::Finished, request, &QObject::deleteLater);
        m_request = request;
        request->GetInfo(path);
        break;
    }
    // Other kinds keep the reset panel, and the stream rows keep their last visibility.
    default:
        break;
    }
}

// Tag holds the path the request was made for.
void TfrmFileManager::MediaInfoReady(const TMediaInfo& info, const QVariant& tag) {
    // The user may have moved on to another file meanwhile.
    if (tag.toString() != m_infoPath)
        return;
    // Facts a hand-edited or broken cache lacks stay "N/A".
    const auto known = [](const QString& text) { return text.isEmpty() ? kNA : text; };
    setField(edtLocation, known(info.MediaFileName));
    if (QFileInfo(info.ThumbnailFileName).isFile())
        ShowThumbnail(info.ThumbnailFileName);
    // A negative size and a zero or negative date count as unknown.
    edtSize->setText(info.Size < 0 ? kNA : FormatFileSize(info.Size));
    edtCreated->setText(info.CreateDateTime <= 0 ? kNA : DateTimeText(info.CreateDateTime));
    setField(edtDuration, known(info.Duration));
    setField(edtVideo, known(info.VideoInfo));
    setField(edtAudio, known(info.AudioInfo));
}

// Spontaneous shows come from the window system, such as restoring from minimized, and do nothing
// here. The first shown placement centres the window on its parent when the parent is visible,
// otherwise on its screen's free area.
void TfrmFileManager::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    if (!m_placed) {
        m_placed = true;
        QRect frame(QPoint(), size());
        const QWidget* owner = parentWidget();
        if (owner && owner->isVisible())
            frame.moveCenter(owner->frameGeometry().center());
        else if (const QScreen* screen = this->screen())
            frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    if (OnShown)
        OnShown(true);
}

// As with showing, only hides made by the program are reported through OnShown.
void TfrmFileManager::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous() && OnShown)
        OnShown(false);
}

// Enter or Return on a list that is not editing plays or views the first selected file and is
// consumed; every other event goes on to the default handling.
bool TfrmFileManager::eventFilter(QObject* watched, QEvent* event) {
    // The Enter that ends editing a name comes on to the list as well.
    if (event->type() == QEvent::KeyPress && (watched == vstVideo || watched == vstImage)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !static_cast<TFileTreeView*>(watched)->Editing()) {
            mniPlayClick();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
