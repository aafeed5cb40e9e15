/*
 * Reads the X window tree over a caller's xcb connection: where a window sits in root coordinates,
 * which window is drawn under a root point, how a window climbs to its top-level, and what class,
 * title and frame it carries. Every reply is held in a Reply that frees it. A null reply, as when
 * the window has vanished meanwhile, becomes 0, an empty string or nullopt. Walks up (TopLevel)
 * and down (DeepestAt) stop after 64 levels, and property reads stop after kMaxPropertyWords, so
 * loops and copied sizes stay bounded.
 */
#include "X11Tree.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace tandrel::x11tree {

namespace {

// xcb hands each reply over in memory from malloc that the caller must release with free; this
// deleter does that.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
// Owns one reply; null when the request failed, which callers treat like a window that is gone.
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

// Titles and classes longer than this are cut; outside input stays bounded.
constexpr std::uint32_t kMaxPropertyWords = 1024;

// Interns with only_if_exists set, so an unknown name yields XCB_ATOM_NONE instead of creating an
// atom; property then returns null for it without asking the server.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Reads from offset 0 without deleting the property; the length counts 32-bit units, so at most
// 4096 bytes come back and longer values are cut.
Reply<xcb_get_property_reply_t> property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name,
                                         xcb_atom_t type) {
    if (!w || name == XCB_ATOM_NONE)
        return nullptr;
    return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, name, type, 0, kMaxPropertyWords), nullptr));
}

// Only 8-bit data counts as text; 16- or 32-bit properties give an empty string. The bytes are
// copied as they are, NULs included, so callers split or cut at NUL themselves.
std::string propertyText(xcb_get_property_reply_t* r) {
    if (!r || r->format != 8)
        return {};
    const int length = xcb_get_property_value_length(r);
    if (length <= 0)
        return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(r)),
                       static_cast<std::size_t>(length));
}

// The server lists children in stacking order, bottom first; a failed query gives an empty list.
std::vector<xcb_window_t> children(xcb_connection_t* c, xcb_window_t w) {
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
    if (!tree)
        return {};
    const xcb_window_t* kids = xcb_query_tree_children(tree.get());
    return std::vector<xcb_window_t>(kids, kids + xcb_query_tree_children_length(tree.get()));
}

} // namespace

// Takes the first screen's root; 0 when the setup lists no screen.
xcb_window_t Root(xcb_connection_t* c) {
    const xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    return it.data ? it.data->root : 0;
}

// Both requests are sent before either reply is awaited, so the two cost one round trip.
// Translating the inner origin (0, 0) to the root gives the window's place whatever its parents;
// the border then widens each side. Example: origin at (100, 50), 640 x 480, border 2 gives {98,
// 48, 742, 532}.
std::optional<Rect> WindowRect(xcb_connection_t* c, xcb_window_t w) {
    if (!w)
        return std::nullopt;
    const xcb_get_geometry_cookie_t gc = xcb_get_geometry(c, w);
    const xcb_translate_coordinates_cookie_t tc = xcb_translate_coordinates(c, w, Root(c), 0, 0);
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, gc, nullptr));
    Reply<xcb_translate_coordinates_reply_t> t(xcb_translate_coordinates_reply(c, tc, nullptr));
    if (!g || !t)
        return std::nullopt;
    const int b = g->border_width;
    return Rect{t->dst_x - b, t->dst_y - b, t->dst_x + g->width + b, t->dst_y + g->height + b};
}

xcb_window_t Parent(xcb_connection_t* c, xcb_window_t w) {
    if (!w)
        return 0;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
    // The root has nothing above it to climb to, so it gives 0 like a vanished window.
    return tree && w != tree->root ? tree->parent : 0;
}

// Climbs one parent per query until the parent is the root. The root itself, 0, a window that
// vanishes on the way and a chain longer than 64 all give 0.
xcb_window_t TopLevel(xcb_connection_t* c, xcb_window_t w) {
    const xcb_window_t root = Root(c);
    // A tree deeper than this is not one X builds; it bounds a broken reply.
    for (int depth = 0; w && w != root && depth < 64; ++depth) {
        const xcb_window_t parent = Parent(c, w);
        if (!parent)
            return 0;
        if (parent == root)
            return w;
        w = parent;
    }
    return 0;
}

