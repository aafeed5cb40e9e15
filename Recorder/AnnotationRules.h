#pragma once
// The annotation rules that need no widgets: the history of typed texts, the
// date/time preview, where a text or picture box sits in the recorded
// picture, and when the date/time text is due for a refresh.

#include "UnitSetting.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

// Effect identifiers of the three annotations in the capture component.
enum TAnnotationEffectID { aeCaption = 2, aeDateTime = 3, aeWatermark = 4 };

// The background colour that stands for "no background box".
constexpr int kAnnotationNoBackground = 0xFFFFFE;

// A typed text goes to the head of its history: copies of it and entries past
// the twelfth drop out. An empty text leaves the history alone.
void UpdateHistory(QStringList& History, const QString& Text);

// The pattern the date/time page previews: the date pattern when the date is
// shown, the time pattern joined with one space (in front with TimeFirst),
// trimmed.
QString PreviewPattern(bool ShowDate, const QString& DatePattern, bool ShowTime,
                       const QString& TimePattern, bool TimeFirst);
// The preview label's text: the moment in that pattern; empty for an empty
// pattern.
QString PreviewText(const QString& Pattern, const QDateTime& Moment);

// A stored list index outside 0..Count-1 becomes 0.
int ListIndexOrFirst(int Index, int Count);
// A stored position outside 1..9 becomes 1.
int PositionOrFirst(int Position);

// The box of a Width x Height text (or picture) turned by RotationMode
// (0, 90, 180, 270 degrees) at a Position of the 3 x 3 grid (1 top-left ...
// 9 bottom-right) of a RegionWidth x RegionHeight picture. A box larger than
// the picture starts before its edge; the filter clips it.
TRect AnnotationBox(int Position, int RotationMode, int Width, int Height, int RegionWidth,
                    int RegionHeight);

// The date/time refresh timer: every second while the time is shown, else
// once a minute (the text then changes once a day).
int AnnotationTimerInterval(bool ShowTime);

// The stored "Transparency" says how see-through an annotation is (0 solid,
// 255 gone), so the defaults of 0 show it; the effects filter takes opacity.
int AnnotationOpacity(int Transparency);
// Whether a tick refreshes the date/time text: always with the time shown;
// otherwise on the first tick (LastDate null) and when the day changed.
bool DateTimeRefreshDue(bool ShowTime, const QDate& LastDate, const QDate& Today);
