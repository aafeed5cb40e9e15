/*
 * Qt Test cases for the video capture panel. They check its look and focus as a child widget, that
 * its owner deletes it, and that Start with no device reports through OnStart, OnError and OnStop
 * and leaves the status free. main switches to the offscreen platform when DISPLAY is empty or
 * unset, so the widgets can be built without a screen.
 */
#include "QuillmoorVideoCapture_Main.h"

#include <QApplication>
#include <QPointer>
#include <QtTest>

class TestQuillmoorVideoCapture : public QObject {
    Q_OBJECT
private slots:
    void panelIsABlackSurfaceOutOfTheTabChain() {
        QWidget owner;
        auto* capture = new TQMVideoCapture(&owner);
        QCOMPARE(capture->parentWidget(), &owner);
        QCOMPARE(capture->palette().color(QPalette::Window), QColor(Qt::black));
        QVERIFY(capture->autoFillBackground());
        // Keys reach it once clicked; tabbing passes it by.
        QCOMPARE(capture->focusPolicy(), Qt::ClickFocus);
        // Only one side needs to reach 5 pixels, so the panel must have some size even before it
        // is laid out.
        QVERIFY(capture->width() >= 5 || capture->height() >= 5);
    }

    void ownerDestroysThePanel() {
        QPointer<TQMVideoCapture> capture;
        {
            QWidget owner;
            capture = new TQMVideoCapture(&owner);
        }
        // QPointer clears itself when its object is destroyed, so null here shows the owner's
        // destructor deleted its child panel.
        QVERIFY(capture.isNull());
    }

    void panelDrivesTheEngine() {
        TQMVideoCapture capture;
        QStringList events;
        capture.OnStart = [&] { events << "start"; };
        capture.OnStop = [&] { events << "stop"; };
        capture.OnError = [&](int code, const QString&) { events << QString::number(code); };
        // No device given: the build says so and stops.
        capture.Start();
        // The three events are already recorded when Start returns, so the callbacks run
        // synchronously inside it, with error 97 between start and stop.
        QCOMPARE(events, QStringList({"start", "97", "stop"}));
        QCOMPARE(capture.Status(), Status_FREE);
        QCOMPARE(capture.Control_Version, QStringLiteral("3.58"));
    }
};

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestQuillmoorVideoCapture t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_QuillmoorVideoCapture.moc"
