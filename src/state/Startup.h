#pragma once

#include "base/Version.h"
#include "state/AppState.h"
#include "state/ProgramFiles.h"

#include <QStringList>

#include <functional>

namespace tessaro {

class Dialogs;
class InstanceGuard;

// What the program does between being started and showing its main window, in order:
// single instance, help file, picture, first-run installation, Quick Tutor Help option,
// centring, current folder and path.inf, version label, selected database name.
class Startup
{
public:
    struct Hooks {
        std::function<void()> loadPicture;
        std::function<void()> centreWindow;
        std::function<void()> processEvents;
        std::function<void(bool)> setBusy;
        // Another copy runs: called before the warning, to bring that copy to the front.
        std::function<void()> anotherCopyRuns;
    };

    static const QStringList kObsoleteFiles;

    // False when another copy is running: the warning has been shown and the program must end.
    static bool run(AppState& state, Dialogs& dialogs, InstanceGuard* guard, const Hooks& hooks);

    static bool isFirstRun(const QString& programFolder);
    static void firstRunInstall(AppState& state, Dialogs& dialogs, const Hooks& hooks);
};

// The last component of a database path, cut to its last nine characters; in upper case.
QString databaseNameFromPath(const QString& path);

} // namespace tessaro
