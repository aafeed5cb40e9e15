/*
 * The non-modal Annotation Option dialog edits the date/time stamp, the caption and the watermark
 * held in a TSetting. Buttons on the left pick one of three stacked pages. The date/time and
 * caption pages share a tab set built by CreateStyleTabs into a TStyleControls (AD and AC). The
 * constructor builds the widgets first, and FormCreate then activates two language components,
 * matched by object name, and loads the setting into the controls. Apply writes the controls back
 * into the setting and then calls the apply callback; OK applies and closes, Cancel only closes.
 * The dialog deletes itself on close.
 */
#include "UnitAnnotationOption.h"

#include "AnnotationRules.h"
#include "MLang.h"
#include "SkinControls.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A list's index is the number stored in the setting, so reordering the entries changes what
// stored values mean.
const QStringList kGradientModes{QStringLiteral("Horizontal"), QStringLiteral("Vertical"),
                                 QStringLiteral("Forward Diagonal"),
                                 QStringLiteral("Backward Diagonal")};
const QStringList kEffectsModes{
    QStringLiteral("None"),           QStringLiteral("Inner border"),
    QStringLiteral("Outer border"),   QStringLiteral("Inner and outer borders"),
    QStringLiteral("Embossed"),       QStringLiteral("Outline"),
    QStringLiteral("Filled outline"), QStringLiteral("Halo")};
// The rotation and flip radio button ids are these indexes, 0..3.
const QStringList kRotations{QStringLiteral("0"), QStringLiteral("90"), QStringLiteral("180"),
                             QStringLiteral("270")};
// The doubled ampersand shows one literal "&" in the radio caption instead of marking a shortcut.
const QStringList kFlips{QStringLiteral("None"), QStringLiteral("X"), QStringLiteral("Y"),
                         QStringLiteral("X && Y")};
const QString kPictureFilter =
    QStringLiteral("All (*.bmp *.gif *.jpg *.png);;Bitmaps (*.bmp);;GIF (*.gif);;JPEG (*.jpg);;"
                   "PNG (*.png)");
// Upper bound for both border-size spin boxes; the lower bound is 0.
constexpr int kMaxBorderSize = 10;

// Returns its argument so a widget can be created and named in one expression; the names are what
// the TMLang ignore lists in FormCreate match.
template <typename T> T* named(T* object, const QString& name) {
    object->setObjectName(name);
    return object;
}

QLabel* addLabel(QWidget* parent, const QString& name, const QString& caption) {
    return named(new QLabel(caption, parent), name);
}

QPushButton* addButton(QWidget* parent, const QString& name, const QString& caption) {
    auto* b = named(new QPushButton(caption, parent), name);
    // Off so that Enter reaches the dialog's default OK button instead of the button that has
    // focus.
    b->setAutoDefault(false);
    return b;
}

QComboBox* addList(QWidget* parent, const QString& name, const QStringList& items) {
    auto* combo = named(new QComboBox(parent), name);
    combo->addItems(items);
    return combo;
}

QComboBox* addEditableList(QWidget* parent, const QString& name) {
    auto* combo = named(new QComboBox(parent), name);
    combo->setEditable(true);
    // NoInsert keeps typed text out of the list; history is taken in only when the page is stored,
    // through takeHistory.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(12);
    return combo;
}

TColorButton* addColor(QWidget* parent, const QString& name) {
    auto* b = named(new TColorButton(parent), name);
    b->setFixedWidth(56);
    return b;
}

QStringList comboTexts(const QComboBox* combo) {
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

// An editable list shows its history with entry 0 chosen.
void fillHistory(QComboBox* combo, const QStringList& history) {
    combo->clear();
    combo->addItems(history);
    // Choosing entry 0 also puts it in the edit field; with no history the edit field is emptied
    // instead.
    if (history.isEmpty())
        combo->setEditText(QString());
    else
        combo->setCurrentIndex(0);
}

// The history after the typed text is taken in; the list shows it at once.
QStringList takeHistory(QComboBox* combo) {
    // The typed text is read from currentText before the list is rebuilt, since the rebuild
    // replaces it.
    QStringList history = comboTexts(combo);
    UpdateHistory(history, combo->currentText());
    fillHistory(combo, history);
    return history;
}

// The picture of a position button: the picture frame with the cell marked.
QIcon positionIcon(int position) {
    QPixmap pm(22, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QColor(100, 110, 125));
    p.setBrush(QColor(235, 238, 244));
    p.drawRect(0, 0, 21, 15);
    // Position 1..9 runs row by row over a 3x3 grid of 6x4 cells inside a 2-pixel margin: position
    // 5 is cell 4, drawn at (8, 6).
    const int cell = position - 1;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 80, 160));
    p.drawRect(2 + (cell % 3) * 6, 2 + (cell / 3) * 4, 6, 4);
    p.end();
    return QIcon(pm);
}

