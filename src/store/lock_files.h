// The lock file beside an open data file ("dovex.ldb" for "dovex.dll"): one count per lock file
// shared by every Connection of the process, so the file exists while any of them is open and
// the last one to close removes it.
#pragma once

#include <QString>

namespace talvenor {

// How many Connections with a lock file are open on dataFilePath in this process.
int openConnectionCount(const QString& dataFilePath);
// The lock file that accompanies dataFilePath: same folder and base name, suffix ".ldb".
QString lockFilePathFor(const QString& dataFilePath);
// Removes the lock file of every data file this process has open, for an end of the program
// that runs no destructor (a stale empty lock file would otherwise stay beside the data
// file). The connections stay usable until the process ends; closing them later is fine.
void removeLockFilesForExit();
} // namespace talvenor
