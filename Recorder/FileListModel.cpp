/*
 * Lists a folder's files as picture rows and other rows, and serves those rows to a two-column Qt
 * table with names in column 0 and last-write dates in column 1. TFileListModel owns the rows and
 * sorts them while keeping persistent indexes on the same files. It fills in dates and icons only
 * when a view asks for them, through a shared TFileIconList that caches one icon per MIME type.
 * Editing a name never changes a row: setData only emits RenameRequested, and SetRowName records a
 * rename once it has been done on disk.
 */
#include "FileListModel.h"

#include "GFunctions.h"
#include "GetMediaInfo.h"

#include <QDirIterator>
#include <QFileIconProvider>
#include <QMimeDatabase>
#include <QSize>

#include <algorithm>

QString JoinPath(const QString& folder, const QString& name) {
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

TFolderListing ListFolder(const QString& folder) {
    TFolderListing out;
    // An empty folder name gives two empty lists without touching the disk.
    if (folder.isEmpty())
        return out;
    // Without QDir::Hidden and QDir::System: no dot files, no pipes, sockets
    // or devices, no dangling links.
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = info.fileName();
        if (name.isEmpty())
            continue;
        const int kind = GetFileKind(name);
        if (kind == 0)
            continue;
        TFileNodeData row;
        row.Name = name;
        row.Path = JoinPath(folder, name);
        row.Date = DateTimeFromQt(info.lastModified());
        (kind == 1 ? out.Images : out.Videos).push_back(std::move(row));
    }
    return out;
}

namespace {

// Without a desktop Qt's icon theme is hicolor, which has no file-type icons;
// a common theme installed beside it stands in. A desktop's own theme is
// never replaced.
void useAnInstalledThemeWithoutADesktop() {
    // Returns early unless the theme is hicolor and has no generic text icon, so a theme that
    // already has file-type icons is kept. The first of the three names found in any search path
    // wins.
    if (QIcon::themeName() != QLatin1String("hicolor") ||
        !QIcon::fromTheme(QStringLiteral("text-x-generic")).isNull())
        return;
    for (const char* name : {"Adwaita", "breeze", "gnome"})
        for (const QString& folder : QIcon::themeSearchPaths())
            if (QFileInfo::exists(folder + u'/' + QLatin1String(name) +
                                  QStringLiteral("/index.theme"))) {
                QIcon::setThemeName(QLatin1String(name));
                return;
            }
}

} // namespace

int TFileIconList::IconIndexOf(const QString& path) {
    // By name only: reading the files' contents would cost a disk access per row.
    static const QMimeDatabase mimes;
    // The comma expression runs the theme check once, on the first call, before any icon is looked
    // up; the static bool exists only to hold that one-time call.
    static const bool themed = (useAnInstalledThemeWithoutADesktop(), true);
    Q_UNUSED(themed);
    const QMimeType type = mimes.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    // Types already seen, including those with no icon (-1), are answered from the hash, so each
    // type costs one theme lookup until Clear.
    const auto known = m_byType.constFind(type.name());
    if (known != m_byType.constEnd())
        return *known;
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    // Falls back from the type's own icon to its generic icon, and then to the platform's plain
    // file icon.
    if (icon.isNull())
        icon = QFileIconProvider().icon(QFileIconProvider::File);
    int index = -1;
    if (!icon.isNull()) {
        index = int(m_icons.size());
        m_icons.append(icon);
    }
    m_byType.insert(type.name(), index);
    return index;
}

void TFileIconList::Clear() {
    m_icons.clear();
    m_byType.clear();
}

TFileListModel::TFileListModel(TFileIconList& icons, QObject* parent)
    : QAbstractTableModel(parent),
      m_icons(icons), m_captions{QStringLiteral("Files"), QStringLiteral("Date Created")} {}

void TFileListModel::SetColumnCaptions(const QStringList& captions) {
    m_captions = captions;
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

void TFileListModel::SetRows(std::vector<TFileNodeData> rows) {
    beginResetModel();
    m_rows = std::move(rows);
    // The rows are new, so the count of fetched icons starts again; the icon list keeps its cache.
    m_iconsFetched = 0;
    endResetModel();
    // Sorting after the reset keeps the current column and order. A new model starts on column 1,
    // dates, descending.
    sort(m_sortColumn, m_sortOrder);
}

int TFileListModel::RowOf(const QString& path) const {
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].Path == path)
            return int(i);
    return -1;
}

