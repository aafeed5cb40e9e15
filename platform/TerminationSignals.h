#pragma once
// Ending the session or pressing Ctrl+C closes the program the normal way
// (settings saved, recordings finished) instead of killing it mid-write.

#include <functional>

class QObject;

namespace tandrel {

// SIGTERM, SIGINT and SIGHUP run onSignal on the UI thread. Once per process;
// the handler lives as long as context.
void HandleTerminationSignals(QObject* context, std::function<void()> onSignal);

} // namespace tandrel
