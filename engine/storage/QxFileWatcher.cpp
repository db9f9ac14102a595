/*
 * Keeps no state: each call returns at once, emitting nothing.
 */
#include "storage/QxFileWatcher.h"

int32_t CQXFileWatcher::AddWatch(const CQXString&) { return -1; }

void CQXFileWatcher::RemoveWatch(int32_t) {}

void CQXFileWatcher::Poll() {}
