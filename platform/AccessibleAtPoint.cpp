// The accessible element at a screen point through AT-SPI: find the
// application that owns the X window under the point by its process, then
// ask its windows for the deepest element there and that element's extents.

#include "DesktopWindows.h"

#include "X11Connection.h"
#include "X11Tree.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QList>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// A reference to an accessible object: its bus name and object path.
struct AtspiRef {
    QString service;
    QDBusObjectPath path;
};

// Writes the reference as a D-Bus structure of a string then an object path, the shape AT-SPI uses
// for object references; the reader below must keep the same field order.
QDBusArgument& operator<<(QDBusArgument& a, const AtspiRef& r) {
    a.beginStructure();
    a << r.service << r.path;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, AtspiRef& r) {
    a.beginStructure();
    a >> r.service >> r.path;
    a.endStructure();
    return a;
}

} // namespace

// Registers AtspiRef with Qt's meta-type system, at global scope as the macro requires, so
// QVariant and the D-Bus registration calls in AccessibleRectAt can carry it.
Q_DECLARE_METATYPE(AtspiRef)

namespace tandrel::desktop {

namespace {

// Each blocking call waits at most this long, but one lookup chains many calls, so a lookup can
// take several times longer.
constexpr int kCallTimeoutMs = 200;
// AT-SPI's Component methods take a coordinate type, and 0 selects screen coordinates, which
// matches the QPoint callers pass.
constexpr unsigned kScreenCoordinates = 0;
// The path AT-SPI returns when there is no object; it ends the descent toward the deepest element.
const QString kNullPath = QStringLiteral("/org/a11y/atspi/null");
const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString kComponent = QStringLiteral("org.a11y.atspi.Component");

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// Reads the root window's AT_SPI_BUS string property. The atom is interned with only-if-exists
// set, so a desktop that never published it gives XCB_ATOM_NONE and an empty result instead of a
// new atom. The read asks for up to 256 32-bit units, which is 1024 bytes, and a value that is not
// 8-bit data gives an empty result.
QString busAddressFromRoot() {
    xcb_connection_t* c = x11::connection();
    if (!c)
        return {};
    const char name[] = "AT_SPI_BUS";
    std::unique_ptr<xcb_intern_atom_reply_t, FreeDeleter> a(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr));
    if (!a || a->atom == XCB_ATOM_NONE)
        return {};
    std::unique_ptr<xcb_get_property_reply_t, FreeDeleter> p(xcb_get_property_reply(
        c, xcb_get_property(c, 0, x11tree::Root(c), a->atom, XCB_ATOM_STRING, 0, 256), nullptr));
    if (!p || p->format != 8)
        return {};
    return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(p.get())),
                             xcb_get_property_value_length(p.get()));
}

// The root-window property is tried first, and the session bus's org.a11y.Bus service only after
// it; an empty string means no accessibility bus was found.
QString busAddress() {
    QString address = busAddressFromRoot();
    // Without a session bus of its own the desktop runs no accessibility
    // either; asking would start a bus daemon as a side effect.
    if (address.isEmpty() && !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        QDBusMessage m = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
            QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
        const QDBusReply<QString> r =
            QDBusConnection::sessionBus().call(m, QDBus::Block, kCallTimeoutMs);
        if (r.isValid())
            address = r.value();
    }
    return address;
}

// One blocking method call with the shared timeout; on timeout or error the returned message is an
// error reply, which first() rejects.
QDBusMessage call(const QDBusConnection& bus, const QString& service, const QString& path,
                  const QString& interface, const QString& method,
                  const QList<QVariant>& args = {}) {
    QDBusMessage m = QDBusMessage::createMethodCall(service, path, interface, method);
    m.setArguments(args);
    return bus.call(m, QDBus::Block, kCallTimeoutMs);
}

// Takes the reply's first argument into out. Structured values arrive as QDBusArgument and go
// through the matching operator>>, which for AtspiRef needs the registration done in
// AccessibleRectAt; plain values such as bool or uint convert through QVariant. It returns false
// on an error reply, no arguments or a value that cannot convert, and out is then left as it was.
template <typename T> bool first(const QDBusMessage& reply, T& out) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    const QVariant v = reply.arguments().constFirst();
    if (v.canConvert<QDBusArgument>()) {
        v.value<QDBusArgument>() >> out;
        return true;
    }
    if (!v.canConvert<T>())
        return false;
    out = v.value<T>();
    return true;
}

// The object's children as references, or an empty list when the call fails.
QList<AtspiRef> childrenOf(const QDBusConnection& bus, const AtspiRef& r) {
    QList<AtspiRef> out;
    first(call(bus, r.service, r.path.path(), kAccessible, QStringLiteral("GetChildren")), out);
    return out;
}

