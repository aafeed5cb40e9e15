#include "UnitMain.h"

#include "AnnotationRules.h"
#include "DesktopWindows.h"
#include "GFunctions.h"
#include "GlobalHotkeys.h"
#include "HookMessages.h"
#include "HotkeyText.h"
#include "MLang.h"
#include "OptionsRules.h"
#include "QuillmoorVideoCapture_Main.h"
#include "UnitAnnotationOption.h"
#include "UnitDelaySetting.h"
#include "UnitFile.h"
#include "UnitOptions.h"
#include "UnitSelScreen.h"
#include "WMVProfileText.h"
#include "qm_enum_cap.h"
#include "winhook.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

const QString kVersionCaption = QStringLiteral("1.0");
constexpr int kToolPanelHeight = 41;
constexpr int kTimePanelWidth = 88;
constexpr int kHotkeyStart = 1;
constexpr int kHotkeyStop = 2;
constexpr int kHotkeyPause = 3;
constexpr int kHotkeySnap = 4;

// Pictures of the tool buttons, by index: 0 record, 1 pause (record while
// recording), 2 stop, 3 files, 6 options, 7 snapshot.
QIcon drawToolPicture(int index) {
    const int size = 32;
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (index) {
    case 0: {
        QRadialGradient g(QPointF(13, 12), 14);
        g.setColorAt(0, QColor(255, 140, 130));
        g.setColorAt(1, QColor(190, 20, 20));
        p.setBrush(g);
        p.setPen(QPen(QColor(120, 10, 10), 1.2));
        p.drawEllipse(QRectF(5, 5, 22, 22));
        break;
    }
    case 1:
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(200, 30, 30));
        p.drawRoundedRect(QRectF(8, 6, 6, 20), 1.5, 1.5);
        p.drawRoundedRect(QRectF(18, 6, 6, 20), 1.5, 1.5);
        break;
    case 2: {
        QLinearGradient g(0, 6, 0, 26);
        g.setColorAt(0, QColor(110, 130, 160));
        g.setColorAt(1, QColor(40, 55, 80));
        p.setBrush(g);
        p.setPen(QPen(QColor(30, 40, 60), 1.2));
        p.drawRoundedRect(QRectF(7, 7, 18, 18), 2.5, 2.5);
        break;
    }
    case 3: {
        p.setPen(QPen(QColor(150, 110, 20), 1.2));
        p.setBrush(QColor(240, 200, 90));
        QPainterPath folder;
        folder.moveTo(4, 9);
        folder.lineTo(12, 9);
        folder.lineTo(14, 12);
        folder.lineTo(28, 12);
        folder.lineTo(28, 26);
        folder.lineTo(4, 26);
        folder.closeSubpath();
        p.drawPath(folder);
        break;
    }
    case 6: {
        p.setPen(QPen(QColor(60, 70, 90), 1.2));
        p.setBrush(QColor(150, 160, 180));
        p.translate(16, 16);
        for (int i = 0; i < 8; ++i) {
            p.drawRect(QRectF(-2.5, -13, 5, 6));
            p.rotate(45);
        }
        p.drawEllipse(QPointF(0, 0), 9, 9);
        p.setBrush(QColor(235, 238, 244));
        p.drawEllipse(QPointF(0, 0), 4, 4);
        break;
    }
    case 7:
        p.setPen(QPen(QColor(40, 45, 55), 1.2));
        p.setBrush(QColor(90, 100, 115));
        p.drawRoundedRect(QRectF(3, 9, 26, 17), 3, 3);
        p.drawRect(QRectF(11, 6, 10, 4));
        p.setBrush(QColor(170, 210, 250));
        p.drawEllipse(QPointF(16, 17.5), 5.5, 5.5);
        break;
    default:
        return QIcon();
    }
    p.end();
    return QIcon(pm);
}

// The picture shown in the screen panel while nothing is captured.
QPixmap drawScreenPicture() {
    QPixmap pm(288, 200);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bg(0, 0, 0, 200);
    bg.setColorAt(0, QColor(38, 52, 74));
    bg.setColorAt(1, QColor(14, 20, 30));
    p.fillRect(pm.rect(), bg);
    p.setPen(QPen(QColor(120, 150, 190), 3));
    p.setBrush(QColor(24, 34, 50));
    p.drawRoundedRect(QRectF(84, 50, 120, 80), 6, 6);
    p.drawLine(QPointF(144, 130), QPointF(144, 146));
    p.drawLine(QPointF(118, 148), QPointF(170, 148));
    QRadialGradient dot(QPointF(141, 87), 16);
    dot.setColorAt(0, QColor(255, 120, 110));
    dot.setColorAt(1, QColor(180, 20, 20));
    p.setPen(Qt::NoPen);
    p.setBrush(dot);
    p.drawEllipse(QPointF(144, 90), 15, 15);
    p.end();
    return pm;
}

QAction* addItem(QMenu* menu, const char* name, const QString& caption) {
    auto* action = new QAction(caption, menu);
    action->setObjectName(QLatin1String(name));
    menu->addAction(action);
    return action;
}

QAction* addSeparator(QMenu* menu, const char* name) {
    QAction* action = menu->addSeparator();
    action->setObjectName(QLatin1String(name));
    return action;
}

QMenu* addSubMenu(QWidget* parent, const char* name, const QString& caption) {
    auto* menu = new QMenu(caption, parent);
    menu->setObjectName(QLatin1String(name));
    menu->menuAction()->setObjectName(QLatin1String(name));
    return menu;
}

QToolButton* addToolButton(QWidget* parent, const char* name, const QString& hint) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setToolTip(hint);
    button->setAutoRaise(true);
    button->setIconSize(QSize(24, 24));
    button->setFixedSize(QSize(44, 35));
    return button;
}

// Toggles and helpers swallow their errors; an unexpected one must not end
// the program from inside an event handler.
template <typename F> void swallow(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        qWarning("%s", e.what());
    } catch (...) {
    }
}

} // namespace

TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Tandrel Recorder"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    CreateIcons();
    CreateControls();
    CreateMenus();
    FormCreate();
}

TfrmMain::~TfrmMain() {
    // The component outlives this object's members while Qt deletes the
    // children; it must not call back into a half-destroyed window.
    if (Capture) {
        Capture->OnStart = nullptr;
        Capture->OnStop = nullptr;
        Capture->OnError = nullptr;
    }
}

void TfrmMain::CreateIcons() {
    for (int i = 0; i < 8; ++i)
        ilMainTool.append(drawToolPicture(i));
}

