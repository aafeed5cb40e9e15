#pragma once
// The rows of the file manager's two lists and the listing of a folder into
// them, apart from any window: recordings and pictures, their dates, their
// sort orders, and icons fetched for a row only when it is first shown.

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

struct TFileNodeData {
    QString Name;
    QString Path;
    QString Info;       // no column shows it
    double Date = 0;    // last-write time in days; re-read when 0
    int IconIndex = -1; // in the icon list; -1 until fetched, or when there is none
    bool IconTried = false;
};

// Folder + "/" (unless it ends in one) + name.
QString JoinPath(const QString& folder, const QString& name);

// The ordinary files of a folder (no folders, hidden or special files), each
// in the list GetFileKind gives it: pictures apart from everything else;
// files without an extension are left out. Unsorted.
struct TFolderListing {
    std::vector<TFileNodeData> Videos;
    std::vector<TFileNodeData> Images;
};
TFolderListing ListFolder(const QString& folder);

// Icons by file type from the desktop's theme, each type looked up once.
class TFileIconList {
public:
    // The index of the icon for the file's type; -1 when there is none.
    int IconIndexOf(const QString& path);
    QIcon Icon(int index) const { return m_icons.value(index); }
    int Count() const { return int(m_icons.size()); }
    void Clear();

private:
    QList<QIcon> m_icons;
    QHash<QString, int> m_byType;
};

class TFileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TFileListModel(TFileIconList& icons, QObject* parent = nullptr);

    void SetColumnCaptions(const QStringList& captions);
    // Replaces the rows and sorts them as the list is sorted.
    void SetRows(std::vector<TFileNodeData> rows);
    void Clear() { SetRows({}); }
    const TFileNodeData& Row(int row) const { return m_rows[size_t(row)]; }
    // -1 when no row has that path.
    int RowOf(const QString& path) const;
    // After a rename on disk.
    void SetRowName(int row, const QString& name, const QString& path);

    int SortColumn() const { return m_sortColumn; }
    Qt::SortOrder SortOrder() const { return m_sortOrder; }
    // Column 0 by name without regard to case, column 1 by date; equal keys
    // keep their order.
    void sort(int column, Qt::SortOrder order) override;
    // Left click on a header: the sort column flips its direction, another
    // column becomes the sort column, ascending.
    void HeaderClick(int column);
    // Icons fetched so far (they are fetched when a row is shown).
    int IconsFetched() const { return m_iconsFetched; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // In-place editing of a name ended with this text; the file is renamed
    // by whoever listens, not by the model.
    void RenameRequested(const QString& path, const QString& newName);

private:
    TFileIconList& m_icons;
    // Dates and icons are filled in lazily when a row is shown.
    mutable std::vector<TFileNodeData> m_rows;
    mutable int m_iconsFetched = 0;
    QStringList m_captions;
    int m_sortColumn = 1;
    Qt::SortOrder m_sortOrder = Qt::DescendingOrder;
};

// Whether a row may be renamed to newName in its folder. A name is one
// component: no separator, not "." or "..", and it must not be taken.
enum class TRenameCheck { Ok, Unchanged, BadName, Exists };
TRenameCheck CheckNewFileName(const QString& folder, const QString& oldName,
                              const QString& newName);
