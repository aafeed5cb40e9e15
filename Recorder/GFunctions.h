#pragma once
// Folders, names and small shell helpers shared by the program's units.

#include <QString>

// The folder holding Options.ini, langs, skins, WMVProfiles, Temp and the
// caches: $TANDREL_HOME when set, else the executable's folder when writable,
// else a per-user data folder. No trailing separator.
QString GetProgramFolder();

// "Tandrel Recorder" under the user's documents folder (or under the program
// folder when there is none).
QString GetDefaultOutputFolder();
