#pragma once
// Where the application keeps its data (stores, cookies, profiling captures). The box has its own
// folder; on any other machine that folder does not exist, and a folder of the user's stands in.
//
// Threads: any thread; it reads the environment and the file system.

#include "foundation/string/QxString.h"

// The box's folder when it exists as a folder (on the box), whether or not it can be written: its
// stores are read, and writes fail with their cause (logged once here as a warning). Elsewhere the
// user's data folder for the application ($XDG_DATA_HOME/<application>/ when XDG_DATA_HOME is an
// absolute path, else <home>/.local/share/<application>/ below an existing home folder), made when
// missing, with a warning that names both; when it cannot be made it is still the answer, logged as
// an error, so that writes fail there rather than land elsewhere. With no folder of the user's at
// all, the empty path (the working folder), logged as an error. The box's folder is never made, so
// no later start takes a folder made here for the box's. A non-empty result ends with "/".
CQXString QxChooseDataPath(const CQXString& boxPath, const CQXString& application);