xcb_window_t ChildAt(xcb_connection_t* c, xcb_window_t parent, std::int32_t x, std::int32_t y,
                     xcb_window_t skip) {
    const std::vector<xcb_window_t> kids = children(c, parent);
    // All attribute requests go out before the first reply is read, so the list costs one round
    // trip instead of one per child; replies are then taken in the same order.
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    attributes.reserve(kids.size());
    for (xcb_window_t k : kids)
        attributes.push_back(xcb_get_window_attributes(c, k));
    std::vector<bool> drawn(kids.size(), false);
    for (std::size_t i = 0; i < kids.size(); ++i) {
        Reply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(c, attributes[i], nullptr));
        // Viewable means mapped with every ancestor mapped; input-only windows draw nothing, and
        // the skipped window is dropped here so the loop below never tests it.
        drawn[i] = a && a->map_state == XCB_MAP_STATE_VIEWABLE &&
                   a->_class != XCB_WINDOW_CLASS_INPUT_ONLY && kids[i] != skip;
    }
    // Children come bottom to top.
    for (std::size_t i = kids.size(); i-- > 0;) {
        if (!drawn[i])
            continue;
        // The first hit from the top of the stack is the one drawn in front. The rectangle
        // includes the border and is in root coordinates, so x and y must be root coordinates too.
        if (const std::optional<Rect> r = WindowRect(c, kids[i]); r && r->contains(x, y))
            return kids[i];
    }
    return 0;
}

xcb_window_t DeepestAt(xcb_connection_t* c, std::int32_t x, std::int32_t y,
                       xcb_window_t skipTopLevel) {
    // Descends one ChildAt per level; skip is cleared after the first step because skipTopLevel
    // names a child of the root only. When a level has nothing at the point, the window reached so
    // far is returned, the root when no top-level is there.
    xcb_window_t w = Root(c);
    xcb_window_t skip = skipTopLevel;
    for (int depth = 0; depth < 64; ++depth) {
        const xcb_window_t child = ChildAt(c, w, x, y, skip);
        if (!child)
            break;
        w = child;
        skip = 0;
    }
    return w;
}

bool IsViewable(xcb_connection_t* c, xcb_window_t w) {
    if (!w)
        return false;
    Reply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
    return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
}

xcb_window_t ClientWindow(xcb_connection_t* c, xcb_window_t topLevel) {
    // Interned once, outside the lambda, so each candidate costs only its property reads.
    const xcb_atom_t wmState = atom(c, "WM_STATE");
    auto isClient = [&](xcb_window_t w) {
        Reply<xcb_get_property_reply_t> state = property(c, w, wmState, XCB_ATOM_ANY);
        // WM_STATE of any type counts; without it, a nonempty WM_CLASS string marks the client.
        if (state && state->type != XCB_ATOM_NONE)
            return true;
        Reply<xcb_get_property_reply_t> cls = property(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
        return cls && xcb_get_property_value_length(cls.get()) > 0;
    };
    if (!topLevel)
        return 0;
    if (isClient(topLevel))
        return topLevel;
    // Each child is checked before its own children, and those before the next child, so a
    // grandchild under an earlier child wins over a later child.
    for (xcb_window_t child : children(c, topLevel)) {
        if (isClient(child))
            return child;
        for (xcb_window_t grandChild : children(c, child))
            if (isClient(grandChild))
                return grandChild;
    }
    return 0;
}

WindowClass ClassOf(xcb_connection_t* c, xcb_window_t w) {
    const std::string text = propertyText(property(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).get());
    // "instance\0class\0"; either part may be missing in a careless client.
    WindowClass out;
    // Example: xterm, NUL, XTerm, NUL gives instance xterm and name XTerm; text with no NUL is all
    // instance, with an empty name.
    const std::size_t nul = text.find('\0');
    out.instance = text.substr(0, nul);
    if (nul != std::string::npos) {
        const std::string rest = text.substr(nul + 1);
        out.name = rest.substr(0, rest.find('\0'));
    }
    return out;
}

std::string TitleOf(xcb_connection_t* c, xcb_window_t w) {
    std::string title =
        propertyText(property(c, w, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING")).get());
    // An empty or non-8-bit _NET_WM_NAME, or a missing UTF8_STRING atom, falls back to WM_NAME of
    // any type, taken as its raw bytes.
    if (title.empty())
        title = propertyText(property(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_ANY).get());
    // A title ends at its first NUL, as the server hands it over unchecked.
    return title.substr(0, title.find('\0'));
}

std::optional<Rect> FramedRect(xcb_connection_t* c, xcb_window_t w) {
    std::optional<Rect> r = WindowRect(c, w);
    if (!r)
        return r;
    Reply<xcb_get_property_reply_t> extents =
        property(c, w, atom(c, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL);
    // Four 32-bit values need 16 bytes; a shorter or differently typed property leaves the
    // rectangle as it is. Example: {100, 50, 740, 530} with extents 2, 2, 24, 2 becomes {98, 26,
    // 742, 532}; an extent of 4096 or more counts as 0.
    if (extents && extents->format == 32 && xcb_get_property_value_length(extents.get()) >= 16) {
        const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(extents.get()));
        // left, right, top, bottom; a frame wider than a screen is nonsense.
        auto sane = [](std::uint32_t e) { return static_cast<std::int32_t>(e < 4096 ? e : 0); };
        r->left -= sane(v[0]);
        r->right += sane(v[1]);
        r->top -= sane(v[2]);
        r->bottom += sane(v[3]);
    }
    return r;
}

} // namespace tandrel::x11tree