void TfrmMain::CreateControls() {
    bskMainMenuBar = new QWidget(this);
    bskMainMenuBar->setObjectName(QStringLiteral("bskMainMenuBar"));
    auto* barLayout = new QHBoxLayout(bskMainMenuBar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    bskMainMenu = new QMenuBar(bskMainMenuBar);
    bskMainMenu->setObjectName(QStringLiteral("bskMainMenu"));
    bskMainMenu->setNativeMenuBar(false);
    barLayout->addWidget(bskMainMenu);
    setMenuWidget(bskMainMenuBar);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    bspnlScreen = new QFrame(central);
    bspnlScreen->setObjectName(QStringLiteral("bspnlScreen"));
    bspnlScreen->setMinimumSize(60, 40);
    bspnlScreen->installEventFilter(this);
    imgScreen = new QLabel(bspnlScreen);
    imgScreen->setObjectName(QStringLiteral("imgScreen"));
    imgScreen->setScaledContents(true);
    imgScreen->setPixmap(drawScreenPicture());
    lblHome = new QLabel(QStringLiteral("Corvane Home"), bspnlScreen);
    lblHome->setObjectName(QStringLiteral("lblHome"));
    lblHome->setCursor(Qt::PointingHandCursor);
    QFont linkFont = lblHome->font();
    linkFont.setUnderline(true);
    lblHome->setFont(linkFont);
    lblHome->installEventFilter(this);
    column->addWidget(bspnlScreen, 1);

    spsPnl1 = new QFrame(central);
    spsPnl1->setObjectName(QStringLiteral("spsPnl1"));
    spsPnl1->setFixedHeight(kToolPanelHeight);
    auto* tools = new QHBoxLayout(spsPnl1);
    tools->setContentsMargins(4, 3, 4, 3);
    tools->setSpacing(2);
    bsbtnRecord = addToolButton(spsPnl1, "bsbtnRecord", QStringLiteral("Record Webcam"));
    bsbtnStop = addToolButton(spsPnl1, "bsbtnStop", QString());
    bsbtnFiles = addToolButton(spsPnl1, "bsbtnFiles", QStringLiteral("Record Files Manager"));
    bsbtnFiles->setCheckable(true);
    bsbtnSnap = addToolButton(spsPnl1, "bsbtnSnap", QString());
    bsbtnSnap->setPopupMode(QToolButton::MenuButtonPopup);
    bsbtnSnap->setFixedSize(QSize(56, 35));
    bsbtnOption = addToolButton(spsPnl1, "bsbtnOption", QStringLiteral("Options"));
    bsbtnRecord->setFixedSize(QSize(56, 35));
    bsbtnRecord->setIcon(ilMainTool[0]);
    bsbtnStop->setIcon(ilMainTool[2]);
    bsbtnFiles->setIcon(ilMainTool[3]);
    bsbtnOption->setIcon(ilMainTool[6]);
    bsbtnSnap->setIcon(ilMainTool[7]);
    for (QToolButton* b : {bsbtnRecord, bsbtnStop, bsbtnFiles, bsbtnSnap, bsbtnOption}) {
        tools->addWidget(b);
        b->installEventFilter(this);
    }
    tools->addStretch(1);
    column->addWidget(spsPnl1);
    setCentralWidget(central);

    spsSb = new QStatusBar(this);
    spsSb->setObjectName(QStringLiteral("spsSb"));
    spsSb->setSizeGripEnabled(false);
    spsStPnlMsg = new QLabel(spsSb);
    spsStPnlMsg->setObjectName(QStringLiteral("spsStPnlMsg"));
    spsStPnlTime = new QLabel(spsSb);
    spsStPnlTime->setObjectName(QStringLiteral("spsStPnlTime"));
    spsStPnlTime->setFixedWidth(kTimePanelWidth);
    spsStPnlTime->setAlignment(Qt::AlignCenter);
    spsSb->addWidget(spsStPnlMsg, 1);
    spsSb->addPermanentWidget(spsStPnlTime);
    setStatusBar(spsSb);

    tmrScreenCapture = new QTimer(this);
    tmrScreenCapture->setObjectName(QStringLiteral("tmrScreenCapture"));
    tmrScreenCapture->setInterval(1000);
    connect(tmrScreenCapture, &QTimer::timeout, this, &TfrmMain::tmrScreenCaptureTimer);
    tmrAnnotation = new QTimer(this);
    tmrAnnotation->setObjectName(QStringLiteral("tmrAnnotation"));
    connect(tmrAnnotation, &QTimer::timeout, this, &TfrmMain::RefreshDateTime);
    tmrOption = new QTimer(this);
    tmrOption->setObjectName(QStringLiteral("tmrOption"));
    tmrOption->setInterval(1000);
    tmrOption->setSingleShot(true);
    connect(tmrOption, &QTimer::timeout, this, &TfrmMain::tmrOptionTimer);

    bsTrayIcon = new QSystemTrayIcon(this);
    bsTrayIcon->setObjectName(QStringLiteral("bsTrayIcon"));
    bsTrayIcon->setToolTip(QStringLiteral("Corvane Webcam Recorder"));
    bsTrayIcon->setIcon(ilMainTool[0]);

    connect(bsbtnRecord, &QToolButton::clicked, this, &TfrmMain::bsbtnRecordClick);
    connect(bsbtnStop, &QToolButton::clicked, this, &TfrmMain::StopCapture);
    connect(bsbtnSnap, &QToolButton::clicked, this, &TfrmMain::bsbtnSnapClick);
    connect(bsbtnFiles, &QToolButton::clicked, this, &TfrmMain::mniFileManagerClick);
    connect(bsbtnOption, &QToolButton::clicked, this, &TfrmMain::mniOptionsClick);

    resize(290, 283);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TfrmMain::CreateMenus() {
    mniRecord = addSubMenu(this, "mniRecord", QStringLiteral("&Record"));
    mniBeginRecord = addSubMenu(mniRecord, "mniBeginRecord", QStringLiteral("&Begin Record"));
    mniLastSetting =
        addItem(mniBeginRecord, "mniLastSetting", QStringLiteral("Select &Last Setting"));
    addSeparator(mniBeginRecord, "mniN1");
    mniSelectWindowtoRecord = addItem(mniBeginRecord, "mniSelectWindowtoRecord",
                                      QStringLiteral("Select &Window to Record"));
    mniSelectAreaFreeHand =
        addItem(mniBeginRecord, "mniSelectAreaFreeHand", QStringLiteral("Select &Area Free Hand"));
    mniRecordFullScreen =
        addItem(mniBeginRecord, "mniRecordFullScreen", QStringLiteral("Record &Full Screen"));
    addSeparator(mniBeginRecord, "mniN2");
    mniLocalWebcam = addItem(mniBeginRecord, "mniLocalWebcam", QStringLiteral("Local Web&cam"));
    mniWebcamPreview =
        addItem(mniBeginRecord, "mniWebcamPreview", QStringLiteral("Webcam Preview"));
    addSeparator(mniBeginRecord, "mniN3");
    mniRecordDelay = addItem(mniBeginRecord, "mniRecordDelay", QStringLiteral("Record Delay"));
    mniRecordDelay->setCheckable(true);
    mniRecord->addMenu(mniBeginRecord);
    mniPause = addItem(mniRecord, "mniPause", QStringLiteral("&Pause"));
    mniPause->setEnabled(false);
    mniStop = addItem(mniRecord, "mniStop", QStringLiteral("&Stop"));
    mniStop->setEnabled(false);

    mniView = addSubMenu(this, "mniView", QStringLiteral("&View"));
    mniFileManager = addItem(mniView, "mniFileManager", QStringLiteral("&File Manager"));
    mniFileManager->setCheckable(true);
    mniMinimizetoTray = addItem(mniView, "mniMinimizetoTray", QStringLiteral("Minimize to Tray"));

    mniEffects = addSubMenu(this, "mniEffects", QStringLiteral("&Effects"));
    mniRecordAudio = addItem(mniEffects, "mniRecordAudio", QStringLiteral("Record &Audio"));
    mniRecordAudio->setCheckable(true);
    mniCaptureMouseCursor =
        addItem(mniEffects, "mniCaptureMouseCursor", QStringLiteral("&Capture Mouse Cursor"));
    mniCaptureMouseCursor->setCheckable(true);
    mniMoveRecordAreaWithWebCamWindow =
        addItem(mniEffects, "mniMoveRecordAreaWithWebCamWindow", QStringLiteral("Track Window"));
    mniMoveRecordAreaWithWebCamWindow->setCheckable(true);
    mniAnnotationOption =
        addItem(mniEffects, "mniAnnotationOption", QStringLiteral("Annotation Option ..."));
    mniAnnotationOption->setVisible(false);

    mniTools = addSubMenu(this, "mniTools", QStringLiteral("&Tools"));
    mniMinimizedOnBeginRecord = addItem(mniTools, "mniMinimizedOnBeginRecord",
                                        QStringLiteral("&Minimized on Begin Record"));
    mniMinimizedOnBeginRecord->setCheckable(true);
    addSeparator(mniTools, "mniN4");
    mniOptions = addItem(mniTools, "mniOptions", QStringLiteral("&Options ..."));

    mniHelp = addSubMenu(this, "mniHelp", QStringLiteral("&Help"));
    mniSupport = addItem(mniHelp, "mniSupport", QStringLiteral("&Support"));
    mniCorvaneHome = addItem(mniHelp, "mniCorvaneHome", QStringLiteral("Corvane &Home"));
    mniCheckforUpgrade =
        addItem(mniHelp, "mniCheckforUpgrade", QStringLiteral("Check for &Upgrade"));
    mniAboutCorvane = addItem(mniHelp, "mniAboutCorvane", QStringLiteral("&About Corvane"));

    for (QMenu* m : {mniRecord, mniView, mniEffects, mniTools, mniHelp})
        bskMainMenu->addMenu(m);

    // The record button's menu repeats the record commands.
    bsPopRecord = new QMenu(this);
    bsPopRecord->setObjectName(QStringLiteral("bsPopRecord"));
    mniRecordNow = addItem(bsPopRecord, "mniRecordNow", QStringLiteral("Record Now"));
    mniNRecordNow = addSeparator(bsPopRecord, "mniNRecordNow");
    mniLastSetting2 = addItem(bsPopRecord, "mniLastSetting2", mniLastSetting->text());
    addSeparator(bsPopRecord, "mniN5");
    mniSelectWindow2 = addItem(bsPopRecord, "mniSelectWindow2", mniSelectWindowtoRecord->text());
    mniSelectAreaFreeHand2 =
        addItem(bsPopRecord, "mniSelectAreaFreeHand2", mniSelectAreaFreeHand->text());
    mniRecordFullScreen2 =
        addItem(bsPopRecord, "mniRecordFullScreen2", mniRecordFullScreen->text());
    addSeparator(bsPopRecord, "mniN6");
    mniLocalWebcam2 = addItem(bsPopRecord, "mniLocalWebcam2", mniLocalWebcam->text());
    mniWebcamPreview2 = addItem(bsPopRecord, "mniWebcamPreview2", mniWebcamPreview->text());
    addSeparator(bsPopRecord, "mniN7");
    mniRecordDelay2 = addItem(bsPopRecord, "mniRecordDelay2", mniRecordDelay->text());
    mniRecordDelay2->setCheckable(true);
    connect(bsPopRecord, &QMenu::aboutToShow, this, &TfrmMain::bsPopRecordPopup);
    bsbtnRecord->setMenu(bsPopRecord);

    popSnap = new QMenu(this);
    popSnap->setObjectName(QStringLiteral("popSnap"));
    mniCaptureImageNow =
        addItem(popSnap, "mniCaptureImageNow", QStringLiteral("Capture Image Now"));
    popSnap->setDefaultAction(mniCaptureImageNow);
    mniCaptureImageDelay =
        addItem(popSnap, "mniCaptureImageDelay", QStringLiteral("Capture Image Delay"));
    addSeparator(popSnap, "mniN8");
    mniImageFormat = addSubMenu(popSnap, "mniImageFormat", QStringLiteral("Image Format"));
    auto* formats = new QActionGroup(mniImageFormat);
    formats->setExclusive(true);
    mniBmp = addItem(mniImageFormat, "mniBmp", QStringLiteral("BMP"));
    mniJpeg = addItem(mniImageFormat, "mniJpeg", QStringLiteral("JPEG"));
    mniPng = addItem(mniImageFormat, "mniPng", QStringLiteral("PNG"));
    mniGif = addItem(mniImageFormat, "mniGif", QStringLiteral("GIF"));
    mniTiff = addItem(mniImageFormat, "mniTiff", QStringLiteral("TIFF"));
    for (QAction* a : {mniBmp, mniJpeg, mniPng, mniGif, mniTiff}) {
        a->setCheckable(true);
        formats->addAction(a);
    }
    popSnap->addMenu(mniImageFormat);
    bsbtnSnap->setMenu(popSnap);

    bsPopTray = new QMenu(this);
    bsPopTray->setObjectName(QStringLiteral("bsPopTray"));
    mniTrayRestore = addItem(bsPopTray, "mniTrayRestore", QStringLiteral("Restore"));
    bsPopTray->setDefaultAction(mniTrayRestore);
    addSeparator(bsPopTray, "mniN9");
    mniTrayPause = addItem(bsPopTray, "mniTrayPause", QStringLiteral("Pause"));
    mniTrayPause->setEnabled(false);
    mniTrayStop = addItem(bsPopTray, "mniTrayStop", QStringLiteral("Stop"));
    mniTrayStop->setEnabled(false);
    addSeparator(bsPopTray, "mniN10");
    mniTrayExit = addItem(bsPopTray, "mniTrayExit", QStringLiteral("Exit"));
    bsTrayIcon->setContextMenu(bsPopTray);

    // Copies of main-menu items show the same hotkeys but leave the keys to
    // the originals, so a key never has two owners in one window.
    for (QAction* copy : {mniLastSetting2, mniTrayPause, mniTrayStop})
        copy->setShortcutContext(Qt::WidgetShortcut);

    connect(mniLastSetting, &QAction::triggered, this, &TfrmMain::mniLastSettingClick);
    connect(mniLastSetting2, &QAction::triggered, this, &TfrmMain::mniLastSettingClick);
    connect(mniRecordFullScreen, &QAction::triggered, this, &TfrmMain::mniRecordFullScreenClick);
    connect(mniRecordFullScreen2, &QAction::triggered, this, &TfrmMain::mniRecordFullScreenClick);
    connect(mniLocalWebcam, &QAction::triggered, this, &TfrmMain::mniLocalWebcamClick);
    connect(mniLocalWebcam2, &QAction::triggered, this, &TfrmMain::mniLocalWebcamClick);
    connect(mniWebcamPreview, &QAction::triggered, this, &TfrmMain::mniWebcamPreviewClick);
    connect(mniWebcamPreview2, &QAction::triggered, this, &TfrmMain::mniWebcamPreviewClick);
    connect(mniRecordNow, &QAction::triggered, this, &TfrmMain::mniRecordNowClick);
    for (QAction* a : {mniSelectWindowtoRecord, mniSelectWindow2})
        connect(a, &QAction::triggered, this, &TfrmMain::mniSelectWindowtoRecordClick);
    for (QAction* a : {mniSelectAreaFreeHand, mniSelectAreaFreeHand2})
        connect(a, &QAction::triggered, this, &TfrmMain::mniSelectAreaFreeHandClick);
    connect(mniCaptureImageNow, &QAction::triggered, this, &TfrmMain::bsbtnSnapClick);
    connect(mniCaptureImageDelay, &QAction::triggered, this, &TfrmMain::mniCaptureImageDelayClick);
    connect(popSnap, &QMenu::aboutToShow, this, &TfrmMain::popSnapPopup);
    int type = 0;
    for (QAction* a : {mniBmp, mniJpeg, mniPng, mniGif, mniTiff})
        connect(a, &QAction::triggered, this, [this, t = type++] { mniImageFormatClick(t); });
    connect(mniRecordDelay, &QAction::triggered, this, &TfrmMain::mniRecordDelayClick);
    connect(mniRecordDelay2, &QAction::triggered, this, &TfrmMain::mniRecordDelayClick);
    connect(mniPause, &QAction::triggered, this, &TfrmMain::TogglePause);
    connect(mniStop, &QAction::triggered, this, &TfrmMain::StopCapture);
    connect(mniFileManager, &QAction::triggered, this, &TfrmMain::mniFileManagerClick);
    connect(mniMinimizetoTray, &QAction::triggered, this, &TfrmMain::mniMinimizetoTrayClick);
    connect(mniRecordAudio, &QAction::triggered, this, &TfrmMain::mniRecordAudioClick);
    connect(mniCaptureMouseCursor, &QAction::triggered, this,
            &TfrmMain::mniCaptureMouseCursorClick);
    connect(mniMoveRecordAreaWithWebCamWindow, &QAction::triggered, this,
            &TfrmMain::mniMoveRecordAreaWithWebCamWindowClick);
    connect(mniMinimizedOnBeginRecord, &QAction::triggered, this,
            &TfrmMain::mniMinimizedOnBeginRecordClick);
    connect(mniSupport, &QAction::triggered, this, &TfrmMain::mniSupportClick);
    connect(mniCorvaneHome, &QAction::triggered, this, &TfrmMain::mniCorvaneHomeClick);
    connect(mniCheckforUpgrade, &QAction::triggered, this, &TfrmMain::mniCheckforUpgradeClick);
    connect(mniOptions, &QAction::triggered, this, &TfrmMain::mniOptionsClick);
    connect(mniAboutCorvane, &QAction::triggered, this, &TfrmMain::mniAboutCorvaneClick);
    connect(mniAnnotationOption, &QAction::triggered, this, &TfrmMain::mniAnnotationOptionClick);
    connect(mniTrayRestore, &QAction::triggered, this, &TfrmMain::mniTrayRestoreClick);
    connect(mniTrayPause, &QAction::triggered, this, &TfrmMain::TogglePause);
    connect(mniTrayStop, &QAction::triggered, this, &TfrmMain::mniTrayStopClick);
    connect(mniTrayExit, &QAction::triggered, this, &TfrmMain::mniTrayExitClick);
    connect(bsTrayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                switch (reason) {
                case QSystemTrayIcon::Trigger:
                case QSystemTrayIcon::DoubleClick:
                    mniTrayRestoreClick();
                    break;
                case QSystemTrayIcon::MiddleClick:
                    bsPopTray->popup(QCursor::pos());
                    break;
                default: // the context menu opens by itself
                    break;
                }
            });
}

void TfrmMain::FormCreate() {
    MLang = new TMLang(this, QStringLiteral("TfrmMain"));
    MLang->setObjectName(QStringLiteral("MLang"));
    MLang->SetIgnoreEmptyString(true);
    MLang->SetStringProperties(
        {QStringLiteral("Caption"), QStringLiteral("HintTitle"), QStringLiteral("Hint")});
    QStringList ignored;
    for (int i = 1; i <= 12; ++i)
        ignored << QStringLiteral("mniN%1").arg(i);
    ignored << QStringLiteral("mniNRecordNow") << QStringLiteral("spsSb");
    MLang->SetIgnoreControls(ignored);
    MLang->SetStrList({
        QStringLiteral("strPause=Pause"),
        QStringLiteral("strResume=Resume"),
        QStringLiteral("strNoDir=Output directory error. Please set it again."),
        QStringLiteral("strRecordHint=Record Webcam"),
        QStringLiteral("strPauseHint=Pause Record"),
        QStringLiteral("strStopRecordHint=Stop Record"),
        QStringLiteral("strStopPreviewHint=Stop Preview"),
        QStringLiteral("strCaptureImageNow=Capture Image Now"),
    });
    MLang->Activate();

    MeasureLabel = new QLabel(this);
    MeasureLabel->hide();

    Capture = new TQMVideoCapture(bspnlScreen, std::make_unique<TQMDeviceEnumerator>());
    Capture->hide();
    Capture->OnStart = [this] { QMVideoCaptureStart(); };
    Capture->OnStop = [this] { QMVideoCaptureStop(); };
    Capture->OnError = [this](int Code, const QString& ErrorText) {
        QMVideoCaptureError(Code, ErrorText);
    };
    bspnlScreenResize();

    Setting = std::make_unique<TSetting>();
    Setting->Capture = Capture;
    Setting->Load();

    LoadSkins();

    FileManager = new TfrmFileManager(Setting.get(), this);
    FileManager->OnShown = [this](bool shown) { SetFileManagerShown(shown); };

    m_hotkeys = tandrel::GlobalHotkeys::Create([this](int id) { WMHotKey(id); });

    TrackedWindowRect = TRect{};
    TrackedWindow = 0;
    // Queued, so a handler that opens a dialog never runs inside X's event
    // dispatch.
    m_hookFilter = std::make_unique<tandrel::HookMessageFilter>(
        WINHOOK_MESSAGE_ATOM,
        [this](std::uint32_t message, std::uint32_t first, std::uint32_t second) {
            QMetaObject::invokeMethod(
                this,
                [this, message, first, second] {
                    if (message == WINHOOK_MOVE)
                        WMHookMove();
                    else if (message == WINHOOK_EVENT)
                        WMHookEvent(first, second);
                },
                Qt::QueuedConnection);
        });
    LoadMessengerPatterns();
    Elapsed = 0;
    bsbtnRecord->setEnabled(true);
    bsbtnStop->setEnabled(false);
    RecordState = rsIdle;

    mniFileManager->setEnabled(FileManager != nullptr);
    bsbtnFiles->setEnabled(FileManager != nullptr);

    UpdateControls();
    UpdateMenuChecks();
    ApplyHotkeys(true);

    mniAnnotationOption->setVisible(true);
    setWindowTitle(QStringLiteral("Tandrel Recorder Pro ") + kVersionCaption);
    bsTrayIcon->show();
}

QString TfrmMain::Text(const QString& key) const {
    return MLang ? MLang->GetString(key, true, QString()) : key;
}

void TfrmMain::UpdateControls() {
    ApplyRecordState(
        m_controls, RecordState, [this](const QString& key) { return Text(key); },
        THotkeyHints{Setting && Setting->UseHotkey, Setting ? Setting->HotkeyStop : QString(),
                     Setting ? Setting->HotkeySnap : QString()});
    const TMainControls& c = m_controls;

    mniRecordNow->setVisible(c.RecordNowVisible);
    mniNRecordNow->setVisible(c.RecordNowVisible);

    bsbtnRecord->setIcon(ilMainTool.value(c.RecordPicture));
    bsbtnRecord->setToolTip(c.RecordHint);
    switch (c.RecordMode) {
    case TRecordButtonMode::DropDown:
        bsbtnRecord->setMenu(bsPopRecord);
        bsbtnRecord->setPopupMode(QToolButton::InstantPopup);
        break;
    case TRecordButtonMode::Click:
        bsbtnRecord->setMenu(nullptr);
        break;
    case TRecordButtonMode::Split:
        bsbtnRecord->setMenu(bsPopRecord);
        bsbtnRecord->setPopupMode(QToolButton::MenuButtonPopup);
        break;
    }

    mniBeginRecord->menuAction()->setEnabled(c.BeginRecordEnabled);
    mniPause->setText(c.PauseCaption);
    mniTrayPause->setText(c.PauseCaption);
    mniPause->setEnabled(c.PauseEnabled);
    mniStop->setEnabled(c.StopEnabled);
    mniTrayPause->setEnabled(c.TrayPauseEnabled);
    mniTrayStop->setEnabled(c.TrayStopEnabled);
    bsbtnStop->setEnabled(c.StopButtonEnabled);
    bsbtnStop->setToolTip(c.StopHint);
    bsbtnSnap->setEnabled(c.SnapEnabled);
    bsbtnSnap->setToolTip(c.SnapHint);
    bsbtnOption->setEnabled(c.OptionEnabled);

    if (c.ScreenTimerOn) {
        if (!tmrScreenCapture->isActive())
            tmrScreenCapture->start();
    } else {
        tmrScreenCapture->stop();
    }
    if (Capture)
        Capture->setVisible(c.CaptureVisible);
    imgScreen->setVisible(!c.CaptureVisible);
    if (c.ClearTimePanel)
        spsStPnlTime->clear();
    bsbtnRecord->update();
}

bool TfrmMain::LastSettingUsable() const {
    const TRect& r = Setting->SelectRect;
    return !(r.Left < 0 || r.Top < 0 || r.Right < 1 || r.Bottom < 1);
}

void TfrmMain::UpdateMenuChecks() {
    if (!Setting)
        return;
    mniLastSetting->setEnabled(LastSettingUsable());
    mniRecordDelay->setChecked(Setting->DoDelayRecord);
    mniRecordAudio->setChecked(Capture->Audio_RecordAudio);
    mniCaptureMouseCursor->setChecked(Capture->Screen_Capture_Grab_Mouse_Cursor);
    mniMoveRecordAreaWithWebCamWindow->setChecked(Setting->MoveRecordAreaWithChatWindow);
    mniMinimizedOnBeginRecord->setChecked(Setting->MinimizedOnBeginRecord);
    const bool hook = Setting->MoveRecordAreaWithChatWindow ||
                      Setting->MSNAutomaticallyStartRecord ||
                      Setting->ICQAutomaticallyStartRecord || Setting->YMAutomaticallyStartRecord ||
                      Setting->AOLAutomaticallyStartRecord;
    // The hook speaks X: off X11 nothing could receive it.
    if (hook && m_hookFilter && m_hookFilter->Active()) {
        const auto receiver = static_cast<std::uint32_t>(winId());
        m_hookFilter->SetReceiver(receiver);
        HookStart(receiver);
    } else {
        HookStop();
    }
}

void TfrmMain::bsPopRecordPopup() {
    if (!Setting)
        return;
    mniLastSetting2->setEnabled(LastSettingUsable());
    mniRecordDelay2->setChecked(Setting->DoDelayRecord);
}

void TfrmMain::ApplyHotkeys(bool enable) {
    for (QAction* a : {mniCaptureImageNow, mniStop, mniTrayStop, mniPause, mniTrayPause,
                       mniLastSetting, mniLastSetting2})
        a->setShortcut(QKeySequence());
    if (m_hotkeys)
        for (int id = kHotkeyStart; id <= kHotkeySnap; ++id)
            m_hotkeys->Unregister(id);
    // A complaint about keys given back must not linger.
    if (!m_hotkeysTakenText.isEmpty() && spsStPnlMsg->text() == m_hotkeysTakenText)
        spsStPnlMsg->clear();
    m_hotkeysTakenText.clear();
    if (!enable || !Setting || !Setting->UseHotkey)
        return;

    struct Binding {
        int id;
        QString text;
        QList<QAction*> items;
    };
    const Binding bindings[] = {
        {kHotkeyStart, Setting->HotkeyStart, {mniLastSetting, mniLastSetting2}},
        {kHotkeyStop, Setting->HotkeyStop, {mniStop, mniTrayStop}},
        {kHotkeyPause, Setting->HotkeyPause, {mniPause, mniTrayPause}},
        {kHotkeySnap, Setting->HotkeySnap, {mniCaptureImageNow}},
    };
    QStringList taken;
    for (const Binding& b : bindings) {
        const std::optional<tandrel::Hotkey> key = tandrel::ParseHotkeyText(b.text.toStdString());
        if (!key)
            continue;
        // A key another program holds is not available; the user is told which.
        if (m_hotkeys && !m_hotkeys->Register(b.id, *key))
            taken << QString::fromStdString(tandrel::HotkeyText(*key));
        const QKeySequence shown = QKeySequence::fromString(
            QString::fromStdString(tandrel::HotkeyPortableText(*key)), QKeySequence::PortableText);
        for (QAction* item : b.items)
            item->setShortcut(shown);
    }
    if (!taken.isEmpty() && MLang) {
        m_hotkeysTakenText = MLang
                                 ->GetString(QStringLiteral("strHotkeyTaken"), true,
                                             QStringLiteral("Hotkey held by another program: %1"))
                                 .arg(taken.join(QLatin1String(", ")));
        spsStPnlMsg->setText(m_hotkeysTakenText);
    }
}

void TfrmMain::WMHotKey(int id) {
    switch (id) {
    case kHotkeyStart:
        if (RecordState == rsPaused)
            TogglePause();
        else if (RecordState == rsIdle || RecordState == rsPreviewing)
            mniLastSettingClick();
        break;
    case kHotkeyStop:
        StopCapture();
        break;
    case kHotkeyPause:
        TogglePause();
        break;
    case kHotkeySnap:
        if (bsbtnSnap->isEnabled())
            bsbtnSnapClick();
        break;
    default:
        break;
    }
}

TRect TfrmMain::DesktopRect() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    // The virtual desktop: every monitor the X screen spans.
    const QRect all = screen->virtualGeometry();
    return TRect{all.left(), all.top(), all.left() + all.width(), all.top() + all.height()};
}

