#pragma once
// The window hook's messages to one of our windows: X client messages of a
// named type, taken out of the event stream on the UI thread before Qt sees
// them and handed on in order with user input.

#include <QAbstractNativeEventFilter>
#include <QByteArray>

#include <cstdint>
#include <functional>

namespace tandrel {

class HookMessageFilter : public QAbstractNativeEventFilter {
public:
    // message, first and second parameter.
    using Handler = std::function<void(std::uint32_t, std::uint32_t, std::uint32_t)>;

    // Installs itself on the application; does nothing off X11.
    HookMessageFilter(const QByteArray& messageType, Handler handler);
    ~HookMessageFilter() override;
    HookMessageFilter(const HookMessageFilter&) = delete;
    HookMessageFilter& operator=(const HookMessageFilter&) = delete;

    // Messages to other windows pass on untouched.
    void SetReceiver(std::uint32_t window) { m_receiver = window; }
    // False off X11, where no hook can reach us.
    bool Active() const { return m_type != 0; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    std::uint32_t m_type = 0;
    std::uint32_t m_receiver = 0;
    Handler m_handler;
};

} // namespace tandrel
