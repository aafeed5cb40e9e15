#pragma once
// The count-down before a recording or a snapshot: first the number of
// seconds, then the seconds counting down; OK when they run out or on
// "&Do Now", Cancel otherwise. Created for one use by its caller.

#include <QDialog>

#include <cstdint>

class QLabel;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTimer;
class QWidget;
class TMLang;
class TSetting;

// "hh:nn:ss" of a number of seconds taken as a time of day (whole days drop
// out, as on a clock).
QString FormatDelayClock(std::int64_t seconds);

class TfrmDelaySetting : public QDialog {
    Q_OBJECT
public:
    TfrmDelaySetting(QWidget* owner, TSetting* setting);

    // Set before showing: true for a snapshot delay, false for a recording.
    bool IsSnapshot = false;
    // Seconds counted so far.
    std::int32_t Count = 0;

    int exec() override;

    // Designed controls.
    QStackedWidget* bsPcSetting = nullptr;
    QWidget* bsTspSetting = nullptr;
    QWidget* bsTspCounting = nullptr;
    QLabel* lblDelay = nullptr;
    QSpinBox* bsseDelay = nullptr;
    QLabel* lblSeconds = nullptr;
    QPushButton* bsbtnOK = nullptr;
    QPushButton* bsbtnCancel = nullptr;
    QPushButton* btnDoNow = nullptr;
    QLabel* lblMsg = nullptr;
    QPushButton* bsbtnCancel2 = nullptr;
    QPushButton* btnDoNow2 = nullptr;
    QTimer* tmrDelay = nullptr;

    void bsbtnOKClick();
    void tmrDelayTimer();
    void btnDoNow2Click();

private:
    void FormCreate();
    void FormShow();

    TSetting* m_setting = nullptr;
    TMLang* MLang = nullptr;
};
