#pragma once
// A capture engine over the real device enumeration, driven the way a host
// drives it: every call on this thread, its event loop running while the
// engine records. Each event is written down with when it came and whether
// it came on this thread.

#include "EventLoop.h"
#include "QMCaptureEngine.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <vector>

class EngineSession {
public:
    struct Event {
        QString name; // "start", "error" or "stop"
        int code = 0;
        QString text;
        qint64 ms = 0; // since the session began
        bool onHostThread = false;
    };

    EngineSession();
    ~EngineSession();
    EngineSession(const EngineSession&) = delete;
    EngineSession& operator=(const EngineSession&) = delete;

    TQMCaptureEngine engine;
    std::vector<Event> events;

    // Milliseconds since the session began.
    qint64 Now() const { return clock_.elapsed(); }
    // "start", "error 97", "stop", ... in the order they came.
    QStringList Names() const;
    const Event* First(const QString& name) const;
    // The first audio capture device whose name contains `part`; empty if
    // the enumeration lists none.
    QString AudioDevice(const QString& part) const;

    // Start; a failure unless the engine then records.
    testing::AssertionResult Start();
    // Runs the event loop until `seconds` are recorded; a failure when the
    // recording ends first.
    testing::AssertionResult RecordUntil(double seconds);
    // Stop, then the event loop until OnStop came.
    testing::AssertionResult StopAndWait(int timeoutMs = 15000);
    // The event loop until OnStop came (a stop the engine made itself).
    testing::AssertionResult WaitForStop(int timeoutMs = 15000);
    // Start, record `seconds`, stop.
    testing::AssertionResult Record(double seconds);

    // Recorded seconds and frames when Stop was called, and when that was.
    TQMCaptureProgress AtStop;
    qint64 StopCalledMs = -1;

    // The events, one a line with their times, for failure messages.
    std::string Story() const;

private:
    QElapsedTimer clock_;
};