void TFileListModel::SetRowName(int row, const QString& name, const QString& path) {
    if (row < 0 || row >= rowCount())
        return;
    m_rows[size_t(row)].Name = name;
    m_rows[size_t(row)].Path = path;
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void TFileListModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= columnCount())
        return;
    m_sortColumn = column;
    m_sortOrder = order;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The persistent indexes are taken before the rows move, so each one can then be pointed at
    // its row's new place.
    const QModelIndexList before = persistentIndexList();
    std::vector<int> byRank(m_rows.size());
    for (size_t i = 0; i < byRank.size(); ++i)
        byRank[i] = int(i);
    const bool descending = order == Qt::DescendingOrder;
    // Descending order swaps the compared rows instead of reversing the result, so stable_sort
    // keeps equal keys in their listed order both ways.
    std::stable_sort(byRank.begin(), byRank.end(), [&](int a, int b) {
        const TFileNodeData& x = m_rows[size_t(descending ? b : a)];
        const TFileNodeData& y = m_rows[size_t(descending ? a : b)];
        if (column == 0)
            return x.Name.compare(y.Name, Qt::CaseInsensitive) < 0;
        return x.Date < y.Date;
    });
    std::vector<TFileNodeData> sorted;
    sorted.reserve(m_rows.size());
    std::vector<int> newRowOf(m_rows.size());
    for (size_t i = 0; i < byRank.size(); ++i) {
        sorted.push_back(std::move(m_rows[size_t(byRank[i])]));
        // newRowOf maps an old row to its new one: if old row 3 ends up first, newRowOf[3] is 0.
        newRowOf[size_t(byRank[i])] = int(i);
    }
    m_rows = std::move(sorted);
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& i : before)
        after << index(newRowOf[size_t(i.row())], i.column());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TFileListModel::HeaderClick(int column) {
    if (column == m_sortColumn)
        sort(column, m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder);
    else
        sort(column, Qt::AscendingOrder);
}

int TFileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TFileListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant TFileListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    // data is const but writes into the row: m_rows is mutable, so the date and the icon are
    // cached when the row is first shown.
    TFileNodeData& row = m_rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (index.column() == 0)
            return row.Name;
        // A date of 0 means not yet read. GetFileDateTime gives -1 for a missing file, so that
        // value is cached too and not read again.
        if (row.Date == 0)
            row.Date = GetFileDateTime(row.Path);
        return DateTimeText(row.Date);
    case Qt::DecorationRole:
        if (index.column() != 0)
            return {};
        // IconTried makes a row ask the icon list only once, even when the answer is -1;
        // m_iconsFetched counts those first asks.
        if (!row.IconTried) {
            row.IconTried = true;
            row.IconIndex = m_icons.IconIndexOf(row.Path);
            ++m_iconsFetched;
        }
        return row.IconIndex < 0 ? QVariant() : QVariant(m_icons.Icon(row.IconIndex));
    case Qt::SizeHintRole:
        return QSize(0, 20);
    case Qt::ToolTipRole:
        return index.column() == 0 ? QVariant(row.Path) : QVariant();
    default:
        return {};
    }
}

bool TFileListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || index.column() != 0)
        return false;
    const QString text = value.toString();
    const TFileNodeData& row = m_rows[size_t(index.row())];
    if (text.isEmpty() || text == row.Name)
        return false;
    emit RenameRequested(row.Path, text);
    // Always false, so the view keeps the old name; the row changes only through SetRowName.
    return false;
}

QVariant TFileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole)
        return m_captions.value(section);
    if (role == Qt::InitialSortOrderRole)
        return int(Qt::AscendingOrder);
    return {};
}

Qt::ItemFlags TFileListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == 0)
        f |= Qt::ItemIsEditable;
    return f;
}

TRenameCheck CheckNewFileName(const QString& folder, const QString& oldName,
                              const QString& newName) {
    if (newName.isEmpty() || newName == oldName)
        return TRenameCheck::Unchanged;
    // A name with a separator or NUL, or one of the two dot names, is not a single component
    // inside the folder.
    if (newName.contains(u'/') || newName.contains(QChar(0)) || newName == QLatin1String(".") ||
        newName == QLatin1String(".."))
        return TRenameCheck::BadName;
    const QFileInfo target(JoinPath(folder, newName));
    // A dangling link is a name taken too.
    if (target.exists() || target.isSymLink())
        return TRenameCheck::Exists;
    return TRenameCheck::Ok;
}
