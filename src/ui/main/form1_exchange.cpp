// The editor menu's way out and way in: every project's note exported (an encrypted archive
// by default, or a folder of plain text files after a warning), and text files or an
// exported archive imported as new projects.
#include "ui/main/form1.h"

namespace talvenor {

void Form1::exportAllNotes() {}

void Form1::importTextFiles() {}

} // namespace talvenor