bool TfrmMain::PrepareWMVProfile(const QString& path, int width, int height) {
    Capture->WMV_Profile_Filename =
        PrepareWMVProfileCopy(path, width, height, Capture->Audio_RecordAudio);
    return Capture->WMV_Profile_Filename != path;
}

bool TfrmMain::StartCapture(const TRect& rect, bool webcam, bool preview) {
    try {
        // 1. The output folder.
        const QString folder = Setting->GetOutputFolder();
        if (!QFileInfo(folder).isDir()) {
            const auto answer = QMessageBox::critical(this, QStringLiteral("Error"),
                                                      Text(QStringLiteral("strNoDir")),
                                                      QMessageBox::Ok | QMessageBox::Cancel);
            if (answer == QMessageBox::Ok && FileManager) {
                FileManager->show();
                SetFileManagerShown(true);
            }
            return false;
        }
        // 2. The file, named after now (made unique within the second).
        Capture->OutputFilename = MakeTimeStampedFileName(folder, Setting->OutputFormat);
        // 3. What to record.
        if (webcam) {
            Capture->Mode = preview ? Mode_Video_Preview : Mode_Video_Capture;
            Setting->RecordType = 3;
        } else {
            Capture->Mode = preview ? Mode_Screen_Preview : Mode_Screen_Capture;
            Setting->RecordType = 1;
        }
        TRect area = rect;
        // 4. The screen area, nothing below a pixel, sides grown to multiples of 4.
        if (!webcam) {
            if (area.Width() < 1 || area.Height() < 1)
                area = DesktopRect();
            auto grow = [](int size) { return size % 4 ? size + 4 - size % 4 : size; };
            area.Right = area.Left + grow(area.Width());
            area.Bottom = area.Top + grow(area.Height());
            Capture->Screen_Capture_Left = area.Left;
            Capture->Screen_Capture_Top = area.Top;
            Capture->Screen_Capture_Right = area.Right;
            Capture->Screen_Capture_Bottom = area.Bottom;
        }
        // 5. The webcam, its formats and rate.
        if (webcam) {
            if (Capture->Video_CaptureDevice.isEmpty()) {
                if (Capture->Video_CaptureDevices_GetCount() == 1)
                    Capture->Video_CaptureDevice = Capture->Video_CaptureDevices(0);
                else if (ShowOptions(opVideoInput, false) != QDialog::Accepted)
                    return false;
            }
            Capture->Video_CaptureDevice_Formats_Refresh();
            Capture->Video_CaptureDevice_FrameRates_Refresh();
            if (Capture->Video_CaptureFormat.isEmpty())
                Capture->Video_CaptureFormat_UseBest = true;
            if (!(Capture->Video_FrameRate > 0))
                Capture->Video_FrameRate = 20;
        }
        RecordedSize = QSize(area.Width(), area.Height());
        if (webcam) {
            const TQMVideoCaptureFormat* format = QMChooseVideoCaptureFormat(
                Capture->Lists().VideoCaptureFormats, Capture->Video_CaptureFormat_UseBest,
                Capture->Video_CaptureFormat);
            if (format)
                RecordedSize = QSize(format->Width, format->Height);
        }
        // 6. The Windows Media profile for this size.
        if (Capture->OutputFormat == Format_WMV)
            PrepareWMVProfile(GetWMVProfilesFolder() + Setting->WMVProfile, RecordedSize.width(),
                              RecordedSize.height());
        // 7. The area is the last setting from now on.
        Setting->SelectRect = webcam ? rect : area;
        // 8. The window the area follows.
        FindTrackedWindow(Setting->SelectRect);
        // 9.-10. The annotations afresh from the settings.
        for (int id : {aeCaption, aeWatermark, aeDateTime})
            Capture->Effects_Delete(id);
        ApplyCaption();
        ApplyDateTime();
        ApplyWatermark();
        // 11. The count-down.
        if (Setting->DoDelayRecord && !preview) {
            TfrmDelaySetting delay(this, Setting.get());
            delay.IsSnapshot = false;
            if (delay.exec() != QDialog::Accepted)
                return false;
        }
        // 12.-14.
        RecordState = preview ? rsPreviewing : rsRecording;
        SaveSetting();
        if (Setting->MinimizedOnBeginRecord && !preview)
            mniMinimizetoTrayClick();
        Capture->Start();
        return true;
    } catch (...) {
        QMessageBox::critical(this, QStringLiteral("Errors"), QStringLiteral("Unknown Error."));
        return false;
    }
}

