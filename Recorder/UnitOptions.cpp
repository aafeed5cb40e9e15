/*
 * Builds and runs the recorder's options dialog. A left column of page buttons switches a stack of
 * pages: general, video input, audio, output format, hotkeys and about. The output page holds its
 * own stack, chosen by the format list. The constructor builds the widgets, then FormCreate sets
 * up MLang and fills each page from the capture object and the settings borrowed from the main
 * window. Choosing a device puts it on the capture object only long enough to list its formats or
 * lines, then restores it; the dialog remembers this so that OK or Cancel can refresh the
 * capture's lists again. OK copies the pages back and saves; Cancel saves only the last page
 * shown; a skin choice is applied and saved at once.
 */
#include "UnitOptions.h"

#include "GFunctions.h"
#include "MLang.h"
#include "OptionsRules.h"
#include "QuillmoorVideoCapture_Main.h"
#include "UnitMain.h"
#include "UnitSetting.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The dialog's fixed client size in pixels, applied by setFixedSize in the constructor.
constexpr int kClientWidth = 419;
constexpr int kClientHeight = 298;
// Fixed width of the frame that holds the page buttons.
constexpr int kLeftPanelWidth = 104;

// Output format entries; the sub-page of an entry is its index, except that
// Matroska takes the same codecs as AVI and so shares its page.
const QStringList kOutputFormats{
    QStringLiteral("AVI"),
    QStringLiteral("WMV (Windows Media Video)"),
    QStringLiteral("FLV (Flash Video)"),
    QStringLiteral("MKV (Matroska Video)"),
};
// Index of the Matroska entry in kOutputFormats, and index of the codec page in spsNbkOutput.
constexpr int kMatroskaEntry = 3;
constexpr int kCodecSubPage = 0;

// Maps a format entry to its sub-page: entry 3 (MKV) gives 0, the AVI page, while entry 2 (FLV)
// gives 2. This only holds while the sub-pages are added to spsNbkOutput in the order AVI, WMV,
// FLV.
int outputSubPage(int entry) {
    return entry == kMatroskaEntry ? kCodecSubPage : entry;
}

// Only the visible text of the link label; its tooltip and its click use GetHomePageURL().
const QString kWebAddress = QStringLiteral("www.corvane.example");

