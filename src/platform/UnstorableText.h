#pragma once

#include <QStringList>

namespace tessaro {

class Dialogs;

// Tells the user which typed characters the question file cannot keep (each becomes the nearest
// it has, or '?').
// Told once per run: told is the run's flag, set here.
void tellUnstorable(Dialogs& dialogs, bool& told, const QStringList& characters);

} // namespace tessaro
