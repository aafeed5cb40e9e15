#pragma once
// The comma-delimited text of a string list, as the settings file stores its
// lists: items with a space, a control character, a comma or a double quote
// are quoted (inner quotes doubled); on reading, commas and unquoted
// white space both separate items.

#include <QString>
#include <QStringList>

QString CommaTextOf(const QStringList& Items);
QStringList SplitCommaText(const QString& Text);
