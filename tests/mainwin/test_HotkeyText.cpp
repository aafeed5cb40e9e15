/*
 * Checks that ParseHotkeyText turns shortcut text into a Hotkey, and that the result prints back
 * correctly. Each row of a case table gives an input text, whether it should parse, the expected
 * modifier flags and X keysym, and the texts HotkeyText and HotkeyPortableText should give for the
 * result. The rows cover letter case, modifier order, surrounding spaces, key-name aliases, and
 * inputs that must give no shortcut. The one test walks the table and checks that the canonical
 * text parses back to the same Hotkey.
 */
#include "HotkeyText.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

using tandrel::Hotkey;
using tandrel::ParseHotkeyText;

namespace {

struct ParseCase {
    const char* text;
    // When false, the parse must give no value, and the fields after this one are not read.
    bool valid;
    bool shift, ctrl, alt;
    // X keysym constant from X11/keysym.h. For example, "Ctrl+PgDn" expects XK_Next.
    unsigned keysym;
    const char* canonical; // HotkeyText of the result
    const char* portable;  // HotkeyPortableText of the result
};

// The canonical text keeps short key names such as PgDn and BkSp. The portable text spells some of
// them out, such as PgDown, Backspace and Return. Function keys are accepted only from F1 to F24
// and without a leading zero, which is why F0, F25 and F05 are refused. A dash or a second key
// also gives no shortcut.
const ParseCase kCases[] = {
    // The stored defaults are upper case; the Options dialog writes mixed case.
    {"CTRL+ALT+F5", true, false, true, true, XK_F5, "Ctrl+Alt+F5", "Ctrl+Alt+F5"},
    {"Ctrl+Alt+F8", true, false, true, true, XK_F8, "Ctrl+Alt+F8", "Ctrl+Alt+F8"},
    {"ctrl+alt+f6", true, false, true, true, XK_F6, "Ctrl+Alt+F6", "Ctrl+Alt+F6"},
    {"Alt+Ctrl+F7", true, false, true, true, XK_F7, "Ctrl+Alt+F7", "Ctrl+Alt+F7"},
    {"Shift+Ctrl+Alt+F12", true, true, true, true, XK_F12, "Shift+Ctrl+Alt+F12",
     "Shift+Ctrl+Alt+F12"},
    {"SHIFT+a", true, true, false, false, XK_a, "Shift+A", "Shift+A"},
    {"Ctrl+9", true, false, true, false, XK_9, "Ctrl+9", "Ctrl+9"},
    {"F24", true, false, false, false, XK_F24, "F24", "F24"},
    {"Ctrl+PgDn", true, false, true, false, XK_Next, "Ctrl+PgDn", "Ctrl+PgDown"},
    {"ctrl+pagedown", true, false, true, false, XK_Next, "Ctrl+PgDn", "Ctrl+PgDown"},
    {"Alt+BkSp", true, false, false, true, XK_BackSpace, "Alt+BkSp", "Alt+Backspace"},
    {"Ctrl+Enter", true, false, true, false, XK_Return, "Ctrl+Enter", "Ctrl+Return"},
    {"Ctrl+Del", true, false, true, false, XK_Delete, "Ctrl+Del", "Ctrl+Del"},
    {"  Ctrl+Alt+Home ", true, false, true, true, XK_Home, "Ctrl+Alt+Home", "Ctrl+Alt+Home"},
    // No shortcut at all.
    {"", false, false, false, false, 0, "", ""},
    {"Ctrl+Alt+", false, false, false, false, 0, "", ""},
    {"Ctrl+Alt", false, false, false, false, 0, "", ""},
    {"Ctrl+Alt+F0", false, false, false, false, 0, "", ""},
    {"Ctrl+Alt+F25", false, false, false, false, 0, "", ""},
    {"Ctrl+Alt+F05", false, false, false, false, 0, "", ""},
    {"Ctrl+Alt+Bogus", false, false, false, false, 0, "", ""},
    {"Win+F5", false, false, false, false, 0, "", ""},
    {"Ctrl-Alt-F5", false, false, false, false, 0, "", ""},
    {"Ctrl+Alt+F5+F6", false, false, false, false, 0, "", ""},
};

} // namespace

TEST(HotkeyText, ParsesShortcutTexts) {
    for (const ParseCase& c : kCases) {
        SCOPED_TRACE(c.text);
        const std::optional<Hotkey> hotkey = ParseHotkeyText(c.text);
        // ASSERT_EQ returns from the whole test. A row with the wrong validity stops the run
        // there, and later rows are not checked.
        ASSERT_EQ(hotkey.has_value(), c.valid);
        // An invalid row has no fields to compare.
        if (!hotkey)
            continue;
        EXPECT_EQ(hotkey->shift, c.shift);
        EXPECT_EQ(hotkey->ctrl, c.ctrl);
        EXPECT_EQ(hotkey->alt, c.alt);
        EXPECT_EQ(hotkey->keysym, c.keysym);
        EXPECT_EQ(tandrel::HotkeyText(*hotkey), c.canonical);
        EXPECT_EQ(tandrel::HotkeyPortableText(*hotkey), c.portable);
        // The canonical text reads back as the same shortcut.
        EXPECT_EQ(ParseHotkeyText(tandrel::HotkeyText(*hotkey)), hotkey);
    }
}