void TfrmMain::mniLastSettingClick() {
    // The menu items are disabled without a usable area; the hotkey, the
    // Record button and Record Now reach the command all the same, and a
    // screen area below a pixel records the desktop.
    if (!Setting)
        return;
    StartCapture(Setting->SelectRect, Setting->RecordType == 3, false);
}

void TfrmMain::mniRecordFullScreenClick() {
    StartCapture(DesktopRect(), false, false);
}

void TfrmMain::mniLocalWebcamClick() {
    StartCapture(Setting->SelectRect, true, false);
}

void TfrmMain::mniWebcamPreviewClick() {
    StartCapture(Setting->SelectRect, true, true);
}

void TfrmMain::mniRecordNowClick() {
    if (RecordState == rsPreviewing)
        mniLastSettingClick();
}

void TfrmMain::TogglePause() {
    swallow([this] {
        if (RecordState == rsRecording) {
            Capture->Pause();
            RecordState = rsPaused;
        } else if (RecordState == rsPaused) {
            Capture->Resume();
            RecordState = rsRecording;
        }
    });
    UpdateControls();
    UpdateMenuChecks();
}

void TfrmMain::StopCapture() {
    tmrScreenCapture->stop();
    swallow([this] { Capture->Stop(); });
}

void TfrmMain::QMVideoCaptureStart() {
    if (RecordState != rsPreviewing)
        RecordState = rsRecording;
    UpdateControls();
    UpdateMenuChecks();
    Elapsed = 0;
}

