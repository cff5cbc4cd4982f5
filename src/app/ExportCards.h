#pragma once

class QWidget;

namespace tessaro {

struct AppState;
class Dialogs;

// Exports the Q/As of the selected database into a file the user names: CSV, a KDE vocabulary
// file or the program's escaped text, chosen by the save dialog's file type. Shows progress with
// Cancel and says what was written, or that nothing was. True when the file was written.
bool exportSelectedDatabase(QWidget* window, AppState& state, Dialogs& dialogs);

} // namespace tessaro
