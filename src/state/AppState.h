#pragma once

#include "base/FileNameCase.h"
#include "state/QuizSelection.h"
#include "state/Settings.h"

#include <QString>
#include <QStringList>

namespace tessaro {

// What the windows share for the whole run.
struct AppState {
    QString programFolder;   // without a trailing separator
    QString documentsFolder; // the user's documents folder; may be empty
    QString selectedDatabasePath;
    QString selectedDatabaseName; // shown in upper case
    QuizSelection quizSelection;
    QStringList topicNamesA{QStringList(20)}; // topics 1-20, 31 characters as read
    QStringList topicNamesB{QStringList(20)}; // topics 21-40
    bool quickTutorHelp{true};
    QString helpFile;
    QString versionText;
    Settings settings{Settings::defaults()};

    QString datafilePath() const { return questionFilePath(selectedDatabasePath); }
    // A file of the program folder, found whatever the case of its name on disk.
    QString programFile(const QString& name) const { return findFileNoCase(programFolder, name); }
};

} // namespace tessaro