void TfrmMain::QMVideoCaptureStop() {
    RecordState = rsIdle;
    UpdateControls();
    UpdateMenuChecks();
    spsStPnlMsg->clear();
    RefreshFileList();
    if (Setting && Setting->FirstRun && FileManager) {
        FileManager->show();
        SetFileManagerShown(true);
    }
}

void TfrmMain::QMVideoCaptureError(int /*Code*/, const QString& ErrorText) {
    QMessageBox::critical(this, QStringLiteral("Errors"), ErrorText);
    QMVideoCaptureStop();
}

void TfrmMain::bsbtnSnapClick() {
    swallow([this] {
        static const char* const kExtensions[] = {"bmp", "jpg", "png", "gif", "tiff"};
        const int type = Setting->CaptureImageType;
        const char* extension = type >= 0 && type <= 4 ? kExtensions[type] : "jpg";
        const QString file =
            MakeTimeStampedFileName(Setting->GetOutputFolder(), QString::fromLatin1(extension));
        // A type outside the five has no encoder of its own: JPEG, as its name says.
        Capture->Frame_Save(file, type >= 0 && type <= 4 ? type : 1, 0);
        RefreshFileList();
    });
}

void TfrmMain::mniCaptureImageDelayClick() {
    TfrmDelaySetting delay(this, Setting.get());
    delay.IsSnapshot = true;
    if (delay.exec() == QDialog::Accepted)
        bsbtnSnapClick();
}

