#pragma once

#include <QString>

class QMimeData;
class QWidget;

namespace tessaro {

struct AppState;
class Dialogs;

// The card file a drag carries, when it carries exactly one local file; empty otherwise.
QString droppedCardFile(const QMimeData* data);

// Offers to import the cards of file into the selected database: reads the whole file first
// (progress with Cancel), asks one question naming the file, its Q/As and the problems found,
// then imports with progress and Cancel. Characters the database cannot hold are replaced,
// texts too long are cut and rows that are no Q/A are left out, as the question says; a failed
// or cancelled import leaves the database as it was. True when Q/As were added.
bool importDroppedFile(QWidget* window, AppState& state, Dialogs& dialogs, const QString& file);

} // namespace tessaro
