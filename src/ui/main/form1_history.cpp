// The editor menu's way back: the dated copies of the data file, listed by day, one opened
// read-only in a window of its own.
#include "ui/main/form1.h"

namespace talvenor {

void Form1::openHistoryCopy() {}

} // namespace talvenor
