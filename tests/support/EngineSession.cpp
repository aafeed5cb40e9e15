/*
 * Wraps a capture engine built over the device enumerator so a test can drive it from the
 * application thread and then read back what the engine reported. The constructor sends OnStart,
 * OnStop and OnError into the shared `events` list. Each entry is stamped with the session clock
 * and with whether it arrived on the application's thread. Names, First and Story read that list.
 * Start, RecordUntil and StopAndWait or WaitForStop are the usual order of calls, and Record
 * chains them. Each call turns a miss into a gtest failure that carries the event story. The
 * destructor stops a recording that is still running.
 */
#include "EngineSession.h"

#include "qm_enum_cap.h"

#include <QThread>

EngineSession::EngineSession() : engine(std::make_unique<TQMDeviceEnumerator>()) {
    // TestApp() runs first so the application object exists before the clock starts and before any
    // event compares its thread with the application's thread.
    TestApp();
    clock_.start();
    auto note = [this](const QString& name, int code, const QString& text) {
        // An event raised on any thread other than the application's thread is recorded with
        // onHostThread false.
        events.push_back({name, code, text, Now(), QThread::currentThread() == TestApp().thread()});
    };
    engine.OnStart = [note] { note(QStringLiteral("start"), 0, {}); };
    engine.OnStop = [note] { note(QStringLiteral("stop"), 0, {}); };
    engine.OnError = [note](int code, const QString& text) {
        note(QStringLiteral("error"), code, text);
    };
}

EngineSession::~EngineSession() {
    // A recording a failed test left running is finished before the engine
    // goes, so the next test finds the devices free.
    if (engine.Status() == Status_WORK || engine.Stopping()) {
        engine.Stop();
        // Waits up to 15 s for the status to be FREE and for stopping to clear. The result is not
        // checked, because a destructor cannot fail a test.
        SpinUntil([this] { return engine.Status() == Status_FREE && !engine.Stopping(); }, 15000);
    }
}

QStringList EngineSession::Names() const {
    QStringList out;
    for (const Event& e : events)
        out << (e.name == QLatin1String("error") ? QStringLiteral("error %1").arg(e.code) : e.name);
    return out;
}

const EngineSession::Event* EngineSession::First(const QString& name) const {
    for (const Event& e : events) {
        if (e.name == name)
            return &e;
    }
    return nullptr;
}

QString EngineSession::AudioDevice(const QString& part) const {
    for (const QString& d : engine.Lists().AudioCaptureDevices) {
        if (d.contains(part, Qt::CaseInsensitive))
            return d;
    }
    return {};
}

std::string EngineSession::Story() const {
    QStringList lines;
    // StopCalledMs stays -1 until StopAndWait sets it, so the "Stop called" line appears only when
    // the test itself stopped the engine.
    if (StopCalledMs >= 0)
        lines << QStringLiteral("  %1 ms: Stop called").arg(StopCalledMs);
    for (const Event& e : events)
        lines << QStringLiteral("  %1 ms: %2 %3 %4").arg(e.ms).arg(e.name).arg(e.code).arg(e.text);
    return (lines.isEmpty() ? QStringLiteral("  (no events)") : lines.join('\n')).toStdString();
}

testing::AssertionResult EngineSession::Start() {
    engine.Start();
    // The status is read right after Start returns, without running the event loop, so a WORK
    // status reached only later counts as a failure.
    if (engine.Status() != Status_WORK)
        return testing::AssertionFailure() << "the engine did not start recording; events:\n"
                                           << Story();
    return testing::AssertionSuccess();
}

testing::AssertionResult EngineSession::RecordUntil(double seconds) {
    const bool reached = SpinUntil(
        [&] { return engine.Status() != Status_WORK || engine.Progress().Seconds >= seconds; },
        int(seconds * 1000) + 10000);
    // The spin also ends when the status leaves WORK, so the status is checked again to tell an
    // early end apart from reaching the requested time.
    if (!reached || engine.Status() != Status_WORK)
        return testing::AssertionFailure()
               << "the recording did not reach " << seconds << " s (it has "
               << engine.Progress().Seconds << " s); events:\n"
               << Story();
    return testing::AssertionSuccess();
}

testing::AssertionResult EngineSession::StopAndWait(int timeoutMs) {
    // Progress and time are taken before Stop, so a test can compare the file with what had been
    // recorded at the moment the stop was requested.
    AtStop = engine.Progress();
    StopCalledMs = Now();
    engine.Stop();
    return WaitForStop(timeoutMs);
}

testing::AssertionResult EngineSession::WaitForStop(int timeoutMs) {
    if (!SpinUntil([this] { return First(QStringLiteral("stop")) != nullptr; }, timeoutMs))
        return testing::AssertionFailure() << "no OnStop within " << timeoutMs << " ms; events:\n"
                                           << Story();
    // An OnStop event alone does not pass; the status must also be FREE once it has arrived.
    if (engine.Status() != Status_FREE)
        return testing::AssertionFailure() << "OnStop came but the status is not FREE";
    return testing::AssertionSuccess();
}

testing::AssertionResult EngineSession::Record(double seconds) {
    if (auto r = Start(); !r)
        return r;
    if (auto r = RecordUntil(seconds); !r)
        return r;
    return StopAndWait();
}