void TfrmMain::popSnapPopup() {
    QAction* items[] = {mniBmp, mniJpeg, mniPng, mniGif, mniTiff};
    const int type = Setting ? Setting->CaptureImageType : 1;
    if (type >= 0 && type <= 4)
        items[type]->setChecked(true);
}

void TfrmMain::mniImageFormatClick(int type) {
    Setting->CaptureImageType = type;
    SaveSetting();
}

void TfrmMain::SaveSetting() {
    if (Setting && !Setting->Save())
        qWarning("Tandrel Recorder: could not write %s", qPrintable(Setting->IniFileName));
}

void TfrmMain::AfterToggle(bool refreshControls) {
    SaveSetting();
    if (refreshControls)
        UpdateControls();
    UpdateMenuChecks();
}

void TfrmMain::mniRecordDelayClick() {
    swallow([this] { Setting->DoDelayRecord = !Setting->DoDelayRecord; });
    AfterToggle(false);
}

void TfrmMain::mniRecordAudioClick() {
    swallow([this] { Capture->Audio_RecordAudio = !Capture->Audio_RecordAudio; });
    AfterToggle(true);
}

void TfrmMain::mniCaptureMouseCursorClick() {
    swallow([this] {
        const bool grab = !Capture->Screen_Capture_Grab_Mouse_Cursor;
        const bool screenRunning = RecordState != rsIdle && Capture->Status() == Status_WORK &&
                                   IsScreenMode(Capture->Mode);
        // A running screen capture switches its pointer at once.
        if (screenRunning)
            Capture->Screen_Capture_UpdatePosition(Setting->SelectRect.Left,
                                                   Setting->SelectRect.Top, grab);
        else
            Capture->Screen_Capture_Grab_Mouse_Cursor = grab;
    });
    AfterToggle(true);
}

void TfrmMain::mniMoveRecordAreaWithWebCamWindowClick() {
    swallow(
        [this] { Setting->MoveRecordAreaWithChatWindow = !Setting->MoveRecordAreaWithChatWindow; });
    AfterToggle(true);
}

void TfrmMain::mniMinimizedOnBeginRecordClick() {
    swallow([this] { Setting->MinimizedOnBeginRecord = !Setting->MinimizedOnBeginRecord; });
    AfterToggle(true);
}

void TfrmMain::mniForYahooMessengerClick() {
    Setting->YMAutomaticallyStartRecord = !Setting->YMAutomaticallyStartRecord;
    AfterToggle(true);
}

void TfrmMain::mniForMSNClick() {
    Setting->MSNAutomaticallyStartRecord = !Setting->MSNAutomaticallyStartRecord;
    AfterToggle(true);
}

void TfrmMain::mniForICQClick() {
    Setting->ICQAutomaticallyStartRecord = !Setting->ICQAutomaticallyStartRecord;
    AfterToggle(true);
}

void TfrmMain::mniForAOLClick() {
    Setting->AOLAutomaticallyStartRecord = !Setting->AOLAutomaticallyStartRecord;
    AfterToggle(true);
}

void TfrmMain::SetFileManagerShown(bool shown) {
    if (!FileManager)
        return;
    mniFileManager->setChecked(shown);
    bsbtnFiles->setChecked(shown);
}

void TfrmMain::RefreshFileList() {
    if (FileManager)
        FileManager->RefreshList();
}

void TfrmMain::mniFileManagerClick() {
    if (!FileManager) {
        SetFileManagerShown(false);
        return;
    }
    FileManager->setVisible(!FileManager->isVisible());
}

void TfrmMain::mniMinimizetoTrayClick() {
    // Without a tray to come back from, hiding would lose the window.
    if (QSystemTrayIcon::isSystemTrayAvailable() && bsTrayIcon->isVisible())
        hide();
    else
        showMinimized();
}

void TfrmMain::mniTrayRestoreClick() {
    showNormal();
    raise();
    activateWindow();
}

void TfrmMain::mniTrayStopClick() {
    StopCapture();
    mniTrayRestoreClick();
}

void TfrmMain::mniTrayExitClick() {
    close();
}

void TfrmMain::mniSupportClick() {
    OpenURL(GetSupportPageURL());
}

void TfrmMain::mniCorvaneHomeClick() {
    OpenURL(GetHomePageURL());
}

