#pragma once
// Pin specs of device profile actions: "[OUTPIN][0]" picks an output pin by
// its place among the filter's output pins, "[INPIN](Input0)" an input pin
// by name.

#include <QString>

#include <vector>

enum class TQMPinDirection { Input, Output };

struct TQMPinSpec {
    // False when the pin spec names neither direction; such a spec picks no pin.
    bool HasDirection = false;
    TQMPinDirection Direction = TQMPinDirection::Input;
    // Set when the pin spec picks by name, else the pin spec picks by Index.
    bool ByName = false;
    QString Name;
    // -1 when the index text is not a decimal number.
    int Index = -1;
};

TQMPinSpec QMParsePinSpec(const QString& spec);

struct TQMPinEntry {
    QString Name;
    TQMPinDirection Direction;
};

// The place, counted among the pins of the pin spec's direction from 0, of the pin
// the pin spec picks on a filter whose pins are listed in enumeration order; -1
// when there is no such pin.
int QMResolvePinSpec(const TQMPinSpec& spec, const std::vector<TQMPinEntry>& pins);
