/*
 * Routes termination signals to the UI thread through a socket pair. The signal handler writes one
 * byte to one end, and a QSocketNotifier on the other end drains it and runs onSignal. A second
 * call returns at once, because the first one already set the descriptors.
 */
#include "TerminationSignals.h"

#include <QObject>
#include <QSocketNotifier>

#include <array>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace tandrel {

namespace {

int g_signalFds[2] = {-1, -1};

// Only async-signal-safe work here: wake the UI thread.
void onSignalRaised(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalFds[0], &byte, 1);
}

} // namespace

void HandleTerminationSignals(QObject* context, std::function<void()> onSignal) {
    if (g_signalFds[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalFds) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read, context);
    QObject::connect(
        notifier, &QSocketNotifier::activated, context, [handler = std::move(onSignal)] {
            // One read takes up to 16 pending bytes, so signals that arrive together may run the
            // handler only once.
            std::array<char, 16> drain{};
            [[maybe_unused]] const ssize_t n = ::read(g_signalFds[1], drain.data(), drain.size());
            handler();
        });
    struct sigaction action = {};
    action.sa_handler = onSignalRaised;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls the signal interrupts instead of failing them with EINTR.
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
}

} // namespace tandrel
