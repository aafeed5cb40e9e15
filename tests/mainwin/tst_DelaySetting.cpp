// The count-down dialog: its two pages, the clock it shows, how it ends, and
// the separate seconds of recording and snapshot delays.

#include "GFunctions.h"
#include "UnitDelaySetting.h"
#include "UnitSetting.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

// Drives the delay dialog in code. Each test gets fresh settings stored in a temporary folder, so
// delays saved by one test do not carry into the next.
class tst_DelaySetting : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    // The dialog reads its starting delay from this object and writes the stored delay back to it.
    std::unique_ptr<TSetting> m_setting;

    // Runs the dialog; `act` runs once it is shown. Returns the modal result
    // and what the count-down label showed at the end.
    int run(bool snapshot, const std::function<void(TfrmDelaySetting&)>& act,
            QString* shown = nullptr) {
        // The dialog lives on this stack frame. The lambda below holds it by reference, which
        // works because exec() does not return until the dialog closes.
        TfrmDelaySetting dialog(nullptr, m_setting.get());
        dialog.IsSnapshot = snapshot;
        // A zero-delay single shot runs only once exec() has started its event loop, so `act` sees
        // a shown dialog and can close it.
        QTimer::singleShot(0, &dialog, [&] { act(dialog); });
        const int result = dialog.exec();
        // Read after exec() returns, so this is the label as the dialog ended.
        if (shown)
            *shown = dialog.lblMsg->text();
        return result;
    }

private slots:
    // Runs before each test. TANDREL_HOME is set to the new temporary folder before TSetting is
    // made, and Options.ini is placed inside that folder.
    void init() {
        m_home = std::make_unique<QTemporaryDir>();
        qputenv("TANDREL_HOME", m_home->path().toLocal8Bit());
        m_setting = std::make_unique<TSetting>();
        m_setting->IniFileName = m_home->filePath(QStringLiteral("Options.ini"));
    }

    // FormatDelayClock wraps at a whole day. For example, 86401 seconds shows 00:00:01, and 75
    // seconds shows 00:01:15.
    void clockIsATimeOfDay_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("shown");
        QTest::newRow("zero") << qint64(0) << "00:00:00";
        QTest::newRow("75 s") << qint64(75) << "00:01:15";
        QTest::newRow("an hour") << qint64(3600) << "01:00:00";
        QTest::newRow("a day drops out") << qint64(86400) << "00:00:00";
        QTest::newRow("a day and a second") << qint64(86401) << "00:00:01";
    }
    void clockIsATimeOfDay() {
        QFETCH(qint64, seconds);
        QFETCH(QString, shown);
        QCOMPARE(FormatDelayClock(seconds), shown);
    }

    // The recording delay (IsSnapshot false) opens on the set-up page showing RecordDelaySecond.
    // OK stores the new value, switches to the counting page, and shows 00:00:01. One tick later
    // the dialog accepts with 00:00:00.
    void oneSecondCountsDownToOk() {
        m_setting->RecordDelaySecond = 7;
        m_setting->CaptureDelaySecond = 5;
        QString before, end;
        QElapsedTimer clock;
        const int result = run(
            false,
            [&](TfrmDelaySetting& d) {
                QCOMPARE(d.bsseDelay->value(), 7);
                QCOMPARE(d.bsPcSetting->currentWidget(), d.bsTspSetting);
                d.bsseDelay->setValue(1);
                d.bsbtnOK->click();
                before = d.lblMsg->text();
                QCOMPARE(d.bsPcSetting->currentWidget(), d.bsTspCounting);
                clock.start();
            },
            &end);
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(before, QStringLiteral("00:00:01"));
        QCOMPARE(end, QStringLiteral("00:00:00"));
        // At least 900 ms must pass, so the dialog waited for a tick and did not accept straight
        // away.
        QVERIFY(clock.elapsed() >= 900); // one tick of the second-timer
        QCOMPARE(m_setting->RecordDelaySecond, 1);
        QCOMPARE(m_setting->CaptureDelaySecond, 5); // the other delay keeps its own
    }

    // In snapshot mode, OK stores 42 in CaptureDelaySecond before the count starts. Cancelling
    // during the count rejects the dialog but keeps that stored value.
    void cancellingEndsWithCancelAndKeepsWhatDelayStored() {
        const int result = run(true, [](TfrmDelaySetting& d) {
            d.bsseDelay->setValue(42);
            d.bsbtnOK->click();
            d.bsbtnCancel2->click();
        });
        QCOMPARE(result, int(QDialog::Rejected));
        QCOMPARE(m_setting->CaptureDelaySecond, 42);
        // The next time it opens with the value entered before.
        int shownNext = 0;
        run(true, [&](TfrmDelaySetting& d) {
            shownNext = d.bsseDelay->value();
            d.bsbtnCancel->click();
        });
        QCOMPARE(shownNext, 42);
    }

    // Pressing "do now" on either page accepts the dialog at once.
    void doNowAcceptsAtOnceWithoutStoring_data() {
        QTest::addColumn<bool>("counting");
        QTest::newRow("from the set-up page") << false;
        QTest::newRow("while counting down") << true;
    }
    // From the set-up page, the 3600 entered is not stored and RecordDelaySecond stays 9. While
    // counting, OK has already stored 3600.
    void doNowAcceptsAtOnceWithoutStoring() {
        QFETCH(bool, counting);
        m_setting->RecordDelaySecond = 9;
        const int result = run(false, [&](TfrmDelaySetting& d) {
            d.bsseDelay->setValue(3600);
            if (counting) {
                d.bsbtnOK->click();
                QCOMPARE(d.lblMsg->text(), QStringLiteral("01:00:00"));
                d.btnDoNow2->click();
            } else {
                d.btnDoNow->click();
            }
        });
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(m_setting->RecordDelaySecond, counting ? 3600 : 9);
    }
};

QTEST_MAIN(tst_DelaySetting)
#include "tst_DelaySetting.moc"
