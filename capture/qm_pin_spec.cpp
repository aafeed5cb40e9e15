/*
 * Turns a device profile's pin spec text into a direction plus an index or a name, then finds that
 * pin's place among a filter's pins of the same direction.
 */
#include "qm_pin_spec.h"

namespace {

const QString kOutPin = QStringLiteral("[OUTPIN]");
const QString kInPin = QStringLiteral("[INPIN]");

} // namespace

TQMPinSpec QMParsePinSpec(const QString& spec) {
    TQMPinSpec result;
    // [OUTPIN] is checked first, so text carrying both tags picks an output pin.
    if (spec.contains(kOutPin)) {
        result.HasDirection = true;
        result.Direction = TQMPinDirection::Output;
    } else if (spec.contains(kInPin)) {
        result.HasDirection = true;
        result.Direction = TQMPinDirection::Input;
    }
    QString rest = spec;
    rest.remove(kOutPin).remove(kInPin);
    // With no '(' left the brackets are stripped and the rest is read as decimal: "[OUTPIN][0]"
    // gives Index 0, while "[x]" or "[-2]" give -1.
    if (!rest.contains(QLatin1Char('('))) {
        rest.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
        bool ok = false;
        const int index = rest.toInt(&ok, 10);
        result.Index = ok && index >= 0 ? index : -1;
    } else {
        rest.remove(QLatin1Char('(')).remove(QLatin1Char(')'));
        result.ByName = true;
        result.Name = rest;
    }
    return result;
}

int QMResolvePinSpec(const TQMPinSpec& spec, const std::vector<TQMPinEntry>& pins) {
    if (!spec.HasDirection)
        return -1;
    int count = 0;
    for (const TQMPinEntry& pin : pins) {
        if (pin.Direction != spec.Direction)
            continue;
        // count advances only over pins of the spec's direction; by name the first match wins, and
        // Index -1 never matches.
        if (spec.ByName ? pin.Name == spec.Name : count == spec.Index)
            return count;
        ++count;
    }
    return -1;
}
