#pragma once
// Menu-shortcut texts such as "Ctrl+Alt+F5" (or "CTRL+ALT+F5"): the form the
// settings file stores hotkeys in. Plain string code, no display needed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel {

struct Hotkey {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    std::uint32_t keysym = 0; // X keysym of the unshifted key
    std::string keyName;      // canonical name, e.g. "F5", "A", "PgUp"
    std::string qtKeyName;    // the same key as QKeySequence spells it

    bool operator==(const Hotkey&) const = default;
};

// Modifier prefixes "Shift+", "Ctrl+", "Alt+" in any order and letter case,
// then one key name (letter case ignored). Empty text, an unknown key or a
// text of modifiers alone gives no shortcut.
std::optional<Hotkey> ParseHotkeyText(std::string_view text);

// The canonical text: "Shift+Ctrl+Alt+Key" with the modifiers present.
std::string HotkeyText(const Hotkey& hotkey);

// The same shortcut in QKeySequence's portable form ("Ctrl+Alt+F5").
std::string HotkeyPortableText(const Hotkey& hotkey);

} // namespace tandrel