// Climbs to the top-level, takes the client window inside it that carries the window-manager
// properties, and reads one CARDINAL from _NET_WM_PID. It returns 0 when there is no client
// window, no such atom or no 32-bit value.
std::uint32_t windowProcess(xcb_window_t window) {
    xcb_connection_t* c = x11::connection();
    const xcb_window_t client = x11tree::ClientWindow(c, x11tree::TopLevel(c, window));
    const char name[] = "_NET_WM_PID";
    std::unique_ptr<xcb_intern_atom_reply_t, FreeDeleter> a(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr));
    if (!client || !a || a->atom == XCB_ATOM_NONE)
        return 0;
    std::unique_ptr<xcb_get_property_reply_t, FreeDeleter> p(xcb_get_property_reply(
        c, xcb_get_property(c, 0, client, a->atom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    if (!p || p->format != 32 || xcb_get_property_value_length(p.get()) < 4)
        return 0;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(p.get()));
}

} // namespace

std::optional<QRect> AccessibleRectAt(QPoint p, WindowHandle window) {
    if (!x11::connection() || !window)
        return std::nullopt;
    const std::uint32_t pid = windowProcess(window);
    // Our own windows answer on this very thread: asking them would wait for
    // ourselves.
    if (!pid || pid == static_cast<std::uint32_t>(QCoreApplication::applicationPid()))
        return std::nullopt;
    // The address is looked up once per process; if it was empty on the first call, every later
    // call returns nullopt here too.
    static const QString address = busAddress();
    if (address.isEmpty())
        return std::nullopt;
    // Registered before any reply is decoded, so first() can demarshal references and lists of
    // them.
    qDBusRegisterMetaType<AtspiRef>();
    qDBusRegisterMetaType<QList<AtspiRef>>();
    // Qt returns the existing connection when one with this name is already open, so later calls
    // reuse it.
    const QDBusConnection bus =
        QDBusConnection::connectToBus(address, QStringLiteral("tandrel-accessibility"));
    if (!bus.isConnected())
        return std::nullopt;

    const AtspiRef registry{QStringLiteral("org.a11y.atspi.Registry"),
                            QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))};
    // x, y and the coordinate type, shared by Contains and GetAccessibleAtPoint.
    const QList<QVariant> at{p.x(), p.y(), kScreenCoordinates};
    for (const AtspiRef& app : childrenOf(bus, registry)) {
        std::uint32_t appPid = 0;
        // Applications are matched to the window by the process id the bus daemon reports for
        // their bus name.
        if (!first(call(bus, QStringLiteral("org.freedesktop.DBus"),
                        QStringLiteral("/org/freedesktop/DBus"),
                        QStringLiteral("org.freedesktop.DBus"),
                        QStringLiteral("GetConnectionUnixProcessID"), {app.service}),
                   appPid) ||
            appPid != pid)
            continue;
        // The first top-level accessible whose area contains the point decides the result.
        for (const AtspiRef& top : childrenOf(bus, app)) {
            bool inside = false;
            if (!first(call(bus, top.service, top.path.path(), kComponent,
                            QStringLiteral("Contains"), at),
                       inside) ||
                !inside)
                continue;
            // Down to the deepest element there; the depth bounds a loop in
            // a confused application.
            AtspiRef element = top;
            // Descends while each element names a child at the point. It stops on an error, on the
            // null or empty path, or on a child that is the element itself; after 32 steps it
            // keeps the element it reached.
            for (int depth = 0; depth < 32; ++depth) {
                AtspiRef deeper;
                if (!first(call(bus, element.service, element.path.path(), kComponent,
                                QStringLiteral("GetAccessibleAtPoint"), at),
                           deeper) ||
                    deeper.path.path() == kNullPath || deeper.path.path().isEmpty() ||
                    deeper.path == element.path)
                    break;
                element = deeper;
            }
            // Extents of the element where the descent stopped, which is the top-level itself when
            // it named no child.
            const QDBusMessage extents = call(bus, element.service, element.path.path(), kComponent,
                                              QStringLiteral("GetExtents"), {kScreenCoordinates});
            if (extents.type() != QDBusMessage::ReplyMessage || extents.arguments().isEmpty())
                return std::nullopt;
            // The reply is a structure of four integers: x, y, width and height.
            const QDBusArgument arg = extents.arguments().constFirst().value<QDBusArgument>();
            int x = 0, y = 0, w = 0, h = 0;
            arg.beginStructure();
            arg >> x >> y >> w >> h;
            arg.endStructure();
            return QRect(x, y, w, h);
        }
        // Only the first application whose process matches is searched; when none of its windows
        // contains the point, the search ends here.
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace tandrel::desktop