// Gives a new widget its object name and hands the same pointer back, so creating and naming fit
// in one expression. The names are the ones FormCreate's ignore list refers to.
template <typename T> T* named(T* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QLabel* addLabel(QWidget* parent, const char* name, const QString& caption) {
    return named(new QLabel(caption, parent), name);
}

// Device and codec names can be long; the list stays as wide as the page and
// its drop-down shows the names whole.
QComboBox* addCombo(QWidget* parent, const char* name, bool editable = false,
                    int shortestShown = 4) {
    // shortestShown is the width, in characters, that the list keeps even when it is empty or
    // holds short entries. Editable lists also accept typed text that is not among their entries.
    auto* combo = named(new QComboBox(parent), name);
    combo->setEditable(editable);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(shortestShown);
    combo->view()->setTextElideMode(Qt::ElideNone);
    return combo;
}

// The range is set before the value so the value is checked against the right limits. If the value
// came first, the default range of 0 to 99 would clamp 500 to 99, and widening the range
// afterwards would not bring 500 back.
QSpinBox* addSpin(QWidget* parent, const char* name, int low, int high, int value) {
    auto* spin = named(new QSpinBox(parent), name);
    spin->setRange(low, high);
    spin->setValue(value);
    return spin;
}

// Texts come out in item order, so an index into the result is also an index into the combo box.
// An empty combo box gives an empty list.
QStringList comboTexts(const QComboBox* combo) {
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

// A list filled afresh, its stored entry selected (else the first).
void fillList(QComboBox* combo, const QStringList& entries, const QString& stored) {
    // Clearing first lets the same list be refilled on each device change without piling up
    // duplicates.
    combo->clear();
    combo->addItems(entries);
    combo->setCurrentIndex(StoredTextIndex(entries, stored));
}

// A designed list with the stored entry selected (else the first).
void selectStored(QComboBox* combo, const QString& stored) {
    combo->setCurrentIndex(StoredTextIndex(comboTexts(combo), stored));
}

// Pages carry their caption as their accessible name: without tabs it is
// never drawn.
QWidget* newPage(QWidget* parent, const char* name, const QString& caption) {
    auto* page = named(new QWidget(parent), name);
    page->setAccessibleName(caption);
    return page;
}

// The drop-down is as wide as its widest entry.
void fitPopup(QComboBox* combo) {
    QAbstractItemView* view = combo->view();
    // Call this after the items are in place. For example, a 200 px box whose widest entry needs
    // 250 px gets a 274 px drop-down. If the widest entry needs only 100 px, the drop-down stays
    // at the box's 200 px.
    view->setMinimumWidth(std::max(combo->width(), view->sizeHintForColumn(0) + 24));
}

} // namespace

// The settings and capture objects are borrowed from the owner and written back on OK. The window
// flags give a title bar without the usual extra title-bar buttons. CreateControls must run before
// FormCreate, because FormCreate fills the widgets it makes.
TfrmOptions::TfrmOptions(TfrmMain* Owner)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_main(Owner),
      m_setting(Owner->GetSetting()), m_capture(Owner->GetCapture()) {
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(QStringLiteral("Options"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setFixedSize(kClientWidth, kClientHeight);
    CreateControls();
    FormCreate();
}

TfrmOptions::~TfrmOptions() = default;

void TfrmOptions::CreateControls() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    // Stretch 1 gives the button column and the page stack all spare height, so the OK/Cancel row
    // keeps its natural height.
    column->addLayout(row, 1);

    bspnlLeft = named(new QFrame(this), "bspnlLeft");
    bspnlLeft->setFrameShape(QFrame::StyledPanel);
    bspnlLeft->setFixedWidth(kLeftPanelWidth);
    auto* buttons = new QVBoxLayout(bspnlLeft);
    buttons->setContentsMargins(3, 3, 3, 3);
    buttons->setSpacing(2);
    // Exclusive, so checking one page button unchecks the one checked before.
    m_pageButtons = new QButtonGroup(this);
    m_pageButtons->setExclusive(true);
    // A negative page makes a plain, uncheckable button outside the group. Skins uses this, since
    // it opens a chooser instead of a page.
    auto addNavButton = [&](const char* name, const QString& caption, int page) {
        auto* button = named(new QPushButton(caption, bspnlLeft), name);
        button->setAutoDefault(false);
        button->setMinimumHeight(26);
        buttons->addWidget(button);
        if (page >= 0) {
            button->setCheckable(true);
            m_pageButtons->addButton(button, page);
        }
        return button;
    };
    // Each button's group id is also used by SetPage as the stack index. The op* values must
    // therefore match the order in which the pages are added to spsNbk below.
    btnGeneral = addNavButton("btnGeneral", QStringLiteral("General"), opGeneral);
    btnVideo = addNavButton("btnVideo", QStringLiteral("Video Input"), opVideoInput);
    btnAudio = addNavButton("btnAudio", QStringLiteral("Audio"), opAudio);
    btnOutput = addNavButton("btnOutput", QStringLiteral("Output Format"), opOutputFormat);
    btnHotKeys = addNavButton("btnHotKeys", QStringLiteral("Hotkeys"), opHotkeys);
    btnSkins = addNavButton("btnSkins", QStringLiteral("Skins"), -1);
    btnAbout = addNavButton("btnAbout", QStringLiteral("About"), opAbout);
    buttons->addStretch(1);
    row->addWidget(bspnlLeft);
    // idClicked passes the clicked button's id, which is the page number, to SetPage.
    connect(m_pageButtons, &QButtonGroup::idClicked, this, &TfrmOptions::SetPage);
    connect(btnSkins, &QPushButton::clicked, this, &TfrmOptions::btnSkinsClick);

    spsNbk = named(new QStackedWidget(this), "spsNbk");
    // This order fixes the stack indices that the op* ids point at; reordering these lines changes
    // which page each button shows.
    spsNbk->addWidget(CreateGeneralPage());
    spsNbk->addWidget(CreateVideoPage());
    spsNbk->addWidget(CreateAudioPage());
    spsNbk->addWidget(CreateOutputPage());
    spsNbk->addWidget(CreateHotkeysPage());
    spsNbk->addWidget(CreateAboutPage());
    row->addWidget(spsNbk, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    btnOK = named(new QPushButton(QStringLiteral("OK"), this), "btnOK");
    // OK takes Enter. The other buttons turn off auto-default so that focusing them does not move
    // Enter away from OK.
    btnOK->setDefault(true);
    btnCancel = named(new QPushButton(QStringLiteral("Cancel"), this), "btnCancel");
    btnCancel->setAutoDefault(false);
    for (QPushButton* b : {btnOK, btnCancel}) {
        b->setMinimumWidth(75);
        bottom->addWidget(b);
    }
    column->addLayout(bottom);
    connect(btnOK, &QPushButton::clicked, this, &TfrmOptions::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmOptions::btnCancelClick);
}

QWidget* TfrmOptions::CreateGeneralPage() {
    QWidget* page = newPage(spsNbk, "bsTspGeneral", QStringLiteral("General"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(4, 4, 4, 4);

    auto* rate = new QHBoxLayout;
    rate->addWidget(addLabel(page, "lblFrameRate", QStringLiteral("Capture Frame Rate:")));
    // The range is 1 to 20 FPS; the 8 is only a starting value, overwritten by FillGeneralPage.
    bsseFrameRate = addSpin(page, "bsseFrameRate", 1, 20, 8);
    rate->addWidget(bsseFrameRate);
    rate->addWidget(addLabel(page, "lblFPS", QStringLiteral("FPS")));
    rate->addStretch(1);
    column->addLayout(rate);

    auto* image = named(new QGroupBox(QStringLiteral("Capture Image"), page), "gbCaptureImage");
    auto* grid = new QGridLayout(image);
    cbbSnapFormat = addCombo(image, "cbbSnapFormat");
    // The selected index is stored as CaptureImageType. Reordering these entries changes what
    // saved values mean: 0 is BMP, 4 is TIFF.
    cbbSnapFormat->addItems({QStringLiteral("BMP"), QStringLiteral("JPEG"), QStringLiteral("PNG"),
                             QStringLiteral("GIF"), QStringLiteral("TIFF")});
    grid->addWidget(cbbSnapFormat, 0, 0, 1, 2);
    lblJPEGQuality = addLabel(image, "lblJPEGQuality", QStringLiteral("JPEG Quality:"));
    edtJPEGQuality = addSpin(image, "edtJPEGQuality", 30, 100, 85);
    grid->addWidget(lblJPEGQuality, 1, 0);
    grid->addWidget(edtJPEGQuality, 1, 1);
    // The quality controls stay hidden but are still filled from and saved to JPEGQuality.
    lblJPEGQuality->hide();
    edtJPEGQuality->hide();
    column->addWidget(image);
    column->addStretch(1);
    return page;
}

QWidget* TfrmOptions::CreateVideoPage() {
    QWidget* page = newPage(spsNbk, "bsTspWebcam", QStringLiteral("Input"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(4, 4, 4, 4);
    column->addWidget(addLabel(page, "lblInputDevice", QStringLiteral("Input Device:")));
    cbbInputDevice = addCombo(page, "cbbInputDevice");
    column->addWidget(cbbInputDevice);
    column->addWidget(addLabel(page, "lblInputFormat", QStringLiteral("Input Format:")));
    cbbInputFormat = addCombo(page, "cbbInputFormat");
    column->addWidget(cbbInputFormat);
    column->addWidget(addLabel(page, "lblVideoFrameRate", QStringLiteral("Frame Rate:")));
    cbbFrameRate = addCombo(page, "cbbFrameRate");
    column->addWidget(cbbFrameRate);
    column->addStretch(1);
    // activated fires only on user choice, not when code sets the index. Filling the list
    // therefore triggers nothing, and FillVideoPage calls the handler itself.
    connect(cbbInputDevice, &QComboBox::activated, this, &TfrmOptions::cbbInputDeviceChange);
    return page;
}

QWidget* TfrmOptions::CreateAudioPage() {
    QWidget* page = newPage(spsNbk, "bsTspAudio", QStringLiteral("Audio"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(4, 4, 4, 4);
    column->addWidget(addLabel(page, "lblAudioInputDevice", QStringLiteral("Audio Input Device:")));
    cbAudioInputDevice = addCombo(page, "cbAudioInputDevice");
    column->addWidget(cbAudioInputDevice);
    column->addWidget(addLabel(page, "lblAudioInputLine", QStringLiteral("Audio Input Line:")));
    cbAudioInputLine = addCombo(page, "cbAudioInputLine");
    column->addWidget(cbAudioInputLine);
    column->addStretch(1);
    // Connected the same way as the video device list: only user picks fire it, and FillAudioPage
    // calls the handler directly.
    connect(cbAudioInputDevice, &QComboBox::activated, this,
            &TfrmOptions::cbAudioInputDeviceChange);
    return page;
}

QWidget* TfrmOptions::CreateOutputPage() {
    QWidget* page = newPage(spsNbk, "bsTspOutput", QStringLiteral("Output"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(4, 4, 4, 4);
    column->addWidget(addLabel(page, "lblOutputFormat", QStringLiteral("Output Format:")));
    cbFormat = addCombo(page, "cbFormat");
    cbFormat->addItems(kOutputFormats);
    column->addWidget(cbFormat);
    // Also called directly at the end of FillOutputPage, because setting the index from code does
    // not emit activated.
    connect(cbFormat, &QComboBox::activated, this, &TfrmOptions::cbFormatChange);

    // Holds the AVI, WMV and FLV pages at indices 0, 1 and 2, the numbers outputSubPage returns.
    spsNbkOutput = named(new QStackedWidget(page), "spsNbkOutput");
    column->addWidget(spsNbkOutput, 1);

    // AVI (and Matroska): the codecs.
    QWidget* avi = newPage(spsNbkOutput, "bstsAVI", QStringLiteral("AVI"));
    auto* aviColumn = new QVBoxLayout(avi);
    aviColumn->setContentsMargins(0, 0, 0, 0);
    gbVideoCodec = named(new QGroupBox(QStringLiteral("Video Codec"), avi), "gbVideoCodec");
    // Unchecking the group disables its children. The checked state is read and written as
    // Video_Use_Compression.
    gbVideoCodec->setCheckable(true);
    auto* video = new QHBoxLayout(gbVideoCodec);
    cbVideoCodecs = addCombo(gbVideoCodec, "cbVideoCodecs");
    video->addWidget(cbVideoCodecs, 1);
    btnVideoSetting =
        named(new QPushButton(QStringLiteral("Setting..."), gbVideoCodec), "btnVideoSetting");
    btnVideoSetting->setAutoDefault(false);
    video->addWidget(btnVideoSetting);
    aviColumn->addWidget(gbVideoCodec);
    connect(cbVideoCodecs, &QComboBox::activated, this, &TfrmOptions::cbVideoCodecsChange);
    connect(btnVideoSetting, &QPushButton::clicked, this, &TfrmOptions::btnVideoSettingClick);

    gbAudioCodec = named(new QGroupBox(QStringLiteral("Audio Codec"), avi), "gbAudioCodec");
    // Same as the video group; its checked state maps to Audio_Use_Compression.
    gbAudioCodec->setCheckable(true);
    auto* audio = new QVBoxLayout(gbAudioCodec);
    cbAudioCodecs = addCombo(gbAudioCodec, "cbAudioCodecs");
    audio->addWidget(cbAudioCodecs);
    // Typed values are allowed; OK reads them as numbers.
    cbChannels = addCombo(gbAudioCodec, "cbChannels", true, 2);
    cbChannels->addItems({QStringLiteral("1"), QStringLiteral("2")});
    cbBPS = addCombo(gbAudioCodec, "cbBPS", true, 2);
    cbBPS->addItems({QStringLiteral("8"), QStringLiteral("16")});
    cbSampleRate = addCombo(gbAudioCodec, "cbSampleRate", true, 5);
    cbSampleRate->addItems(
        {QStringLiteral("8000"), QStringLiteral("11025"), QStringLiteral("12000"),
         QStringLiteral("16000"), QStringLiteral("22050"), QStringLiteral("24000"),
         QStringLiteral("32000"), QStringLiteral("44100"), QStringLiteral("48000")});
    auto* format = new QHBoxLayout;
    format->addWidget(addLabel(gbAudioCodec, "lblChannels", QStringLiteral("Channels:")));
    format->addWidget(cbChannels);
    format->addSpacing(6);
    format->addWidget(addLabel(gbAudioCodec, "lblBPS", QStringLiteral("BPS:")));
    format->addWidget(cbBPS);
    format->addStretch(1);
    audio->addLayout(format);
    auto* rate = new QHBoxLayout;
    rate->addWidget(addLabel(gbAudioCodec, "lblSampleRate", QStringLiteral("Sample Rate:")));
    rate->addWidget(cbSampleRate);
    rate->addStretch(1);
    audio->addLayout(rate);
    aviColumn->addWidget(gbAudioCodec);
    aviColumn->addStretch(1);
    spsNbkOutput->addWidget(avi);

    QWidget* wmv = newPage(spsNbkOutput, "bstsWMV", QStringLiteral("WMV"));
    auto* wmvColumn = new QVBoxLayout(wmv);
    wmvColumn->setContentsMargins(0, 4, 0, 0);
    wmvColumn->addWidget(addLabel(wmv, "lblWMVProfile", QStringLiteral("Windows Media Profile")));
    cbbWMVProfile = addCombo(wmv, "cbbWMVProfile");
    wmvColumn->addWidget(cbbWMVProfile);
    wmvColumn->addStretch(1);
    spsNbkOutput->addWidget(wmv);

    QWidget* flv = newPage(spsNbkOutput, "bstsFLV", QStringLiteral("FLV"));
    auto* flvGrid = new QGridLayout(flv);
    flvGrid->setContentsMargins(0, 4, 0, 0);
    // Both bit rates allow 24 to 1000. The starting 500 is overwritten by FillOutputPage.
    edtFLVVideoBit = addSpin(flv, "edtFLVVideoBit", 24, 1000, 500);
    edtFLVAudioBit = addSpin(flv, "edtFLVAudioBit", 24, 1000, 500);
    cbbAudioSampleRate = addCombo(flv, "cbbAudioSampleRate");
    cbbAudioSampleRate->addItems(
        {QStringLiteral("44100"), QStringLiteral("22050"), QStringLiteral("11025")});
    // Starts at 44100. FillOutputPage changes it only when the stored rate matches one of the
    // three texts exactly.
    cbbAudioSampleRate->setCurrentIndex(0);
    cbbAudioChannels = addCombo(flv, "cbbAudioChannels");
    cbbAudioChannels->addItems({QStringLiteral("Mono"), QStringLiteral("Stereo")});
    // No channel is selected until FillOutputPage finds a valid index. If it finds none, OK reads
    // index -1, which it treats as stereo.
    cbbAudioChannels->setCurrentIndex(-1);
    flvGrid->addWidget(addLabel(flv, "lblFLVVideoBit", QStringLiteral("Video Bit Rate:")), 0, 0);
    flvGrid->addWidget(edtFLVVideoBit, 0, 1);
    flvGrid->addWidget(addLabel(flv, "lblFLVVideoUnit", QStringLiteral("KBps")), 0, 2);
    flvGrid->addWidget(addLabel(flv, "lblFLVAudioBit", QStringLiteral("Audio Bit Rate:")), 1, 0);
    flvGrid->addWidget(edtFLVAudioBit, 1, 1);
    flvGrid->addWidget(addLabel(flv, "lblFLVAudioUnit", QStringLiteral("KBps")), 1, 2);
    flvGrid->addWidget(addLabel(flv, "lblFLVAudioSampleRate", QStringLiteral("Audio Sample Rate:")),
                       2, 0);
    flvGrid->addWidget(cbbAudioSampleRate, 2, 1);
    flvGrid->addWidget(addLabel(flv, "lblFLVAudioChannels", QStringLiteral("Audio Channels:")), 3,
                       0);
    flvGrid->addWidget(cbbAudioChannels, 3, 1);
    flvGrid->setColumnStretch(1, 1);
    // Column 1 takes spare width, and the empty row 4 takes spare height so the fields stay at the
    // top.
    flvGrid->setRowStretch(4, 1);
    spsNbkOutput->addWidget(flv);
    return page;
}

QWidget* TfrmOptions::CreateHotkeysPage() {
    QWidget* page = newPage(spsNbk, "bsTspHotkeys", QStringLiteral("Hotkeys"));
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(4, 4, 4, 4);
    bsCRBHotkey = named(new QCheckBox(QStringLiteral("Enable Hotkeys"), page), "bsCRBHotkey");
    grid->addWidget(bsCRBHotkey, 0, 0, 1, 2);
    lstHotKeys = named(new QListWidget(page), "lstHotKeys");
    // Rows 0 to 3 match m_hotkeyEditors[0..3] and, in the same order, HotkeyStart, HotkeyStop,
    // HotkeyPause and HotkeySnap.
    lstHotKeys->addItems({QStringLiteral("Record use last setting"), QStringLiteral("Stop record"),
                          QStringLiteral("Pause record"), QStringLiteral("Capture Image Now")});
    lstHotKeys->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    // The list keeps the height of its four rows instead of growing.
    lstHotKeys->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    grid->addWidget(lstHotKeys, 1, 0, 1, 2);
    // The four editors share one place; the list shows one at a time.
    const char* names[] = {"hkStart", "hkStop", "hkPause", "hkSnap"};
    for (int i = 0; i < 4; ++i) {
        m_hotkeyEditors[i] = named(new QKeySequenceEdit(page), names[i]);
        m_hotkeyEditors[i]->setClearButtonEnabled(true);
        grid->addWidget(m_hotkeyEditors[i], 2, 0, 1, 2);
        m_hotkeyEditors[i]->hide();
        // A key that cannot be a global hotkey is refused at once.
        QKeySequenceEdit* editor = m_hotkeyEditors[i];
        connect(editor, &QKeySequenceEdit::editingFinished, this, [editor] {
            // An empty sequence is allowed and means no hotkey. A sequence with more than one
            // chord keeps only its first: pressing Ctrl+A and then Ctrl+B leaves Ctrl+A.
            if (!editor->keySequence().isEmpty() && HotkeyTextOf(editor->keySequence()).isEmpty())
                editor->clear();
            else if (editor->keySequence().count() > 1)
                editor->setKeySequence(QKeySequence(editor->keySequence()[0]));
        });
    }
    // The empty row below the editors takes spare height.
    grid->setRowStretch(3, 1);
    // currentRowChanged also fires on rows set from code. The slot reads currentRow itself and
    // ignores the number the signal passes.
    connect(lstHotKeys, &QListWidget::currentRowChanged, this,
            &TfrmOptions::lstHotKeysListBoxClick);
    // clicked fires only on user action, so FillHotkeysPage calls bsCRBHotkeyClick after setting
    // the check from code.
    connect(bsCRBHotkey, &QCheckBox::clicked, this, &TfrmOptions::bsCRBHotkeyClick);
    return page;
}

QWidget* TfrmOptions::CreateAboutPage() {
    QWidget* page = newPage(spsNbk, "bsTspAbout", QStringLiteral("About"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(8, 12, 8, 8);
    column->setSpacing(10);
    // Left empty here; FormCreate sets it to the main window's title.
    lblAbout = addLabel(page, "lblAbout", QString());
    QFont bold = lblAbout->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    lblAbout->setFont(bold);
    column->addWidget(lblAbout);
    lblCopyRight = addLabel(
        page, "lblCopyRight",
        QStringLiteral("Copyright \u00A9 Tandrel Recorder authors. Provided as is, without "
                       "warranty of any kind."));
    lblCopyRight->setWordWrap(true);
    column->addWidget(lblCopyRight);
    lblURL = addLabel(page, "lblURL", kWebAddress);
    QFont link = lblURL->font();
    link.setUnderline(true);
    lblURL->setFont(link);
    lblURL->setCursor(Qt::PointingHandCursor);
    // The tooltip shows the address that a click opens.
    lblURL->setToolTip(GetHomePageURL());
    // QLabel has no click signal; eventFilter turns a left-button release on this label into
    // lblURLClick.
    lblURL->installEventFilter(this);
    column->addWidget(lblURL, 0, Qt::AlignLeft);
    column->addStretch(1);
    return page;
}

void TfrmOptions::FormCreate() {
    MLang = new TMLang(this, QStringLiteral("TfrmOptions"));
    MLang->SetIgnoreEmptyString(true);
    // Empty strings are skipped, and only these three string properties are handled.
    MLang->SetStringProperties(
        {QStringLiteral("Caption"), QStringLiteral("Title"), QStringLiteral("Hint")});
    // Each entry is an object name, such as those given by named(); the listed controls are
    // excluded from MLang's handling.
    MLang->SetIgnoreControls({
        QStringLiteral("bspnlLeft"),
        QStringLiteral("bsseFrameRate"),
        QStringLiteral("bsTspAbout"),
        QStringLiteral("bsTspAudio"),
        QStringLiteral("bsTspGeneral"),
        QStringLiteral("bsTspOutput"),
        QStringLiteral("bsTspWebcam"),
        QStringLiteral("bsTspHotkeys"),
        QStringLiteral("btnVideoSetting"),
        QStringLiteral("cbAudioCodecs"),
        QStringLiteral("cbAudioDevice"),
        QStringLiteral("cbAudioInputDevice"),
        QStringLiteral("cbAudioInputLine"),
        QStringLiteral("cbAudioLine"),
        QStringLiteral("cbBPS"),
        QStringLiteral("cbChannels"),
        QStringLiteral("cbFormat"),
        QStringLiteral("cbSampleRate"),
        QStringLiteral("cbVideoCodecs"),
        QStringLiteral("cbbAudioChannels"),
        QStringLiteral("cbbAudioSampleRate"),
        QStringLiteral("cbbFrameRate"),
        QStringLiteral("cbbInputDevice"),
        QStringLiteral("cbbInputFormat"),
        QStringLiteral("cbbSnapFormat"),
        QStringLiteral("cbbWMVProfile"),
        QStringLiteral("edtFLVAudioBit"),
        QStringLiteral("edtFLVVideoBit"),
        QStringLiteral("edtJPEGQuality"),
        QStringLiteral("edtOutputPath"),
        QStringLiteral("edtPath"),
        QStringLiteral("lblAbout"),
        QStringLiteral("lblCopyRight"),
        QStringLiteral("lblURL"),
        QStringLiteral("bstsAVI"),
        QStringLiteral("bstsMKV"),
        QStringLiteral("bstsFLV"),
        QStringLiteral("spsNbkOutput"),
        QStringLiteral("spsNbk"),
    });
    MLang->Activate();

    // FormShow reads these two members at first show, so a caller can change them between
    // construction and exec.
    FActivePage = opGeneral;
    FDevicesOnly = false;

    // Fills every page from the current capture and settings values. The device pages also probe
    // their devices and end with the browsed flags cleared.
    FillOutputPage();
    FillAudioPage();
    FillGeneralPage();
    FillHotkeysPage();
    FillVideoPage();
    lblAbout->setText(m_main->windowTitle());
}

void TfrmOptions::FillOutputPage() {
    // The lists are read by reference from the capture object and only copied into the combo
    // boxes.
    const TQMCaptureLists& lists = m_capture->Lists();
    fillList(cbVideoCodecs, lists.VideoCodecs, m_capture->Video_Codec);
    fillList(cbAudioCodecs, lists.AudioCodecs, m_capture->Audio_Codec);
    // Numbers are turned into text to match the entries: Audio_SampleRate 44100 gives "44100",
    // entry 7.
    selectStored(cbChannels, QString::number(m_capture->Audio_Channels));
    selectStored(cbBPS, QString::number(m_capture->Audio_BPS));
    selectStored(cbSampleRate, QString::number(m_capture->Audio_SampleRate));
    gbVideoCodec->setChecked(m_capture->Video_Use_Compression);
    gbAudioCodec->setChecked(m_capture->Audio_Use_Compression);
    // Sets whether the Setting button is enabled for the codec just selected; setting the index
    // from code does not emit activated.
    cbVideoCodecsChange();

    // By name, so the order does not depend on the file system.
    const QDir profiles(GetWMVProfilesFolder());
    fillList(cbbWMVProfile,
             profiles.entryList({QStringLiteral("*.prx")},
                                QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                                QDir::Name),
             m_setting->WMVProfile);

    edtFLVVideoBit->setValue(m_capture->FLV_Output_Video_Bitrate);
    edtFLVAudioBit->setValue(m_capture->FLV_Output_Audio_Bitrate);
    // Exact text match: a stored 22050 selects entry 1. Any rate not in the list leaves the
    // starting entry, 44100.
    const int rate = comboTexts(cbbAudioSampleRate)
                         .indexOf(QString::number(m_capture->FLV_Output_Audio_SampleRate));
    if (rate >= 0)
        cbbAudioSampleRate->setCurrentIndex(rate);
    // A negative result leaves the list with no selection.
    const int channels =
        FLVChannelsIndex(m_capture->FLV_Output_Audio_Channels, cbbAudioChannels->count());
    if (channels >= 0)
        cbbAudioChannels->setCurrentIndex(channels);

    // AVI is the fallback when no entry's short name equals the stored OutputFormat. The first
    // match wins.
    cbFormat->setCurrentIndex(0);
    for (int i = 0; i < cbFormat->count(); ++i) {
        if (OutputFormatShortName(cbFormat->itemText(i)) == m_setting->OutputFormat) {
            cbFormat->setCurrentIndex(i);
            break;
        }
    }
    // Shows the sub-page that belongs to the chosen format.
    cbFormatChange();
}

void TfrmOptions::FillAudioPage() {
    fillList(cbAudioInputDevice, m_capture->Lists().AudioCaptureDevices,
             m_capture->Audio_CaptureDevice);
    cbAudioInputDeviceChange();
    // The handler sets the flag, but filling is not browsing. Closing the dialog untouched then
    // triggers no extra line refresh.
    m_browsedAudio = false;
}

void TfrmOptions::FillGeneralPage() {
    // Rounded to the nearest whole FPS; a value outside 1 to 20 is clamped by the spin box's
    // range.
    bsseFrameRate->setValue(qRound(m_capture->Screen_Capture_FrameRate));
    edtJPEGQuality->setValue(m_setting->JPEGQuality);
    const int type = m_setting->CaptureImageType;
    // A stored type outside the list falls back to BMP, so 7 gives index 0.
    cbbSnapFormat->setCurrentIndex(type >= 0 && type < cbbSnapFormat->count() ? type : 0);
}

void TfrmOptions::FillHotkeysPage() {
    bsCRBHotkey->setChecked(m_setting->UseHotkey);
    const QString texts[] = {m_setting->HotkeyStart, m_setting->HotkeyStop, m_setting->HotkeyPause,
                             m_setting->HotkeySnap};
    for (int i = 0; i < 4; ++i)
        m_hotkeyEditors[i]->setKeySequence(HotkeySequence(texts[i]));
    // Brings the enabled state of the list and editors in line with the check box just set.
    bsCRBHotkeyClick();
    lstHotKeys->setCurrentRow(0);
    // Called directly in case row 0 was already current, since then setCurrentRow emits nothing
    // and no editor would be shown.
    lstHotKeysListBoxClick();
}

void TfrmOptions::FillVideoPage() {
    fillList(cbbInputDevice, m_capture->Lists().VideoCaptureDevices,
             m_capture->Video_CaptureDevice);
    cbbInputDeviceChange();
    // As on the audio page, filling does not count as browsing.
    m_browsedVideo = false;
}

// Nothing happens while the list is empty.
void TfrmOptions::cbbInputDeviceChange() {
    if (cbbInputDevice->currentIndex() < 0)
        return;
    m_browsedVideo = true;
    // The capture object lists formats and frame rates for whichever device it holds. The chosen
    // device is put there only for the refresh, and the stored one goes back at the end. After
    // this, the capture's lists belong to the browsed device until RestoreDeviceLists runs.
    const QString kept = m_capture->Video_CaptureDevice;
    m_capture->Video_CaptureDevice = cbbInputDevice->currentText();
    // Clears the old selections before the lists are replaced.
    cbbInputFormat->setCurrentIndex(-1);
    cbbFrameRate->setCurrentIndex(-1);

    m_capture->Video_CaptureDevice_Formats_Refresh();
    QStringList formats;
    for (int i = 0; i < m_capture->Video_CaptureDevice_Formats_GetCount(); ++i)
        formats << m_capture->Video_CaptureDevice_Formats(i);
    // Shown by a short caption; the format's own text is what is stored.
    cbbInputFormat->clear();
    for (const QString& format : formats)
        cbbInputFormat->addItem(VideoFormatCaption(format), format);
    // The stored format is matched against the full texts, not the captions, so a shortened
    // caption cannot change the match.
    cbbInputFormat->setCurrentIndex(StoredTextIndex(formats, m_capture->Video_CaptureFormat));

    m_capture->Video_CaptureDevice_FrameRates_Refresh();
    QStringList rates;
    for (int i = 0; i < m_capture->Video_CaptureDevice_FrameRates_GetCount(); ++i)
        rates << m_capture->Video_CaptureDevice_FrameRates(i);
    cbbFrameRate->clear();
    cbbFrameRate->addItems(rates);
    // Frame rates are matched through FrameRateIndex against the stored numeric Video_FrameRate
    // instead of by text.
    cbbFrameRate->setCurrentIndex(FrameRateIndex(rates, m_capture->Video_FrameRate));

    m_capture->Video_CaptureDevice = kept;
    // Resized after the refill, so the drop-downs fit the new entries.
    fitPopup(cbbInputDevice);
    fitPopup(cbbInputFormat);
}

void TfrmOptions::cbAudioInputDeviceChange() {
    if (cbAudioInputDevice->currentIndex() < 0)
        return;
    m_browsedAudio = true;
    // Same swap-and-restore as the video device, for the capture's line list.
    const QString kept = m_capture->Audio_CaptureDevice;
    m_capture->Audio_CaptureDevice = cbAudioInputDevice->currentText();
    cbAudioInputLine->clear();
    m_capture->Audio_CaptureDevice_Lines_Refresh();
    QStringList lines;
    for (int i = 0; i < m_capture->Audio_CaptureDevice_Lines_GetCount(); ++i)
        lines << m_capture->Audio_CaptureDevice_Lines(i);
    fillList(cbAudioInputLine, lines, m_capture->Audio_CaptureLine);
    m_capture->Audio_CaptureDevice = kept;
    fitPopup(cbAudioInputDevice);
}

// Refreshes the capture's lists again for the device now stored on it: after OK, the chosen
// device; after Cancel, the one from before. An empty device name or an unbrowsed page is skipped.
// The flags are cleared so a second call does nothing.
void TfrmOptions::RestoreDeviceLists() {
    if (m_browsedVideo && !m_capture->Video_CaptureDevice.isEmpty()) {
        m_capture->Video_CaptureDevice_Formats_Refresh();
        m_capture->Video_CaptureDevice_FrameRates_Refresh();
    }
    if (m_browsedAudio && !m_capture->Audio_CaptureDevice.isEmpty())
        m_capture->Audio_CaptureDevice_Lines_Refresh();
    m_browsedVideo = m_browsedAudio = false;
}

void TfrmOptions::cbFormatChange() {
    const int entry = cbFormat->currentIndex();
    // The index is -1 only when the list is empty; the sub-page then stays as it is.
    if (entry >= 0)
        spsNbkOutput->setCurrentIndex(outputSubPage(entry));
}

void TfrmOptions::cbVideoCodecsChange() {
    const QString codec = cbVideoCodecs->currentText();
    // An empty codec name disables the button without querying the capture object. Otherwise the
    // button is enabled when either dialog kind that btnVideoSettingClick opens is available.
    btnVideoSetting->setEnabled(!codec.isEmpty() && (m_capture->Video_Codec_HasDialog(codec, 0) ||
                                                     m_capture->Video_Codec_HasDialog(codec, 4)));
}

void TfrmOptions::btnVideoSettingClick() {
    const QString codec = cbVideoCodecs->currentText();
    // Dialog kind 4 is preferred; kind 0 is used only when 4 is not available.
    if (m_capture->Video_Codec_HasDialog(codec, 4))
        m_capture->Video_Codec_ShowDialog(codec, 4);
    else if (m_capture->Video_Codec_HasDialog(codec, 0))
        m_capture->Video_Codec_ShowDialog(codec, 0);
}

void TfrmOptions::lstHotKeysListBoxClick() {
    const int row = lstHotKeys->currentRow();
    // Only the editor for the selected row is shown. Row -1 hides all four.
    for (int i = 0; i < 4; ++i)
        m_hotkeyEditors[i]->setVisible(i == row);
}

void TfrmOptions::bsCRBHotkeyClick() {
    const bool on = bsCRBHotkey->isChecked();
    lstHotKeys->setEnabled(on);
    for (QKeySequenceEdit* editor : m_hotkeyEditors)
        editor->setEnabled(on);
}

void TfrmOptions::SetPage(int page) {
    // Clamping keeps a stored or out-of-range number from reaching the stack. If no button has
    // that id, the button group has nothing to check and only the stack changes.
    page = ClampOptionsPage(page);
    if (QAbstractButton* button = m_pageButtons->button(page))
        button->setChecked(true);
    spsNbk->setCurrentIndex(page);
    // Stored as OptionActiveIndex when the dialog closes by OK or Cancel.
    FActivePage = page;
}

void TfrmOptions::showEvent(QShowEvent* event) {
    // FormShow runs on the first show only, so showing the dialog again keeps the page the user
    // left it on.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
    QDialog::showEvent(event);
}

void TfrmOptions::FormShow() {
    SetPage(FActivePage);
    // In devices-only mode five buttons are hidden, leaving Video Input and Audio.
    if (FDevicesOnly)
        for (QPushButton* b : {btnAbout, btnSkins, btnOutput, btnGeneral, btnHotKeys})
            b->hide();
}

void TfrmOptions::btnSkinsClick() {
    // names is built in the same order as skins, so an index into one is an index into the other.
    const QList<TSkinItem>& skins = m_main->Skins();
    QStringList names;
    for (const TSkinItem& skin : skins)
        names << skin.Name;
    QInputDialog chooser(this);
    chooser.setObjectName(QStringLiteral("dlgSelectSkin"));
    chooser.setWindowTitle(QStringLiteral("Select skin"));
    chooser.setLabelText(QStringLiteral("Skin:"));
    chooser.setOption(QInputDialog::UseListViewForComboBoxItems);
    chooser.setComboBoxItems(names);
    // QList::value returns a default item for an index out of range, so a bad index only leaves
    // the text unset.
    if (m_main->SkinIndex() >= 0)
        chooser.setTextValue(skins.value(m_main->SkinIndex()).Name);
    if (chooser.exec() != QDialog::Accepted)
        return;
    // indexOf returns the first match, so with duplicate names the first skin of that name is
    // used.
    const int chosen = int(names.indexOf(chooser.textValue()));
    if (chosen < 0)
        return;
    // The skin is applied and saved at once, whether the options dialog later ends with OK or
    // Cancel.
    m_main->ApplySkin(chosen);
    m_setting->SkinName = skins[chosen].Name;
    if (!m_setting->Save())
        qWarning("Tandrel Recorder: could not write %s", qPrintable(m_setting->IniFileName));
}

void TfrmOptions::btnOKClick() {
    TQMVideoCapture& c = *m_capture;
    TSetting& s = *m_setting;

    // The setting stores the short name; the capture's format is derived from that short name, not
    // from the caption.
    s.OutputFormat = OutputFormatShortName(cbFormat->currentText());
    c.OutputFormat = OutputFormatFromText(s.OutputFormat);

    c.Video_Codec = cbVideoCodecs->currentText();
    c.Audio_Codec = cbAudioCodecs->currentText();

    // Each entry pairs a text with the setter it feeds; the editable lists may hold typed text.
    StoreIntegers({
        {cbChannels->currentText(), [&c](int v) { c.Audio_Channels = v; }},
        {cbBPS->currentText(), [&c](int v) { c.Audio_BPS = v; }},
        {cbSampleRate->currentText(), [&c](int v) { c.Audio_SampleRate = v; }},
    });

    c.Video_Use_Compression = gbVideoCodec->isChecked();
    c.Audio_Use_Compression = gbAudioCodec->isChecked();

    s.WMVProfile = cbbWMVProfile->currentText();

    // The channel count is written only when StoreIntegers returns true. Index 0 (Mono) gives 1,
    // and any other index, -1 included, gives 2.
    if (StoreIntegers({
            {edtFLVVideoBit->cleanText(), [&c](int v) { c.FLV_Output_Video_Bitrate = v; }},
            {edtFLVAudioBit->cleanText(), [&c](int v) { c.FLV_Output_Audio_Bitrate = v; }},
            {cbbAudioSampleRate->currentText(), [&c](int v) { c.FLV_Output_Audio_SampleRate = v; }},
        }))
        c.FLV_Output_Audio_Channels = cbbAudioChannels->currentIndex() == 0 ? 1 : 2;

    c.Audio_CaptureDevice = cbAudioInputDevice->currentText();
    c.Audio_CaptureLine = cbAudioInputLine->currentText();

    // The whole FPS from the spin box becomes the capture frame rate.
    c.Screen_Capture_FrameRate = bsseFrameRate->value();

    s.JPEGQuality = edtJPEGQuality->value();
    s.CaptureImageType = cbbSnapFormat->currentIndex();

    // Each video value is written only when its list has a selection, so an empty device list does
    // not wipe the stored values.
    if (cbbInputDevice->currentIndex() >= 0)
        c.Video_CaptureDevice = cbbInputDevice->currentText();
    // currentData holds the format's full text, not the shortened caption shown.
    if (cbbInputFormat->currentIndex() >= 0)
        c.Video_CaptureFormat = cbbInputFormat->currentData().toString();
    if (cbbFrameRate->currentIndex() >= 0) {
        bool ok = false;
        // Trimmed first, so " 29.97 " gives 29.97; text that does not parse leaves the old rate.
        const double rate = cbbFrameRate->currentText().trimmed().toDouble(&ok);
        if (ok)
            c.Video_FrameRate = rate;
    }

    s.UseHotkey = bsCRBHotkey->isChecked();
    s.HotkeyStart = HotkeyTextOf(m_hotkeyEditors[0]->keySequence());
    s.HotkeyStop = HotkeyTextOf(m_hotkeyEditors[1]->keySequence());
    s.HotkeyPause = HotkeyTextOf(m_hotkeyEditors[2]->keySequence());
    s.HotkeySnap = HotkeyTextOf(m_hotkeyEditors[3]->keySequence());

    // Runs after the four hotkey texts are stored, so the main window picks up the new keys.
    m_main->ApplyHotkeys(true);

    s.OptionActiveIndex = FActivePage;
    if (!s.Save())
        qWarning("Tandrel Recorder: could not write %s", qPrintable(s.IniFileName));
    // Runs after the devices are stored, so the capture's lists are refreshed for the devices just
    // chosen.
    RestoreDeviceLists();
    QDialog::accept();
}

void TfrmOptions::btnCancelClick() {
    // Cancel still saves the settings so the last page shown is remembered; the capture fields
    // were not changed by the dialog.
    m_setting->OptionActiveIndex = FActivePage;
    if (!m_setting->Save())
        qWarning("Tandrel Recorder: could not write %s", qPrintable(m_setting->IniFileName));
    RestoreDeviceLists();
    QDialog::reject();
}

// Escape and closing the window both end here, so they save the page and restore the lists like
// Cancel. btnCancelClick calls QDialog::reject, not this override, so there is no loop.
void TfrmOptions::reject() {
    btnCancelClick();
}

void TfrmOptions::lblURLClick() {
    OpenURL(GetHomePageURL());
}

bool TfrmOptions::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lblURL && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        lblURLClick();
        // Returning true consumes the release; all other events go on to the base filter.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
