// The Options dialog's rules on plain texts: short names of output formats,
// page indexes, stored selections, frame rates compared as numbers, the OK
// sequence's number steps and hotkey texts.

#include "OptionsRules.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>

// Printers that make GoogleTest show key sequences as their text and int lists as space-separated
// numbers when a check fails.
inline void PrintTo(const QKeySequence& k, std::ostream* os) {
    *os << '"' << k.toString().toStdString() << '"';
}
inline void PrintTo(const QList<int>& l, std::ostream* os) {
    for (int v : l)
        *os << v << ' ';
}

// The short name is the text before the entry's " (", or before a "(" when there is no " (". An
// entry with neither is its own short name, and one that starts with " (" gives an empty name.
TEST(OptionsRules, OutputFormatShortName) {
    const struct {
        QString entry, shortName;
    } cases[] = {
        {"WMV (Windows Media Video)", "WMV"},
        {"MKV (Matroska Video)", "MKV"},
        {"AVI", "AVI"},
        {"FLV(Flash Video)", "FLV"},
        // " (" wins over an earlier "(".
        {"A(b (c)", "A(b"},
        {" (Nameless)", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OutputFormatShortName(c.entry), c.shortName) << c.entry.toStdString();
}

TEST(OptionsRules, PagesOutsideTheDialogMeanGeneral) {
    const struct {
        int page, shown;
    } cases[] = {{0, 0}, {2, 2}, {5, 5}, {6, 0}, {7, 0}, {-1, 0}, {INT_MIN, 0}, {INT_MAX, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ClampOptionsPage(c.page), c.shown) << c.page;
}

// Matching is exact and case-sensitive, and the first of two duplicate entries wins. A stored text
// that is not found, or is empty, selects 0, and an empty list gives -1 because nothing can be
// selected.
TEST(OptionsRules, StoredTextSelectsItsEntryElseTheFirst) {
    const QStringList devices{"Cam A", "Cam B", "Cam B"};
    const struct {
        QStringList entries;
        QString stored;
        int index;
    } cases[] = {
        {devices, "Cam B", 1}, {devices, "cam b", 0}, {devices, "Gone", 0},
        {devices, "", 0},      {{}, "Cam A", -1},     {{"", "x"}, "", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StoredTextIndex(c.entries, c.stored), c.index) << c.stored.toStdString();
}

TEST(OptionsRules, FrameRatesCompareAsNumbers) {
    // Entries are read as numbers, so "29.97" matches 29.97. A rate with no matching entry, like
    // 7.5, selects 0. A text entry such as fast does not stop the search, so 15 still finds index
    // 1, and an empty list gives -1.
    const QStringList rates{"5", "15", "29.97", "30"};
    const struct {
        QStringList entries;
        double rate;
        int index;
    } cases[] = {
        {rates, 15.0, 1},        {rates, 29.97, 2}, {rates, 30, 3},    {rates, 7.5, 0},
        {{"fast", "15"}, 15, 1}, {{"fast"}, 0, 0},  {{" 25 "}, 25, 0}, {{}, 15, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FrameRateIndex(c.entries, c.rate), c.index) << c.rate;
}

TEST(OptionsRules, FLVChannelsSelectCountMinusOne) {
    // A count of n selects entry n - 1 only when that index exists, so 1 and 2 map to 0 and 1
    // among two entries; 0, 3, -1 or an empty list give -1.
    const struct {
        int channels, entries, index;
    } cases[] = {{1, 2, 0}, {2, 2, 1}, {0, 2, -1}, {3, 2, -1}, {-1, 2, -1}, {1, 0, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(FLVChannelsIndex(c.channels, c.entries), c.index) << c.channels;
}

// StoreIntegers takes pairs of text and setter and calls each setter in order until a text fails
// to parse. No later setter is called, and the result is false. Spaces are trimmed, $10 reads as
// 16, negative numbers are accepted, and a fraction such as 44100.5 fails.
TEST(OptionsRules, NumberStepsStopAtTheFirstText) {
    const struct {
        QStringList texts;
        bool all;
        QList<int> stored; // -1: left alone
    } cases[] = {
        {{"1", "8", "22050"}, true, {1, 8, 22050}},
        {{"1", "sixteen", "22050"}, false, {1, -1, -1}},
        {{"", "8", "22050"}, false, {-1, -1, -1}},
        {{" 2 ", "$10", "-5"}, true, {2, 16, -5}},
        {{"2", "16", "44100.5"}, false, {2, 16, -1}},
    };
    for (const auto& c : cases) {
        // A -1 left in place marks a setter that was never called.
        QList<int> stored{-1, -1, -1};
        const bool all = StoreIntegers({
            {c.texts[0], [&](int v) { stored[0] = v; }},
            {c.texts[1], [&](int v) { stored[1] = v; }},
            {c.texts[2], [&](int v) { stored[2] = v; }},
        });
        EXPECT_EQ(all, c.all) << c.texts.join(',').toStdString();
        EXPECT_EQ(stored, c.stored) << c.texts.join(',').toStdString();
    }
}

// Stored texts are parsed without regard to case. The written form puts Shift before Ctrl and
// spells Page Down as PgDn. An empty text, a trailing +, or an unknown key name gives an empty
// sequence and writes nothing.
TEST(OptionsRules, HotkeyTexts) {
    // Stored text -> the editor's sequence -> the text OK writes.
    const struct {
        QString stored;
        QKeySequence shown;
        QString written;
    } cases[] = {
        {"CTRL+SHIFT+F5", QKeySequence("Ctrl+Shift+F5"), "Shift+Ctrl+F5"},
        {"Ctrl+Alt+F8", QKeySequence("Ctrl+Alt+F8"), "Ctrl+Alt+F8"},
        {"alt+pgdn", QKeySequence("Alt+PgDown"), "Alt+PgDn"},
        {"Shift+A", QKeySequence("Shift+A"), "Shift+A"},
        {"", QKeySequence(), ""},
        {"Ctrl+", QKeySequence(), ""},
        {"Ctrl+Bogus", QKeySequence(), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HotkeySequence(c.stored), c.shown) << c.stored.toStdString();
        EXPECT_EQ(HotkeyTextOf(HotkeySequence(c.stored)), c.written) << c.stored.toStdString();
    }
}

TEST(OptionsRules, KeysThatCannotBeGlobalHotkeysWriteNothing) {
    // Meta, the keypad modifier and Ctrl+[ each write an empty text. Of a sequence with several
    // keys, only the first key is written.
    const struct {
        QKeySequence typed;
        QString written;
    } cases[] = {
        {QKeySequence("Meta+F5"), ""},
        {QKeySequence("Ctrl+["), ""},
        {QKeySequence(Qt::KeypadModifier | Qt::Key_5), ""},
        {QKeySequence("Ctrl+A, B"), "Ctrl+A"},
        {QKeySequence(), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HotkeyTextOf(c.typed), c.written) << c.typed.toString().toStdString();
}

TEST(OptionsRules, VideoFormatCaptions) {
    // The caption joins a format name with the size as WxH and the frame rate. The format name is
    // the raw format string, DV, MPEG, or MJPG for image/jpeg. A rate range shows as low-high, and
    // 30000/1001 shows as 29.97. Text that cannot be parsed comes back unchanged.
    const struct {
        QString text, caption;
    } cases[] = {
        {"video/x-raw, format=(string)YUY2, width=(int)640, height=(int)480, "
         "framerate=(fraction)[ 5/1, 30/1 ]",
         "YUY2 640x480, 5-30 fps"},
        {"video/x-dv, systemstream=(boolean)false, width=(int)720, height=(int)576, "
         "framerate=(fraction)25/1, pixel-aspect-ratio=(fraction)16/15",
         "DV 720x576, 25 fps"},
        {"video/x-raw, format=(string)BGR, width=(int)352, height=(int)288, "
         "framerate=(fraction)30000/1001",
         "BGR 352x288, 29.97 fps"},
        {"video/mpeg, mpegversion=(int)2, systemstream=(boolean)true", "MPEG"},
        {"image/jpeg, width=(int)1280, height=(int)720", "MJPG 1280x720"},
        {"not a media type (, =", "not a media type (, ="},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VideoFormatCaption(c.text), c.caption) << c.text.toStdString();
}
