/*
 * Pure helpers behind the annotation settings: each computes its answer from its arguments alone,
 * so the settings pages and the recorder can share them. Only PreviewText reaches further, into
 * FormatDateTimePattern.
 */
#include "AnnotationRules.h"

#include <algorithm>

#include "DateTimeFormat.h"

namespace {
// Entries 0..10 may stay; the typed text makes the twelfth.
constexpr int kLastKept = 10;
} // namespace

void UpdateHistory(QStringList& History, const QString& Text) {
    if (Text.isEmpty())
        return;
    // Walking from the end keeps removeAt from shifting entries not yet visited. A copy of the
    // text anywhere in the list is dropped before the text goes to the head, so it moves up rather
    // than appearing twice.
    for (int i = int(History.size()) - 1; i >= 0; --i)
        if (i > kLastKept || History[i] == Text)
            History.removeAt(i);
    History.insert(0, Text);
}

QString PreviewPattern(bool ShowDate, const QString& DatePattern, bool ShowTime,
                       const QString& TimePattern, bool TimeFirst) {
    QString pattern = ShowDate ? DatePattern : QString();
    if (ShowTime)
        pattern = TimeFirst ? TimePattern + u' ' + pattern : pattern + u' ' + TimePattern;
    return pattern.trimmed();
}

QString PreviewText(const QString& Pattern, const QDateTime& Moment) {
    return Pattern.isEmpty() ? QString() : FormatDateTimePattern(Pattern, Moment);
}

int ListIndexOrFirst(int Index, int Count) {
    return Index >= 0 && Index < Count ? Index : 0;
}

int PositionOrFirst(int Position) {
    return Position >= 1 && Position <= 9 ? Position : 1;
}

TRect AnnotationBox(int Position, int RotationMode, int Width, int Height, int RegionWidth,
                    int RegionHeight) {
    // Modes 1 and 3 are quarter turns, so the box's footprint swaps width and height; modes 0 and
    // 2 keep it.
    const bool quarterTurn = RotationMode == 1 || RotationMode == 3;
    const int bw = quarterTurn ? Height : Width;
    const int bh = quarterTurn ? Width : Height;
    const int cell = PositionOrFirst(Position) - 1;
    // Cells run row by row: position 6 gives cell 5, column 2 and row 1, so the box sits on the
    // right edge, centred vertically.
    const int column = cell % 3, row = cell / 3;
    // Integer division truncates, so a box wider than the picture stays
    // centred to within a pixel on either side.
    const int x = column == 0 ? 0 : column == 1 ? (RegionWidth - bw) / 2 : RegionWidth - bw;
    const int y = row == 0 ? 0 : row == 1 ? (RegionHeight - bh) / 2 : RegionHeight - bh;
    return TRect{x, y, x + bw, y + bh};
}

int AnnotationOpacity(int Transparency) {
    return 255 - std::clamp(Transparency, 0, 255);
}

int AnnotationTimerInterval(bool ShowTime) {
    return ShowTime ? 1000 : 60000;
}

bool DateTimeRefreshDue(bool ShowTime, const QDate& LastDate, const QDate& Today) {
    return ShowTime || LastDate.isNull() || LastDate != Today;
}