void TfrmMain::mniCheckforUpgradeClick() {
    OpenURL(GetUpgradePageURL());
}

int TfrmMain::ShowOptions(int page, bool devicesOnly) {
    int result = QDialog::Rejected;
    {
        TfrmOptions frmOptions(this);
        frmOptions.SetActivePage(page);
        frmOptions.SetDevicesOnly(devicesOnly);
        result = frmOptions.exec();
    }
    if (result == QDialog::Accepted) {
        UpdateControls();
        UpdateMenuChecks();
    }
    return result;
}

void TfrmMain::mniOptionsClick() {
    ShowOptions(Setting->OptionActiveIndex, false);
}

void TfrmMain::mniAboutCorvaneClick() {
    ShowOptions(opAbout, false);
}

void TfrmMain::tmrOptionTimer() {
    tmrOption->stop();
    if (Setting && Setting->FirstRun)
        ShowOptions(opAudio, true);
}

void TfrmMain::bsbtnRecordClick() {
    if (RecordState == rsPreviewing)
        mniLastSettingClick();
    else
        TogglePause();
}

void TfrmMain::tmrScreenCaptureTimer() {
    Elapsed += 1.0 / 86400.0;
    spsStPnlTime->setText(FormatElapsed(Elapsed));
    // What the file holds so far, beside the time.
    if (Capture && Capture->Status() == Status_WORK)
        spsStPnlMsg->setText(FormatFileSize(Capture->Progress().Bytes));
}

void TfrmMain::bspnlScreenResize() {
    const QRect inner(1, 1, bspnlScreen->width() - 2, bspnlScreen->height() - 2);
    imgScreen->setGeometry(inner);
    if (Capture)
        Capture->setGeometry(inner);
    lblHome->adjustSize();
    lblHome->move(bspnlScreen->width() - lblHome->width() - 6,
                  bspnlScreen->height() - lblHome->height() - 4);
    lblHome->raise();
}

void TfrmMain::LoadSkins() {
    m_skinIndex = -1;
    m_skins.clear();
    const QString folder = GetSkinsFolder();
    if (Setting && !Setting->SkinsInstalled) {
        SeedSkinsFolder(GetResourceFolder() + QStringLiteral("/skins"), folder);
        Setting->SkinsInstalled = true;
        SaveSetting();
    }
    m_skins = ListSkinFiles(folder);
    ApplySkin(ChooseSkin(m_skins, Setting ? Setting->SkinName : QString()));
}

void TfrmMain::ApplySkin(int index) {
    QString sheet;
    if (index >= 0 && index < m_skins.size()) {
        QFile file(m_skins[index].FileName);
        if (file.open(QIODevice::ReadOnly))
            sheet = QString::fromUtf8(file.readAll());
        else
            index = -1;
    } else {
        index = -1;
    }
    m_skinIndex = index;
    qApp->setStyleSheet(sheet);
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    FormClose();
    QMainWindow::closeEvent(event);
}

void TfrmMain::FormClose() {
    ApplyHotkeys(false);
    HookStop();
    swallow([this] {
        if (Capture)
            Capture->Stop();
    });
    SaveSetting();
    if (FileManager)
        FileManager->close();
}

void TfrmMain::showEvent(QShowEvent* event) {
    // The first-run prompt follows the window's first appearance by a second.
    if (!m_optionTimerStarted) {
        m_optionTimerStarted = true;
        tmrOption->start();
    }
    QMainWindow::showEvent(event);
}