void pressPosition(QButtonGroup* buttons, int position) {
    // The lookup can return null, so a position without a button leaves the group unchanged.
    if (QAbstractButton* b = buttons->button(PositionOrFirst(position)))
        b->setChecked(true);
}

} // namespace

TfrmAnnotationOption::TfrmAnnotationOption(QWidget* owner, TSetting* setting,
                                           std::function<void()> applyAnnotations)
    : QDialog(owner), m_setting(setting), m_apply(std::move(applyAnnotations)) {
    setObjectName(QStringLiteral("frmAnnotationOption"));
    setWindowTitle(QStringLiteral("Annotation Option"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    // Closing destroys the dialog, so the OK and Cancel buttons both end its life.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    // The widgets must exist before FormCreate loads the setting into them.
    CreateControls();
    FormCreate();
}

void TfrmAnnotationOption::CreateControls() {
    auto* left = named(new QFrame(this), QStringLiteral("spsPnlLeft"));
    left->setFrameShape(QFrame::StyledPanel);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(6, 6, 6, 6);
    spsBtnDateTime = addButton(left, QStringLiteral("spsBtnDateTime"), QStringLiteral("Date Time"));
    spsBtnCaption = addButton(left, QStringLiteral("spsBtnCaption"), QStringLiteral("Caption"));
    spsBtnWatermark =
        addButton(left, QStringLiteral("spsBtnWatermark"), QStringLiteral("Watermark"));
    for (QPushButton* b : {spsBtnDateTime, spsBtnCaption, spsBtnWatermark}) {
        b->setCheckable(true);
        b->setMinimumHeight(30);
        leftColumn->addWidget(b);
    }
    leftColumn->addStretch(1);
    // Button groups are exclusive by default, so checking one page button unchecks the others; the
    // ids 0..2 equal the stacked page indexes.
    auto* pageButtons = new QButtonGroup(this);
    pageButtons->addButton(spsBtnDateTime, 0);
    pageButtons->addButton(spsBtnCaption, 1);
    pageButtons->addButton(spsBtnWatermark, 2);

    // A page control without tabs: the left buttons choose the page.
    spsNbk = named(new QStackedWidget(this), QStringLiteral("spsNbk"));
    // This order must match the button ids above and the indexes ShowPage uses.
    spsNbk->addWidget(CreateDateTimePage());
    spsNbk->addWidget(CreateCaptionPage());
    spsNbk->addWidget(CreateWatermarkPage());

    spsBtnOK = addButton(this, QStringLiteral("spsBtnOK"), QStringLiteral("&OK"));
    // Makes Enter press OK.
    spsBtnOK->setDefault(true);
    spsBtnCancel = addButton(this, QStringLiteral("spsBtnCancel"), QStringLiteral("&Cancel"));
    spsBtnApply = addButton(this, QStringLiteral("spsBtnApply"), QStringLiteral("&Apply"));

    auto* body = new QHBoxLayout;
    body->addWidget(left);
    body->addWidget(spsNbk, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(spsBtnOK);
    bottom->addWidget(spsBtnCancel);
    bottom->addWidget(spsBtnApply);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->addLayout(body, 1);
    outer->addLayout(bottom);

    connect(spsBtnDateTime, &QPushButton::clicked, this,
            &TfrmAnnotationOption::spsBtnDateTimeClick);
    connect(spsBtnCaption, &QPushButton::clicked, this, &TfrmAnnotationOption::spsBtnCaptionClick);
    connect(spsBtnWatermark, &QPushButton::clicked, this,
            &TfrmAnnotationOption::spsBtnWatermarkClick);
    connect(spsBtnOK, &QPushButton::clicked, this, &TfrmAnnotationOption::spsBtnOKClick);
    connect(spsBtnCancel, &QPushButton::clicked, this, &TfrmAnnotationOption::spsBtnCancelClick);
    connect(spsBtnApply, &QPushButton::clicked, this, &TfrmAnnotationOption::spsBtnApplyClick);
}

QWidget* TfrmAnnotationOption::CreateDateTimePage() {
    auto* page = named(new QWidget, QStringLiteral("spsPgDateTime"));
    AD.Tabs = named(new QTabWidget(page), QStringLiteral("spsPcDateTime"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(AD.Tabs);

    auto* main = named(new QWidget, QStringLiteral("spsTsADMain"));
    spsCbADDate =
        named(new QCheckBox(QStringLiteral("Show Date"), main), QStringLiteral("spsCbADDate"));
    spsCbADTime =
        named(new QCheckBox(QStringLiteral("Show Time"), main), QStringLiteral("spsCbADTime"));
    spsCbADTimeFirst = named(new QCheckBox(QStringLiteral("Time First"), main),
                             QStringLiteral("spsCbADTimeFirst"));
    spsCbbADDateFormat = addEditableList(main, QStringLiteral("spsCbbADDateFormat"));
    spsCbbADTimeFormat = addEditableList(main, QStringLiteral("spsCbbADTimeFormat"));
    AD.FontButton = addButton(main, QStringLiteral("spsBtnADFont"), QStringLiteral("Font ..."));
    AD.Background = addColor(main, QStringLiteral("spsClrADTextBG"));
    AD.Transparency = named(new TTrackEdit(0, 255, main), QStringLiteral("spsEdtADTransparency"));
    spsLblPreview = addLabel(main, QStringLiteral("spsLblPreview"), QString());
    spsLblPreview->setFrameShape(QFrame::StyledPanel);
    spsLblPreview->setFrameShadow(QFrame::Sunken);
    spsLblPreview->setAlignment(Qt::AlignCenter);
    spsLblPreview->setMinimumHeight(28);

    auto* grid = new QGridLayout(main);
    auto* switches = new QHBoxLayout;
    switches->addWidget(spsCbADDate);
    switches->addWidget(spsCbADTime);
    switches->addWidget(spsCbADTimeFirst);
    switches->addStretch(1);
    grid->addLayout(switches, 0, 0, 1, 3);
    grid->addWidget(
        addLabel(main, QStringLiteral("spsLblADDateFormat"), QStringLiteral("Date Format:")), 1, 0);
    grid->addWidget(spsCbbADDateFormat, 1, 1, 1, 2);
    grid->addWidget(
        addLabel(main, QStringLiteral("spsLblADTimeFormat"), QStringLiteral("Time Format:")), 2, 0);
    grid->addWidget(spsCbbADTimeFormat, 2, 1, 1, 2);
    auto* styleRow = new QHBoxLayout;
    styleRow->addWidget(AD.FontButton);
    styleRow->addStretch(1);
    styleRow->addWidget(
        addLabel(main, QStringLiteral("spsLblADTextBG"), QStringLiteral("Background Color:")));
    styleRow->addWidget(AD.Background);
    grid->addLayout(styleRow, 3, 0, 1, 3);
    grid->addWidget(
        addLabel(main, QStringLiteral("spsLblADTransparency"), QStringLiteral("Transparency:")), 4,
        0);
    grid->addWidget(AD.Transparency, 4, 1, 1, 2);
    grid->addWidget(spsLblPreview, 5, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(6, 1);
    AD.Tabs->addTab(main, QStringLiteral("Main"));
    // Called after the Main tab is added, so Main stays first. The "AD" prefix forms names such as
    // spsCbbADGradientMode, which FormCreate's ignore list names.
    CreateStyleTabs(AD, QStringLiteral("AD"));

    // Text edits and list choices both update the preview at once.
    connect(spsCbbADDateFormat, &QComboBox::currentTextChanged, this,
            &TfrmAnnotationOption::UpdatePreview);
    connect(spsCbbADTimeFormat, &QComboBox::currentTextChanged, this,
            &TfrmAnnotationOption::UpdatePreview);
    // clicked, unlike toggled, does not fire on setChecked, so LoadDateTime calls UpdatePreview
    // itself.
    for (QCheckBox* c : {spsCbADDate, spsCbADTime, spsCbADTimeFirst})
        connect(c, &QCheckBox::clicked, this, &TfrmAnnotationOption::UpdatePreview);
    connect(AD.FontButton, &QPushButton::clicked, this, &TfrmAnnotationOption::spsBtnADFontClick);
    return page;
}

QWidget* TfrmAnnotationOption::CreateCaptionPage() {
    auto* page = named(new QWidget, QStringLiteral("spsPgCaption"));
    AC.Tabs = named(new QTabWidget(page), QStringLiteral("spsPcCaption"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(AC.Tabs);

    auto* main = named(new QWidget, QStringLiteral("spsTsACMain"));
    spsCbACEnable = named(new QCheckBox(QStringLiteral("Enable Caption"), main),
                          QStringLiteral("spsCbACEnable"));
    spsCbbACCaption = addEditableList(main, QStringLiteral("spsCbbACCaption"));
    AC.FontButton = addButton(main, QStringLiteral("spsBtnACFont"), QStringLiteral("Font ..."));
    AC.Background = addColor(main, QStringLiteral("spsClrACTextBG"));
    AC.Transparency = named(new TTrackEdit(0, 255, main), QStringLiteral("spsEdtACTransparency"));

    auto* grid = new QGridLayout(main);
    grid->addWidget(spsCbACEnable, 0, 0, 1, 3);
    grid->addWidget(spsCbbACCaption, 1, 0, 1, 3);
    auto* styleRow = new QHBoxLayout;
    styleRow->addWidget(AC.FontButton);
    styleRow->addStretch(1);
    styleRow->addWidget(
        addLabel(main, QStringLiteral("spsLblACTextBG"), QStringLiteral("Background Color:")));
    styleRow->addWidget(AC.Background);
    grid->addLayout(styleRow, 2, 0, 1, 3);
    grid->addWidget(
        addLabel(main, QStringLiteral("spsLblACTransparency"), QStringLiteral("Transparency:")), 3,
        0);
    grid->addWidget(AC.Transparency, 3, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(4, 1);
    AC.Tabs->addTab(main, QStringLiteral("Main"));
    CreateStyleTabs(AC, QStringLiteral("AC"));

    connect(AC.FontButton, &QPushButton::clicked, this, &TfrmAnnotationOption::spsBtnACFontClick);
    return page;
}

void TfrmAnnotationOption::CreateStyleTabs(TStyleControls& style, const QString& prefix) {
    // With prefix "AC", "spsCb%1Gradient" becomes "spsCbACGradient".
    const auto name = [&](const char* pattern) { return QString::fromLatin1(pattern).arg(prefix); };

    // All five tabs in view: the dialog grows to hold them.
    style.Tabs->setUsesScrollButtons(false);

    auto* gradient = named(new QWidget, name("spsTs%1Gradient"));
    style.GradientEnable =
        named(new QCheckBox(QStringLiteral("Enable"), gradient), name("spsCb%1Gradient"));
    style.GradientColor1 = addColor(gradient, name("spsClr%1Color1"));
    style.GradientColor2 = addColor(gradient, name("spsClr%1Color2"));
    style.GradientMode = addList(gradient, name("spsCbb%1GradientMode"), kGradientModes);
    auto* g = new QGridLayout(gradient);
    g->addWidget(style.GradientEnable, 0, 0, 1, 2);
    g->addWidget(addLabel(gradient, name("spsLbl%1Color1"), QStringLiteral("Color1:")), 1, 0);
    g->addWidget(style.GradientColor1, 1, 1, Qt::AlignLeft);
    g->addWidget(addLabel(gradient, name("spsLbl%1Color2"), QStringLiteral("Color2:")), 2, 0);
    g->addWidget(style.GradientColor2, 2, 1, Qt::AlignLeft);
    g->addWidget(addLabel(gradient, name("spsLbl%1GradientMode"), QStringLiteral("Mode:")), 3, 0);
    g->addWidget(style.GradientMode, 3, 1);
    g->setColumnStretch(2, 1);
    g->setRowStretch(4, 1);
    style.Tabs->addTab(gradient, QStringLiteral("Gradient"));

    auto* effects = named(new QWidget, name("spsTs%1Effects"));
    style.EffectsMode = addList(effects, name("spsCbb%1EffectsMode"), kEffectsModes);
    style.InnerColor = addColor(effects, name("spsClr%1InnerColor"));
    style.OuterColor = addColor(effects, name("spsClr%1OuterColor"));
    style.InnerSize = named(new QSpinBox(effects), name("spsEdt%1InnerSize"));
    style.OuterSize = named(new QSpinBox(effects), name("spsEdt%1OuterSize"));
    for (QSpinBox* s : {style.InnerSize, style.OuterSize})
        s->setRange(0, kMaxBorderSize);
    auto* e = new QGridLayout(effects);
    e->addWidget(addLabel(effects, name("spsLbl%1EffectsMode"), QStringLiteral("Mode:")), 0, 0);
    e->addWidget(style.EffectsMode, 0, 1, 1, 3);
    e->addWidget(addLabel(effects, name("spsLbl%1InnerColor"), QStringLiteral("Inner Color:")), 1,
                 0);
    e->addWidget(style.InnerColor, 1, 1, Qt::AlignLeft);
    e->addWidget(addLabel(effects, name("spsLbl%1OuterColor"), QStringLiteral("Outer Color:")), 1,
                 2);
    e->addWidget(style.OuterColor, 1, 3, Qt::AlignLeft);
    e->addWidget(addLabel(effects, name("spsLbl%1InnerSize"), QStringLiteral("Inner Size:")), 2, 0);
    e->addWidget(style.InnerSize, 2, 1, Qt::AlignLeft);
    e->addWidget(addLabel(effects, name("spsLbl%1OuterSize"), QStringLiteral("Outer Size:")), 2, 2);
    e->addWidget(style.OuterSize, 2, 3, Qt::AlignLeft);
    e->setColumnStretch(4, 1);
    e->setRowStretch(3, 1);
    style.Tabs->addTab(effects, QStringLiteral("Effects"));

    auto* rotation = named(new QWidget, name("spsTs%1Rotation"));
    // Radio button ids are list indexes 0..n-1, and each button is named "<group>_<index>".
    auto radioGroup = [&](const QString& groupName, const QString& caption,
                          const QStringList& items, QButtonGroup*& buttons) {
        auto* box = named(new QGroupBox(caption, rotation), groupName);
        auto* row = new QHBoxLayout(box);
        buttons = new QButtonGroup(box);
        for (int i = 0; i < items.size(); ++i) {
            // The group box gives the radio buttons their shared layout, and the QButtonGroup
            // holds the ids.
            auto* radio = named(new QRadioButton(items[i], box),
                                QStringLiteral("%1_%2").arg(groupName).arg(i));
            buttons->addButton(radio, i);
            row->addWidget(radio, 1);
        }
        return box;
    };
    style.Rotation = radioGroup(name("spsRg%1Rotation"), QStringLiteral("Rotation"), kRotations,
                                style.RotationButtons);
    style.Flip = radioGroup(name("spsRg%1Flip"), QStringLiteral("Flip"), kFlips, style.FlipButtons);
    auto* r = new QVBoxLayout(rotation);
    r->addWidget(style.Rotation);
    r->addWidget(style.Flip);
    r->addStretch(1);
    style.Tabs->addTab(rotation, QStringLiteral("Rotation"));

    auto* position = named(new QWidget, name("spsTs%1Position"));
    style.PositionPanel =
        CreatePositionPanel(position, name("spsPnl%1Position"), style.PositionButtons);
    auto* p = new QHBoxLayout(position);
    p->addWidget(style.PositionPanel);
    p->addStretch(1);
    style.Tabs->addTab(position, QStringLiteral("Position"));
}

QGroupBox* TfrmAnnotationOption::CreatePositionPanel(QWidget* parent, const QString& name,
                                                     QButtonGroup*& buttons) {
    auto* panel = named(new QGroupBox(QStringLiteral("Position"), parent), name);
    auto* grid = new QGridLayout(panel);
    grid->setSpacing(2);
    buttons = new QButtonGroup(panel);
    // Exclusive, so at most one position is pressed; checkedId is -1 until one is.
    buttons->setExclusive(true);
    for (int position = 1; position <= 9; ++position) {
        auto* b = named(new QToolButton(panel), QStringLiteral("%1_%2").arg(name).arg(position));
        b->setCheckable(true);
        b->setIcon(positionIcon(position));
        b->setIconSize(QSize(22, 16));
        b->setFixedSize(QSize(34, 26));
        buttons->addButton(b, position);
        grid->addWidget(b, (position - 1) / 3, (position - 1) % 3);
    }
    return panel;
}

QWidget* TfrmAnnotationOption::CreateWatermarkPage() {
    auto* page = named(new QWidget, QStringLiteral("spsPgWatermark"));
    spsCbAWEnable = named(new QCheckBox(QStringLiteral("Enable Watermark"), page),
                          QStringLiteral("spsCbAWEnable"));
    // lbl1 and the file controls are excluded from the first language component by these names.
    lbl1 = addLabel(page, QStringLiteral("lbl1"), QStringLiteral("File:"));
    edtWatermarkFile = named(new QLineEdit(page), QStringLiteral("edtWatermarkFile"));
    spsBtnAWFile = named(new QToolButton(page), QStringLiteral("spsBtnAWFile"));
    spsBtnAWFile->setText(QStringLiteral("..."));
    spsPnlAWPosition =
        CreatePositionPanel(page, QStringLiteral("spsPnlAWPosition"), m_awPositionButtons);
    spsTrackEdtAWTransparency =
        named(new TTrackEdit(0, 255, page), QStringLiteral("spsTrackEdtAWTransparency"));
    spsGbAWTransparentColor = named(new QGroupBox(QStringLiteral("Transparent Color"), page),
                                    QStringLiteral("spsGbAWTransparentColor"));
    // The group's check state is the setting's UseTransparentColor; while it is unchecked, Qt
    // disables the colour button inside it.
    spsGbAWTransparentColor->setCheckable(true);
    spsClrAWTransparentColor =
        addColor(spsGbAWTransparentColor, QStringLiteral("spsClrAWTransparentColor"));
    auto* keyed = new QHBoxLayout(spsGbAWTransparentColor);
    keyed->addWidget(spsClrAWTransparentColor);
    keyed->addStretch(1);

    auto* grid = new QGridLayout(page);
    grid->addWidget(spsCbAWEnable, 0, 0, 1, 3);
    grid->addWidget(lbl1, 1, 0);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(edtWatermarkFile, 1);
    fileRow->addWidget(spsBtnAWFile);
    grid->addLayout(fileRow, 1, 1, 1, 2);
    auto* lower = new QHBoxLayout;
    lower->addWidget(spsPnlAWPosition);
    auto* right = new QVBoxLayout;
    right->addWidget(
        addLabel(page, QStringLiteral("spsLblAWTransparency"), QStringLiteral("Transparency:")));
    right->addWidget(spsTrackEdtAWTransparency);
    right->addWidget(spsGbAWTransparentColor);
    right->addStretch(1);
    lower->addLayout(right, 1);
    grid->addLayout(lower, 2, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(3, 1);

    connect(spsBtnAWFile, &QToolButton::clicked, this, &TfrmAnnotationOption::spsBtnAWFileClick);
    return page;
}

void TfrmAnnotationOption::FormCreate() {
    // Two language components: the first leaves the file name alone, the
    // second every control that carries the user's data.
    MLang =
        named(new TMLang(this, QStringLiteral("TfrmAnnotationOption")), QStringLiteral("MLang"));
    MLang->SetIgnoreEmptyString(true);
    MLang->SetIgnoreControls({QStringLiteral("spsBtnAWFile"), QStringLiteral("lbl1"),
                              QStringLiteral("edtWatermarkFile")});
    MLang->Activate();
    MLang1 =
        named(new TMLang(this, QStringLiteral("TfrmAnnotationOption")), QStringLiteral("MLang1"));
    MLang1->SetIgnoreEmptyString(true);
    // Each entry must equal an objectName set when the controls were created; a renamed control
    // drops out of the list unnoticed.
    MLang1->SetIgnoreControls({
        QStringLiteral("spsCbbADDateFormat"),
        QStringLiteral("spsCbbADTimeFormat"),
        QStringLiteral("spsLblPreview"),
        QStringLiteral("spsEdtADTransparency"),
        QStringLiteral("spsClrADTextBG"),
        QStringLiteral("spsCbbADGradientMode"),
        QStringLiteral("spsCbbADEffectsMode"),
        QStringLiteral("spsEdtADInnerSize"),
        QStringLiteral("spsEdtADOuterSize"),
        QStringLiteral("spsCbbACCaption"),
        QStringLiteral("spsEdtACTransparency"),
        QStringLiteral("spsCbbACGradientMode"),
        QStringLiteral("spsCbbACEffectsMode"),
        QStringLiteral("spsEdtACInnerSize"),
        QStringLiteral("spsEdtACOuterSize"),
        QStringLiteral("edtWatermarkFile"),
        QStringLiteral("spsTrackEdtAWTransparency"),
    });
    MLang1->Activate();

    // Set before loading, so when SetColor gets kAnnotationNoBackground the swatch already draws
    // the crossed-out frame.
    AD.Background->SetAutomaticColor(kAnnotationNoBackground);
    AC.Background->SetAutomaticColor(kAnnotationNoBackground);
    // Without a setting, the controls keep their defaults and Apply writes nothing.
    if (m_setting) {
        LoadDateTime();
        LoadCaption();
        LoadWatermark();
    }
    ShowPage(0);
}

void TfrmAnnotationOption::ShowPage(int page) {
    QPushButton* buttons[] = {spsBtnDateTime, spsBtnCaption, spsBtnWatermark};
    // Any page outside 0..2 falls back to the date/time page.
    if (page < 0 || page > 2)
        page = 0;
    spsNbk->setCurrentIndex(page);
    // Needed because page changes made in code, like the first one from FormCreate, press no
    // button; the exclusive group clears the others.
    buttons[page]->setChecked(true);
}

void TfrmAnnotationOption::spsBtnDateTimeClick() {
    ShowPage(0);
}

void TfrmAnnotationOption::spsBtnCaptionClick() {
    ShowPage(1);
}

void TfrmAnnotationOption::spsBtnWatermarkClick() {
    ShowPage(2);
}

int TfrmAnnotationOption::PressedPosition(const QButtonGroup* buttons) {
    const int id = buttons->checkedId();
    // A checkedId of -1 (nothing pressed) and ids outside 1..9 both become 0, which the store
    // methods treat as "keep the stored position".
    return id >= 1 && id <= 9 ? id : 0;
}

void TfrmAnnotationOption::LoadStyle(TStyleControls& style, TAnnotationText& text) {
    style.Transparency->SetValue(text.Transparency);
    // The font is held in TStyleControls rather than in a widget; PickFont edits this copy, and it
    // reaches the setting only on Apply.
    style.Font = text.Font;
    style.Background->SetColor(text.BackgroundColor);
    style.GradientEnable->setChecked(text.EnableGradient);
    style.GradientColor1->SetColor(text.GradientColor1);
    style.GradientColor2->SetColor(text.GradientColor2);
    // The checked index is written back into text, so loading alone can change the setting's mode
    // values.
    text.GradientMode = ListIndexOrFirst(text.GradientMode, int(kGradientModes.size()));
    style.GradientMode->setCurrentIndex(text.GradientMode);
    text.EffectsMode = ListIndexOrFirst(text.EffectsMode, int(kEffectsModes.size()));
    style.EffectsMode->setCurrentIndex(text.EffectsMode);
    style.InnerColor->SetColor(text.EffectsColor1);
    style.OuterColor->SetColor(text.EffectsColor2);
    style.InnerSize->setValue(text.EffectsSize1);
    style.OuterSize->setValue(text.EffectsSize2);
    text.RotationMode = ListIndexOrFirst(text.RotationMode, int(kRotations.size()));
    // The rotation and flip indexes are checked against their lists before the button lookup.
    style.RotationButtons->button(text.RotationMode)->setChecked(true);
    text.FlipMode = ListIndexOrFirst(text.FlipMode, int(kFlips.size()));
    style.FlipButtons->button(text.FlipMode)->setChecked(true);
    // The stored position picks its button; when nothing is pressed, StoreStyle leaves
    // text.Position as it is.
    pressPosition(style.PositionButtons, text.Position);
}

void TfrmAnnotationOption::StoreStyle(const TStyleControls& style, TAnnotationText& text) const {
    text.Transparency = style.Transparency->Value();
    text.Font = style.Font;
    text.BackgroundColor = style.Background->Color();
    text.EnableGradient = style.GradientEnable->isChecked();
    text.GradientColor1 = style.GradientColor1->Color();
    text.GradientColor2 = style.GradientColor2->Color();
    text.GradientMode = style.GradientMode->currentIndex();
    text.EffectsMode = style.EffectsMode->currentIndex();
    text.EffectsColor1 = style.InnerColor->Color();
    text.EffectsColor2 = style.OuterColor->Color();
    text.EffectsSize1 = style.InnerSize->value();
    text.EffectsSize2 = style.OuterSize->value();
    text.RotationMode = style.RotationButtons->checkedId();
    text.FlipMode = style.FlipButtons->checkedId();
    if (const int position = PressedPosition(style.PositionButtons))
        text.Position = position;
}

void TfrmAnnotationOption::LoadDateTime() {
    spsCbADDate->setChecked(m_setting->ShowDate);
    spsCbADTime->setChecked(m_setting->ShowTime);
    spsCbADTimeFirst->setChecked(m_setting->TimeFirst);
    fillHistory(spsCbbADDateFormat, m_setting->DateFormats);
    fillHistory(spsCbbADTimeFormat, m_setting->TimeFormats);
    LoadStyle(AD, m_setting->DateFont);
    // fillHistory may already have refreshed the preview through currentTextChanged, but this call
    // makes sure it matches the loaded switches and both formats.
    UpdatePreview();
}

void TfrmAnnotationOption::LoadCaption() {
    spsCbACEnable->setChecked(m_setting->ShowCaption);
    fillHistory(spsCbbACCaption, m_setting->CaptionLines);
    LoadStyle(AC, m_setting->CaptionFont);
}

void TfrmAnnotationOption::LoadWatermark() {
    spsCbAWEnable->setChecked(m_setting->ShowWatermark);
    edtWatermarkFile->setText(m_setting->WatermarkFileName);
    spsTrackEdtAWTransparency->SetValue(m_setting->Transparency);
    spsGbAWTransparentColor->setChecked(m_setting->UseTransparentColor);
    spsClrAWTransparentColor->SetColor(m_setting->TransparentColor);
    pressPosition(m_awPositionButtons, m_setting->Position);
}

void TfrmAnnotationOption::StoreDateTime() {
    m_setting->ShowDate = spsCbADDate->isChecked();
    m_setting->ShowTime = spsCbADTime->isChecked();
    m_setting->TimeFirst = spsCbADTimeFirst->isChecked();
    // takeHistory also refills each combo, so the lists show the new history order right away.
    m_setting->DateFormats = takeHistory(spsCbbADDateFormat);
    m_setting->TimeFormats = takeHistory(spsCbbADTimeFormat);
    StoreStyle(AD, m_setting->DateFont);
}

void TfrmAnnotationOption::StoreCaption() {
    m_setting->ShowCaption = spsCbACEnable->isChecked();
    m_setting->CaptionLines = takeHistory(spsCbbACCaption);
    StoreStyle(AC, m_setting->CaptionFont);
}

void TfrmAnnotationOption::StoreWatermark() {
    m_setting->ShowWatermark = spsCbAWEnable->isChecked();
    m_setting->WatermarkFileName = edtWatermarkFile->text();
    m_setting->Transparency = spsTrackEdtAWTransparency->Value();
    m_setting->UseTransparentColor = spsGbAWTransparentColor->isChecked();
    m_setting->TransparentColor = spsClrAWTransparentColor->Color();
    // With no position pressed, the stored watermark position stays as it was.
    if (const int position = PressedPosition(m_awPositionButtons))
        m_setting->Position = position;
}

void TfrmAnnotationOption::UpdatePreview() {
    const QString pattern = PreviewPattern(
        spsCbADDate->isChecked(), spsCbbADDateFormat->currentText(), spsCbADTime->isChecked(),
        spsCbbADTimeFormat->currentText(), spsCbADTimeFirst->isChecked());
    // The preview renders the current time with the pattern made from the page's switches and
    // formats.
    spsLblPreview->setText(PreviewText(pattern, QDateTime::currentDateTime()));
}

bool TfrmAnnotationOption::PickFont(TFont& font) {
    // The font dialog also chooses the colour, as the text is drawn in it.
    QFontDialog dialog(font.ToQFont(), this);
    // The non-native dialog has a Qt widget tree that the colour row can be added to.
    dialog.setOption(QFontDialog::DontUseNativeDialog);
    auto* colour = new TColorButton(&dialog);
    colour->setObjectName(QStringLiteral("FontColor"));
    colour->SetColor(font.Color);
    auto* colourLabel = new QLabel(QStringLiteral("Color:"), &dialog);
    const QList<QGroupBox*> groups = dialog.findChildren<QGroupBox*>();
    // The row goes into the first group box's box layout when it has one, else into a new row
    // across the bottom of the dialog's grid.
    auto* effects = groups.isEmpty() ? nullptr : qobject_cast<QBoxLayout*>(groups[0]->layout());
    auto* row = new QHBoxLayout;
    row->addWidget(colourLabel);
    row->addWidget(colour);
    row->addStretch(1);
    if (effects)
        effects->addLayout(row);
    else if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addLayout(row, grid->rowCount(), 0, 1, grid->columnCount());
    // A cancelled dialog leaves the font untouched.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QFont chosen = dialog.selectedFont();
    font.Name = chosen.family();
    // pointSize() is -1 for a font sized in pixels, which keeps the previous size.
    if (chosen.pointSize() > 0)
        font.Size = chosen.pointSize();
    // Each font property maps to one style bit, e.g. bold italic gives fsBold | fsItalic.
    font.Style = (chosen.bold() ? fsBold : 0) | (chosen.italic() ? fsItalic : 0) |
                 (chosen.underline() ? fsUnderline : 0) | (chosen.strikeOut() ? fsStrikeOut : 0);
    // Read before returning, while the colour button still exists as a child of the dialog.
    font.Color = colour->Color();
    return true;
}

void TfrmAnnotationOption::spsBtnADFontClick() {
    // The edited font waits in AD.Font until Apply stores it.
    PickFont(AD.Font);
}

void TfrmAnnotationOption::spsBtnACFontClick() {
    PickFont(AC.Font);
}

void TfrmAnnotationOption::spsBtnAWFileClick() {
    const QString current = edtWatermarkFile->text();
    // The file dialog opens in the current watermark's folder, or in the platform default when the
    // field is empty.
    const QString folder = current.isEmpty() ? QString() : QFileInfo(current).absolutePath();
    const QString chosen = QFileDialog::getOpenFileName(this, QString(), folder, kPictureFilter);
    if (!chosen.isEmpty())
        edtWatermarkFile->setText(chosen);
}

void TfrmAnnotationOption::spsBtnApplyClick() {
    if (m_setting) {
        // Date/time, caption and watermark are stored in turn; the callback then runs even when
        // there is no setting to store into.
        StoreDateTime();
        StoreCaption();
        StoreWatermark();
    }
    if (m_apply)
        m_apply();
}

void TfrmAnnotationOption::spsBtnOKClick() {
    spsBtnApplyClick();
    // Apply runs first; close then deletes the dialog because of WA_DeleteOnClose.
    close();
}

void TfrmAnnotationOption::spsBtnCancelClick() {
    close();
}
