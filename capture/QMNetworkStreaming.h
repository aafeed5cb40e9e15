// Where the network writer puts the file it does not need.
#pragma once

#include <QString>
#include <QStringList>

// The first of `candidates` that is a folder a file can be made in; empty
// when none is.
QString QMChooseTempFolder(const QStringList& candidates);
// TEMP, else TMPDIR, else /tmp, by that rule.
QString QMNetworkTempFolder();
