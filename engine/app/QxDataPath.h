#pragma once
// Where the application keeps its data (stores, cookies, profiling captures). The box has its own
// folder; on any other machine that folder is missing, and a folder of the user's stands in.
//
// Threads: any thread; it reads the environment and the file system.

#include "foundation/string/QxString.h"

// The box's folder when it is a folder this process can write; else the user's data folder for the
// application ($XDG_DATA_HOME/<application>/ when XDG_DATA_HOME is an absolute path, else
// $HOME/.local/share/<application>/), made when missing, with a warning that names both. When
// that cannot be had either, the box's path with an error. The result ends with "/".
CQXString QxChooseDataPath(const CQXString& boxPath, const CQXString& application);