bool TfrmMain::event(QEvent* event) {
    if (event->type() == QEvent::StatusTip) {
        spsStPnlMsg->setText(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == bspnlScreen && event->type() == QEvent::Resize) {
        bspnlScreenResize();
    } else if (watched == lblHome && event->type() == QEvent::MouseButtonRelease) {
        mniCorvaneHomeClick();
        return true;
    } else if (event->type() == QEvent::ToolTip) {
        // The hint shown over a control also goes to the status bar.
        if (auto* w = qobject_cast<QWidget*>(watched))
            spsStPnlMsg->setText(w->toolTip());
    }
    return QMainWindow::eventFilter(watched, event);
}

// Region selection ------------------------------------------------------------

void TfrmMain::mniSelectWindowtoRecordClick() {
    SelectAreaAndCapture(true);
}

void TfrmMain::mniSelectAreaFreeHandClick() {
    SelectAreaAndCapture(false);
}

void TfrmMain::SelectAreaAndCapture(bool pickWindows) {
    hide();
    int result = mrCancel;
    TRect rect;
    {
        TfrmSelScreen form(this);
        form.SetEnableWinRectFromPoint(pickWindows);
        if (pickWindows) {
            // Lets this window leave the screen before the desktop is frozen.
            QEventLoop wait;
            QTimer::singleShot(100, &wait, &QEventLoop::quit);
            wait.exec();
        }
        result = form.exec();
        rect = form.GetSelRect();
    }
    bool minimised = false;
    if (result == mrOk)
        minimised = StartCapture(rect, false, false) && Setting->MinimizedOnBeginRecord;
    else if (result == mrRetry)
        StartCapture(rect, false, true);
    // A recording that minimised the window keeps it so.
    if (!minimised)
        show();
}

// Window tracking and messenger windows ----------------------------------------

void TfrmMain::FindTrackedWindow(const TRect& rect) {
    using namespace tandrel::desktop;
    // The recorder's own window is never what is recorded.
    const auto self = testAttribute(Qt::WA_WState_Created) ? static_cast<WindowHandle>(winId()) : 0;
    const WindowHandle first = TopLevelAt(QPoint(rect.Left + 1, rect.Top + 1), self);
    const WindowHandle second =
        first ? 0 : TopLevelAt(QPoint(rect.Right - 1, rect.Bottom - 1), self);
    TrackedWindow = first ? first : second;
    HookSetTrackedWindow(TrackedWindow);
    const std::optional<QRect> now = TrackedWindow ? WindowRect(TrackedWindow) : std::nullopt;
    TrackedWindowRect =
        now ? TRect{now->left(), now->top(), now->left() + now->width(), now->top() + now->height()}
            : TRect{};
}

void TfrmMain::WMHookMove() {
    if (!Setting || !Setting->MoveRecordAreaWithChatWindow || !TrackedWindow ||
        Capture->Screen_FullScreen)
        return;
    // A window that is gone has nowhere to lead the area.
    const std::optional<QRect> now = tandrel::desktop::WindowRect(TrackedWindow);
    if (!now)
        return;
    const int dx = now->left() - TrackedWindowRect.Left;
    const int dy = now->top() - TrackedWindowRect.Top;
    TRect& area = Setting->SelectRect;
    // An area over the whole desktop has nowhere to go: following a window
    // would only push it off the screen.
    const TRect desktop = DesktopRect();
    const bool wholeDesktop = area.Left <= desktop.Left && area.Top <= desktop.Top &&
                              area.Right >= desktop.Right && area.Bottom >= desktop.Bottom;
    if (!wholeDesktop) {
        area = TRect{area.Left + dx, area.Top + dy, area.Right + dx, area.Bottom + dy};
        swallow([&] {
            Capture->Screen_Capture_UpdatePosition(area.Left, area.Top,
                                                   Capture->Screen_Capture_Grab_Mouse_Cursor);
        });
    }
    TrackedWindowRect =
        TRect{now->left(), now->top(), now->left() + now->width(), now->top() + now->height()};
}

void TfrmMain::WMHookEvent(std::uint32_t first, std::uint32_t second) {
    if (first == WINHOOK_MESSENGER_APPEARED) {
        if (RecordState != rsIdle || !Setting)
            return;
        const std::int32_t kind = HookGetMessengerKind();
        const bool wanted = (kind == 1 && Setting->MSNAutomaticallyStartRecord) ||
                            (kind == 2 && Setting->ICQAutomaticallyStartRecord) ||
                            (kind == 3 && Setting->YMAutomaticallyStartRecord) ||
                            (kind == 4 && Setting->AOLAutomaticallyStartRecord);
        if (!wanted)
            return;
        std::int32_t r[4] = {};
        HookGetMessengerRect(r);
        StartCapture(TRect{r[0], r[1], r[2], r[3]}, false, false);
    } else if (first == WINHOOK_WINDOW_DESTROYED) {
        if (TrackedWindow && second == TrackedWindow)
            StopCapture();
    }
}

void TfrmMain::LoadMessengerPatterns() {
    static const QString kName = QStringLiteral("MessengerWindows.txt");
    const QString path = GetProgramFolder() + u'/' + kName;
    if (!QFileInfo::exists(path))
        QFile::copy(GetResourceFolder() + u'/' + kName, path);
    QFile file(path);
    QByteArray text;
    // Far more than any table of patterns; a larger file is no such table.
    constexpr qint64 kLargest = 256 * 1024;
    int bad = 0;
    if (file.open(QIODevice::ReadOnly)) {
        text = file.read(kLargest + 1);
        if (text.size() > kLargest)
            bad = 1;
        // The hook takes a C string: a NUL would cut the table short unseen.
        else if (const qsizetype nul = text.indexOf('\0'); nul >= 0)
            bad = int(text.left(nul).count('\n')) + 1;
    }
    if (!bad)
        bad = HookSetMessengerPatterns(text.constData());
    else
        HookSetMessengerPatterns("");
    if (!bad)
        return;
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Tandrel Recorder"),
                                QStringLiteral("Line %1 of %2 cannot be read: messenger video "
                                               "windows are not detected.")
                                    .arg(bad)
                                    .arg(QDir::toNativeSeparators(path)),
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("msgMessengerPatterns"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    QTimer::singleShot(0, box, &QMessageBox::show);
}

// ---- annotations ----

void TfrmMain::mniAnnotationOptionClick() {
    auto* dialog = new TfrmAnnotationOption(this, Setting.get(), [this] {
        ApplyCaption();
        ApplyDateTime();
        ApplyWatermark();
    });
    dialog->show();
}

QSize TfrmMain::MeasureAnnotationText(const TFont& font, const QString& text) const {
    // Measured as the effects filter draws it: the font's points at 96 dots
    // an inch, whatever the screen's resolution.
    QFont f = font.ToQFont();
    const double dpi = MeasureLabel->logicalDpiY() > 0 ? MeasureLabel->logicalDpiY() : 96.0;
    f.setPointSizeF(std::max(1, font.Size) * 96.0 / dpi);
    MeasureLabel->setFont(f);
    const QFontMetricsF metrics(f, MeasureLabel);
    return QSize(int(std::ceil(metrics.horizontalAdvance(text))), int(std::ceil(metrics.height())));
}

TRect TfrmMain::PlaceAnnotationText(const TAnnotationText& style, const QString& text) const {
    const QSize size = MeasureAnnotationText(style.Font, text);
    const QSize region = AnnotationRegion();
    return AnnotationBox(style.Position, style.RotationMode, size.width(), size.height(),
                         region.width(), region.height());
}

QSize TfrmMain::AnnotationRegion() const {
    if (!RecordedSize.isEmpty())
        return RecordedSize;
    return QSize(Setting->SelectRect.Width(), Setting->SelectRect.Height());
}

void TfrmMain::ApplyTextAnnotation(TAnnotationText& style, const QString& text, int id) {
    swallow([&] {
        const TRect box = PlaceAnnotationText(style, text);
        style.TextRect = box;
        const TFont& font = style.Font;
        Capture->Effects_Text_Logo_Set(
            id, false, 0, 0, text, box.Left, box.Top, font.Name, font.Size, font.Style & fsBold,
            font.Style & fsItalic, font.Style & fsUnderline, font.Style & fsStrikeOut, font.Color);
        Capture->Effects_Text_Logo_Size(id, false, box.Width(), box.Height());
        Capture->Effects_Text_Logo_Options(id, true, 255, 0, 0, 0, 0, 1);
        Capture->Effects_Text_Logo_Transparency(id, AnnotationOpacity(style.Transparency));
        Capture->Effects_Text_Logo_Gradient(id, style.EnableGradient, style.GradientMode,
                                            style.GradientColor1, style.GradientColor2);
        Capture->Effects_Text_Logo_Border(id, style.EffectsMode, style.EffectsColor1,
                                          style.EffectsColor2, style.EffectsSize1,
                                          style.EffectsSize2);
        Capture->Effects_Text_Logo_Rotation(id, style.RotationMode, style.FlipMode);
        Capture->Effects_Text_Logo_Background(id, style.BackgroundColor != kAnnotationNoBackground,
                                              0, box.Left, box.Top, box.Width(), box.Height(),
                                              style.BackgroundColor);
        Capture->Effects_Enable(id, true);
    });
}

void TfrmMain::ApplyCaption() {
    // An empty caption list has no caption to show.
    const QString caption = Setting->CaptionLines.value(0);
    if (Setting->ShowCaption && !caption.isEmpty())
        ApplyTextAnnotation(Setting->CaptionFont, caption, aeCaption);
    else
        swallow([this] { Capture->Effects_Enable(aeCaption, false); });
}

void TfrmMain::ApplyDateTime() {
    if (Setting->ShowDate || Setting->ShowTime) {
        ApplyTextAnnotation(Setting->DateFont,
                            Setting->FormatDateTimeText(QDateTime::currentDateTime()), aeDateTime);
        tmrAnnotation->start(AnnotationTimerInterval(Setting->ShowTime));
    } else {
        swallow([this] { Capture->Effects_Enable(aeDateTime, false); });
        tmrAnnotation->stop();
    }
}

void TfrmMain::ApplyWatermark() {
    swallow([this] {
        const QString file = Setting->WatermarkFileName;
        // A picture that cannot be read is no watermark; nothing is said.
        const QSize size = QFileInfo(file).isFile() ? QImageReader(file).size() : QSize();
        const bool usable = size.isValid() && !size.isEmpty();
        const QSize region = AnnotationRegion();
        const TRect box = usable ? AnnotationBox(Setting->Position, 0, size.width(), size.height(),
                                                 region.width(), region.height())
                                 : TRect{};
        Capture->Effects_Graphic_Logo_Set(file, aeWatermark, 0, 0, Setting->ShowWatermark && usable,
                                          box.Left, box.Top, 0,
                                          AnnotationOpacity(Setting->Transparency),
                                          Setting->TransparentColor, Setting->UseTransparentColor);
    });
}

void TfrmMain::RefreshDateTime() {
    swallow([this] {
        const QDateTime now = QDateTime::currentDateTime();
        if (!DateTimeRefreshDue(Setting->ShowTime, m_dateTimeRefreshed, now.date()))
            return;
        m_dateTimeRefreshed = now.date();
        TAnnotationText& style = Setting->DateFont;
        const QString text = Setting->FormatDateTimeText(now);
        // A text that grew or shrank (a longer weekday, a wider digit) moves
        // its box, so it stays whole at the right or bottom edge.
        const TRect box = PlaceAnnotationText(style, text);
        const bool moved = box != style.TextRect;
        style.TextRect = box;
        const TFont& font = style.Font;
        Capture->Effects_Text_Logo_Set(aeDateTime, true, 0, 0, text, box.Left, box.Top, font.Name,
                                       font.Size, font.Style & fsBold, font.Style & fsItalic,
                                       font.Style & fsUnderline, font.Style & fsStrikeOut,
                                       font.Color);
        if (moved) {
            Capture->Effects_Text_Logo_Size(aeDateTime, false, box.Width(), box.Height());
            Capture->Effects_Text_Logo_Background(
                aeDateTime, style.BackgroundColor != kAnnotationNoBackground, 0, box.Left, box.Top,
                box.Width(), box.Height(), style.BackgroundColor);
        }
    });
}
