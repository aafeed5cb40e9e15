#pragma once
// The Options dialog's rules over plain texts and numbers, apart from its
// widgets: which entry a stored value selects, how numbers are read back, which
// page an index means and how hotkeys are written.

#include <QKeySequence>
#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <utility>

// The pages, in the order of the navigation buttons (Skins aside).
enum TOptionsPage {
    opGeneral = 0,
    opVideoInput = 1,
    opAudio = 2,
    opOutputFormat = 3,
    opHotkeys = 4,
    opAbout = 5,
};

// Any index outside the pages means General.
int ClampOptionsPage(int page);

// "WMV (Windows Media Video)" gives "WMV": the text before the first " (",
// else before the first "(", else the whole text.
QString OutputFormatShortName(const QString& entry);

// The entry a list selects for a stored text: the first one equal to it
// (letter case counts), else entry 0; -1 for an empty list.
int StoredTextIndex(const QStringList& entries, const QString& stored);

// The frame-rate entry whose text, read as a number, equals the rate; texts
// that are no number are passed over. Entry 0 when none does, -1 for an empty
// list.
int FrameRateIndex(const QStringList& entries, double rate);

// The FLV channel entry for a stored channel count (1 Mono, 2 Stereo); -1
// (nothing selected) when the list has fewer entries than that or the count
// is below 1.
int FLVChannelsIndex(int channels, int entryCount);

// A list text as a whole number; false when it is none.
bool ReadInteger(const QString& text, int& value);

// Reads the texts in order and hands each number to its target; the first text
// that is no number ends the run there, leaving it and the later targets
// alone. True when every text was a number.
using TIntegerStep = std::pair<QString, std::function<void(int)>>;
bool StoreIntegers(std::initializer_list<TIntegerStep> steps);

// What the format list shows for a device format: "YUY2 640x480, 5-30 fps"
// from its media type; the text itself when that cannot be read.
QString VideoFormatCaption(const QString& formatText);

// The stored hotkey text ("CTRL+SHIFT+F5", any case) as a key sequence; empty
// when the text names no hotkey.
QKeySequence HotkeySequence(const QString& text);
// The first key of a sequence as a stored hotkey text, modifiers spelt
// "Shift+", "Ctrl+", "Alt+" ("Shift+Ctrl+F5"); empty when the key cannot be a
// global hotkey (no key, Meta, a key without a name there).
QString HotkeyTextOf(const QKeySequence& sequence);
