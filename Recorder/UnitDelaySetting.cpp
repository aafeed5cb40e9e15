/*
 * Builds the delay dialog as two pages in a stack: a setup page with the seconds spin box and its
 * buttons, and a counting page with a clock label. exec() loads the stored delay for a snapshot or
 * a recording, centres the dialog on the owner's window and runs it modally. The Delay button
 * stores and saves the value, switches to the counting page and starts a one-second timer. The
 * timer accepts once Count reaches the value, Do Now accepts at once, and Cancel rejects.
 */
#include "UnitDelaySetting.h"

#include "MLang.h"
#include "UnitSetting.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <limits>

QString FormatDelayClock(std::int64_t seconds) {
    // The double modulo keeps negative input inside 0..86399: -1 gives 86399, shown as "23:59:59".
    // 90061 drops one day to 3661, shown as "01:01:01".
    const std::int64_t s = ((seconds % 86400) + 86400) % 86400;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

namespace {

QPushButton* addButton(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    // Keeps a focused button from becoming the dialog's default, so Enter does not press it.
    b->setAutoDefault(false);
    return b;
}

} // namespace

TfrmDelaySetting::TfrmDelaySetting(QWidget* owner, TSetting* setting)
    : QDialog(owner), m_setting(setting) {
    setObjectName(QStringLiteral("frmDelaySetting"));
    setWindowTitle(QStringLiteral("Delay ..."));
    // With CustomizeWindowHint and only WindowTitleHint, the title bar shows no system buttons, so
    // the dialog's own buttons end it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setFixedSize(310, 129);

    bsPcSetting = new QStackedWidget(this);
    bsPcSetting->setObjectName(QStringLiteral("bsPcSetting"));
    bsTspSetting = new QWidget(bsPcSetting);
    bsTspSetting->setObjectName(QStringLiteral("bsTspSetting"));
    bsTspCounting = new QWidget(bsPcSetting);
    bsTspCounting->setObjectName(QStringLiteral("bsTspCounting"));
    bsPcSetting->addWidget(bsTspSetting);
    bsPcSetting->addWidget(bsTspCounting);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->addWidget(bsPcSetting);

    lblDelay = new QLabel(QStringLiteral("Delay"), bsTspSetting);
    lblDelay->setObjectName(QStringLiteral("lblDelay"));
    bsseDelay = new QSpinBox(bsTspSetting);
    bsseDelay->setObjectName(QStringLiteral("bsseDelay"));
    // The settings keep a 32-bit count of seconds.
    bsseDelay->setRange(1, std::numeric_limits<std::int32_t>::max());
    // Only a fallback: FormShow overwrites it whenever a settings store is given.
    bsseDelay->setValue(5);
    lblSeconds = new QLabel(QStringLiteral("Seconds"), bsTspSetting);
    lblSeconds->setObjectName(QStringLiteral("lblSeconds"));
    bsbtnOK = addButton(bsTspSetting, "bsbtnOK", QStringLiteral("&Delay"));
    bsbtnCancel = addButton(bsTspSetting, "bsbtnCancel", QStringLiteral("&Cancel"));
    btnDoNow = addButton(bsTspSetting, "btnDoNow", QStringLiteral("&Do Now"));
    auto* setupRow = new QHBoxLayout;
    setupRow->addWidget(lblDelay);
    setupRow->addWidget(bsseDelay, 1);
    setupRow->addWidget(lblSeconds);
    auto* setupButtons = new QHBoxLayout;
    setupButtons->addStretch(1);
    setupButtons->addWidget(bsbtnOK);
    setupButtons->addWidget(btnDoNow);
    setupButtons->addWidget(bsbtnCancel);
    auto* setupPage = new QVBoxLayout(bsTspSetting);
    setupPage->addLayout(setupRow);
    setupPage->addStretch(1);
    setupPage->addLayout(setupButtons);

    lblMsg = new QLabel(QStringLiteral("__:__:__"), bsTspCounting);
    lblMsg->setObjectName(QStringLiteral("lblMsg"));
    lblMsg->setAlignment(Qt::AlignCenter);
    bsbtnCancel2 = addButton(bsTspCounting, "bsbtnCancel2", QStringLiteral("&Cancel"));
    btnDoNow2 = addButton(bsTspCounting, "btnDoNow2", QStringLiteral("&Do Now"));
    auto* countButtons = new QHBoxLayout;
    countButtons->addStretch(1);
    countButtons->addWidget(btnDoNow2);
    countButtons->addWidget(bsbtnCancel2);
    auto* countPage = new QVBoxLayout(bsTspCounting);
    countPage->addWidget(lblMsg, 1);
    countPage->addLayout(countButtons);

    tmrDelay = new QTimer(this);
    tmrDelay->setObjectName(QStringLiteral("tmrDelay"));
    tmrDelay->setInterval(1000);

    connect(bsbtnOK, &QPushButton::clicked, this, &TfrmDelaySetting::bsbtnOKClick);
    // On the setup page, Do Now accepts without counting and without storing the spin box value.
    connect(btnDoNow, &QPushButton::clicked, this, &TfrmDelaySetting::btnDoNow2Click);
    connect(btnDoNow2, &QPushButton::clicked, this, &TfrmDelaySetting::btnDoNow2Click);
    connect(bsbtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(bsbtnCancel2, &QPushButton::clicked, this, &QDialog::reject);
    connect(tmrDelay, &QTimer::timeout, this, &TfrmDelaySetting::tmrDelayTimer);
    FormCreate();
}

void TfrmDelaySetting::FormCreate() {
    MLang = new TMLang(this, QStringLiteral("TfrmDelaySetting"));
    MLang->setObjectName(QStringLiteral("MLang"));
    MLang->SetStringProperties(
        {QStringLiteral("Caption"), QStringLiteral("HintTitle"), QStringLiteral("Hint")});
    MLang->Activate();
    bsPcSetting->setCurrentWidget(bsTspSetting);
    Count = 0;
    QFont big = lblMsg->font();
    big.setPointSize(12);
    lblMsg->setFont(big);
    QPalette pal = lblMsg->palette();
    pal.setColor(QPalette::WindowText, QColor(128, 0, 0)); // maroon
    lblMsg->setPalette(pal);
}

void TfrmDelaySetting::FormShow() {
    // IsSnapshot must be set before exec(), because it picks which stored delay is shown.
    if (m_setting)
        bsseDelay->setValue(IsSnapshot ? m_setting->CaptureDelaySecond
                                       : m_setting->RecordDelaySecond);
}

int TfrmDelaySetting::exec() {
    FormShow();
    if (parentWidget()) {
        QRect frame(QPoint(), size());
        // Centres on the owner's top-level window rather than on the owner widget itself.
        frame.moveCenter(parentWidget()->window()->geometry().center());
        move(frame.topLeft());
    }
    return QDialog::exec();
}

void TfrmDelaySetting::bsbtnOKClick() {
    Count = 0;
    tmrDelay->start();
    bsPcSetting->setCurrentWidget(bsTspCounting);
    lblMsg->setText(FormatDelayClock(bsseDelay->value()));
    // The conditional is an lvalue, so the same setting field that FormShow read is written back
    // before Save.
    if (m_setting) {
        (IsSnapshot ? m_setting->CaptureDelaySecond : m_setting->RecordDelaySecond) =
            bsseDelay->value();
        m_setting->Save();
    }
}

// The first tick still shows the full value because Count is 0. For a value of 3, the click shows
// 00:00:03. The ticks then show 00:00:03, 00:00:02 and 00:00:01. On the third tick Count becomes
// 3, and the dialog shows 00:00:00 and accepts, three seconds after the click.
void TfrmDelaySetting::tmrDelayTimer() {
    const std::int64_t value = bsseDelay->value();
    lblMsg->setText(FormatDelayClock(value - Count));
    ++Count;
    // The spin box range starts at 1, so Count, which grows by one per tick, always meets the
    // value exactly.
    if (Count == value) {
        lblMsg->setText(FormatDelayClock(0));
        tmrDelay->stop();
        accept();
    }
}

void TfrmDelaySetting::btnDoNow2Click() {
    // The timer is stopped first so that no later tick runs after the dialog is accepted.
    tmrDelay->stop();
    accept();
}
