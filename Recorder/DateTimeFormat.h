#pragma once
// Formats a moment with the pattern letters the settings store uses (case
// does not matter): d dd ddd dddd ddddd (short date) dddddd (long date),
// m mm mmm mmmm (minutes right after an hour), yy yyyy, h hh, n nn, s ss,
// z zzz, t (short time) tt (long time), c (short date and long time),
// am/pm a/p ampm (which also make the hour 12-hour), / and : separators,
// and '...' or "..." literal text. An empty pattern means "c".

#include <QDateTime>
#include <QLocale>
#include <QString>

QString FormatDateTimePattern(const QString& Pattern, const QDateTime& Moment,
                              const QLocale& Locale = QLocale::system());
