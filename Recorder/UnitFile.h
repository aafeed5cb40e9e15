#pragma once
// The file manager: what the output folder holds, recordings and captured
// images on two tabs, with play, rename, delete to the trash and find in the
// desktop's file manager, the output-folder history, and an information panel
// with media facts and a thumbnail. Created hidden by the main window and
// kept for the whole run.

#include "FileListModel.h"
#include "GetMediaInfo.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QTabWidget;
class QToolButton;
class QTreeView;
class TDeleteTemp;
class TMLang;
class TSetting;

class TfrmFileManager : public QWidget {
    Q_OBJECT
public:
    // setting: the main window's settings store (output folder and history).
    explicit TfrmFileManager(TSetting* setting, QWidget* parent = nullptr);
    ~TfrmFileManager() override;

    // Lists the output folder again.
    void RefreshList();
    // Both lists from the folder, sorted on their dates, newest first.
    void ListFiles(const QString& folder);
    // The output-folder history into the folder list, entry 0 chosen.
    void FillFolderList();
    // Makes the folder the output folder; false (after telling the user)
    // when it cannot be used.
    bool SetOutputFolder(const QString& folder);
    // Facts of one file into the information panel.
    void ShowFileInfo(const QString& path);
    // "WxH" of the thumbnail picture.
    QString ThumbnailSizeText() const;

    // Told when the window is shown (true) or hidden (false).
    std::function<void(bool shown)> OnShown;

    TFileListModel* VideoList() const { return m_videoModel; }
    TFileListModel* ImageList() const { return m_imageModel; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class tst_FileManager;

    void CreateControls();
    void CreateMenu();
    QTreeView* CreateList(QWidget* page, const char* name, TFileListModel* model);
    void FormCreate();

    void cbbDirChange(int index);
    void cbbDirKeyUp();
    void bsbtnBrowsingClick();
    void btnOpenClick();
    void btnRefreshClick();
    void btnInfoClick();
    void bsPopFilePopup(bool onRow);
    void bsPcFilesChange();
    void mniPlayClick();
    void mniRenameClick();
    void mniDeleteClick();
    void mniFindTargetClick();
    void mniRefreshClick();

    // Shared by both lists.
    void vstFileContextPopup(QTreeView* list, const QPoint& pos);
    void vstFileNewText(const QString& path, const QString& newName);
    void vstFileSelectionChange(QTreeView* list);
    void vstFileHeaderClick(QTreeView* list, int column);

    void MediaInfoReady(const TMediaInfo& info, const QVariant& tag);
    void ResetInfo();
    void ShowStreamRows(bool shown);
    void ShowThumbnail(const QString& picture);

    QTreeView* ActiveList() const;
    TFileListModel* ModelOf(QTreeView* list) const;
    // Paths of the selected rows in list order; the first is "the first
    // selected row".
    QStringList SelectedPaths(QTreeView* list) const;
    QString Text(const QString& key) const;

    TSetting* m_setting = nullptr;
    TFileIconList m_icons;
    TFileListModel* m_videoModel = nullptr;
    TFileListModel* m_imageModel = nullptr;
    QPointer<TDeleteTemp> m_deleteTemp;
    QString m_infoPath;                // the file the panel is about
    QPointer<TGetMediaInfo> m_request; // the panel's latest request
    QPixmap FEmptyThumbnail;
    bool m_placed = false;

    // Designed controls.
    TMLang* MLang = nullptr;
    QFrame* bsPnlTop = nullptr;
    QComboBox* cbbDir = nullptr;
    QToolButton* bsbtnBrowsing = nullptr;
    QToolButton* btnOpen = nullptr;
    QToolButton* btnRefresh = nullptr;
    QToolButton* btnInfo = nullptr;
    QFrame* bsPnlMain = nullptr;
    QSplitter* bsSplitter = nullptr;
    QTabWidget* bsPcFiles = nullptr;
    QWidget* bsTspVideo = nullptr;
    QWidget* bsTspImage = nullptr;
    QTreeView* vstVideo = nullptr;
    QTreeView* vstImage = nullptr;
    QFrame* bsPnlInfo = nullptr;
    QLabel* lblLocation = nullptr;
    QLabel* lblSize = nullptr;
    QLabel* lblCreated = nullptr;
    QLabel* lblDuration = nullptr;
    QLabel* lblVideo = nullptr;
    QLabel* lblAudio = nullptr;
    QLineEdit* edtLocation = nullptr;
    QLineEdit* edtSize = nullptr;
    QLineEdit* edtCreated = nullptr;
    QLineEdit* edtDuration = nullptr;
    QLineEdit* edtVideo = nullptr;
    QLineEdit* edtAudio = nullptr;
    QFrame* bsPnlImage = nullptr;
    QLabel* imgThumbnail = nullptr;
    QMenu* bsPopFile = nullptr;
    QAction* mniPlay = nullptr;
    QAction* mniRename = nullptr;
    QAction* mniDelete = nullptr;
    QAction* mniFindTarget = nullptr;
    QAction* mniRefresh = nullptr;
};
