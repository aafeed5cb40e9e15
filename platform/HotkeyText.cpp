/*
 * Converts between shortcut texts and Hotkey values. Parsing trims the text, strips modifier
 * prefixes in a loop, and lets lookupKey fill the keysym and both spellings of the key. Formatting
 * writes the modifiers that are present in the fixed order Shift, Ctrl, Alt, so "alt+ctrl+f5"
 * comes back as "Ctrl+Alt+F5".
 */
#include "HotkeyText.h"

#include <X11/keysym.h>

#include <array>
#include <cctype>

namespace tandrel {

namespace {

struct NamedKey {
    std::string_view name;   // as written in shortcut texts
    std::string_view qtName; // as QKeySequence writes it
    std::uint32_t keysym;
};

// Names a shortcut text may use for keys that are not letters, digits or
// function keys; the first spelling of each key is its canonical one.
constexpr std::array kNamedKeys{
    NamedKey{"BkSp", "Backspace", XK_BackSpace},
    NamedKey{"Backspace", "Backspace", XK_BackSpace},
    NamedKey{"Tab", "Tab", XK_Tab},
    NamedKey{"Esc", "Esc", XK_Escape},
    NamedKey{"Escape", "Esc", XK_Escape},
    NamedKey{"Enter", "Return", XK_Return},
    NamedKey{"Return", "Return", XK_Return},
    NamedKey{"Space", "Space", XK_space},
    NamedKey{"PgUp", "PgUp", XK_Prior},
    NamedKey{"PageUp", "PgUp", XK_Prior},
    NamedKey{"PgDn", "PgDown", XK_Next},
    NamedKey{"PgDown", "PgDown", XK_Next},
    NamedKey{"PageDown", "PgDown", XK_Next},
    NamedKey{"End", "End", XK_End},
    NamedKey{"Home", "Home", XK_Home},
    NamedKey{"Left", "Left", XK_Left},
    NamedKey{"Up", "Up", XK_Up},
    NamedKey{"Right", "Right", XK_Right},
    NamedKey{"Down", "Down", XK_Down},
    NamedKey{"Ins", "Ins", XK_Insert},
    NamedKey{"Insert", "Ins", XK_Insert},
    NamedKey{"Del", "Del", XK_Delete},
    NamedKey{"Delete", "Del", XK_Delete},
    NamedKey{"Pause", "Pause", XK_Pause},
    NamedKey{"Print", "Print", XK_Print},
};

// Casting to unsigned char keeps bytes above 127 out of the negative range that std::tolower does
// not accept.
char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// Compares without regard to letter case; on a mismatch text is left as it was, so the caller can
// try the next prefix.
bool consumePrefix(std::string_view& text, std::string_view prefix) {
    if (text.size() < prefix.size() || !equalsNoCase(text.substr(0, prefix.size()), prefix))
        return false;
    text.remove_prefix(prefix.size());
    return true;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// Fills keysym, keyName and qtKeyName for a single letter or digit, for F1 to F24, or for a table
// name, trying those forms in that order; false means the key is unknown.
bool lookupKey(std::string_view name, Hotkey& hotkey) {
    if (name.size() == 1) {
        const char c = lower(name[0]);
        if (c >= 'a' && c <= 'z') {
            // Letters take the lowercase keysym, which is the unshifted key, but are named in
            // uppercase: "q" gives XK_a + 16 and the name "Q".
            hotkey.keysym = XK_a + static_cast<std::uint32_t>(c - 'a');
            hotkey.keyName = std::string(1, static_cast<char>(c - 'a' + 'A'));
        } else if (c >= '0' && c <= '9') {
            hotkey.keysym = XK_0 + static_cast<std::uint32_t>(c - '0');
            hotkey.keyName = std::string(1, c);
        } else {
            return false;
        }
        hotkey.qtKeyName = hotkey.keyName;
        return true;
    }
    // Takes two or three characters after an f: "F5" gives n = 5 and XK_F1 + 4. A leading zero
    // ("F05", "F0") or a number above 24 is refused, and a lone "f" was already taken as a letter
    // above.
    if (name.size() >= 2 && name.size() <= 3 && lower(name[0]) == 'f') {
        int n = 0;
        for (char c : name.substr(1)) {
            if (c < '0' || c > '9')
                return false;
            n = n * 10 + (c - '0');
        }
        if (n < 1 || n > 24 || name[1] == '0')
            return false;
        hotkey.keysym = XK_F1 + static_cast<std::uint32_t>(n - 1);
        hotkey.keyName = "F" + std::to_string(n);
        hotkey.qtKeyName = hotkey.keyName;
        return true;
    }
    // A table match takes its own keysym and Qt spelling, but the name of the first entry with
    // that keysym: "pageup" yields XK_Prior, keyName "PgUp" and qtKeyName "PgUp".
    for (const NamedKey& key : kNamedKeys) {
        if (!equalsNoCase(name, key.name))
            continue;
        hotkey.keysym = key.keysym;
        // The first entry for a keysym holds its canonical spelling.
        for (const NamedKey& first : kNamedKeys) {
            if (first.keysym == key.keysym) {
                hotkey.keyName = std::string(first.name);
                break;
            }
        }
        hotkey.qtKeyName = std::string(key.qtName);
        return true;
    }
    return false;
}

} // namespace

std::optional<Hotkey> ParseHotkeyText(std::string_view text) {
    text = trimmed(text);
    Hotkey hotkey;
    // Modifiers may repeat or come in any order. Spaces inside the text are not skipped, so "Ctrl
    // + A" fails, and "Ctrl+" alone leaves empty text and gives nullopt.
    for (;;) {
        if (consumePrefix(text, "Shift+"))
            hotkey.shift = true;
        else if (consumePrefix(text, "Ctrl+"))
            hotkey.ctrl = true;
        else if (consumePrefix(text, "Alt+"))
            hotkey.alt = true;
        else
            break;
    }
    if (text.empty() || !lookupKey(text, hotkey))
        return std::nullopt;
    return hotkey;
}

namespace {

std::string withModifiers(const Hotkey& hotkey, const std::string& key) {
    std::string out;
    if (hotkey.shift)
        out += "Shift+";
    if (hotkey.ctrl)
        out += "Ctrl+";
    if (hotkey.alt)
        out += "Alt+";
    return out + key;
}

} // namespace

std::string HotkeyText(const Hotkey& hotkey) {
    return withModifiers(hotkey, hotkey.keyName);
}

// Uses Qt's spelling where it differs: "Ctrl+Enter" gives "Ctrl+Enter" from HotkeyText but
// "Ctrl+Return" here.
std::string HotkeyPortableText(const Hotkey& hotkey) {
    return withModifiers(hotkey, hotkey.qtKeyName);
}

} // namespace tandrel
