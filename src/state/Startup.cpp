/*
 * Brings the program from its launch to a filled AppState: it takes the single-instance guard,
 * reads the files of the program folder and, on a first run, unpacks the delivered archives and
 * deletes old files. run drives the sequence and calls firstRunInstall while the first-run marker
 * is there. The installation comes before path.inf is read, because it may be what writes that
 * file. An installation step that fails does not stop the ones after it. The window's share of the
 * work comes in through Hooks, where an empty hook is skipped.
 */
#include "state/Startup.h"

#include "archive/cUnzip.h"
#include "base/AtomicFile.h"
#include "base/FileIo.h"
#include "base/Log.h"
#include "platform/Dialogs.h"
#include "platform/InstanceGuard.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tessaro {

// firstRunInstall deletes these from the program folder exactly as spelled here, without the
// search for other letter cases that ProgramFiles::file makes.
const QStringList Startup::kObsoleteFiles{
    QStringLiteral("clwuna.exx"),   QStringLiteral("setup.exx"),    QStringLiteral("setup1.ex_"),
    QStringLiteral("avscript.inf"), QStringLiteral("click.wav"),    QStringLiteral("cmdialog.vb_"),
    QStringLiteral("csscript.inf"), QStringLiteral("dsscript.inf"), QStringLiteral("pdqcomm2.vbx"),
    QStringLiteral("pdqcommx.xfr"), QStringLiteral("setup.yvb"),    QStringLiteral("setup.nvb"),
    QStringLiteral("setupkit.dl_"), QStringLiteral("vbctl3d.vbx"),  QStringLiteral("vbrun300.dl_"),
    QStringLiteral("ver.dl_"),      QStringLiteral("mdatafil.exp"), QStringLiteral("menuarea.exp"),
    QStringLiteral("number.exp"),   QStringLiteral("datafil.exp"),  QStringLiteral("quikedit.exe"),
    QStringLiteral("window.tgl"),   QStringLiteral("sound.tgl"),    QStringLiteral("zoajet.wav"),
    QStringLiteral("zoawmflp.inf"),
};

namespace {

const QString kAlreadyRunningText = QStringLiteral(
    "Tessaro is already running!\n\nTo instantly switch to Tessaro:\n\nAfter clicking "
    "on OK, press and HOLD down the ALT key, then begin hitting the TAB key until you "
    "see Tessaro' icon, then let up on the ALT key.");

const QString kInstallMoreText = QStringLiteral(
    "If you are a first time user of Tessaro then disregard the rest of this message and click on "
    "YES.\n\nIf you are reinstalling or upgrading Tessaro, then:\n\nThis setup package may or may "
    "not contain additional databases.  If so, and those databases have the same name as the "
    "database(s) already on your computer, then your database(s), that have the same name, will "
    "be overwritten.  Therefore, if additional databases are present in this setup package, do "
    "you want to install them?\n\n(In any case the #1SAMPLE database will be overwritten.)");

// Calling an empty std::function throws std::bad_function_call, so a hook that was not set is
// skipped here.
void call(const std::function<void()>& f)
{
    if (f)
        f();
}

// True when every entry was extracted.
bool extract(const QString& folder, const QString& archive, const Startup::Hooks& hooks)
{
    // call() takes only hooks without arguments, so setBusy is tested by hand.
    if (hooks.setBusy)
        hooks.setBusy(true);
    cUnzip unzip;
    unzip.UnzipFolder = folder;
    unzip.ZipFile = archive;
    // A failed extraction is passed over, as every first-run step is, but not without a trace.
    const bool done = unzip.Unzip().done();
    if (!done)
        qCWarning(lcFiles) << "extracting" << archive << "into" << folder
                           << "was not complete:" << unzip.messages();
    // Reached after an incomplete extraction as well, so the busy state is undone on both paths.
    if (hooks.setBusy)
        hooks.setBusy(false);
    return done;
}

} // namespace

// Walks back from the end over at most ten characters. A slash met on the way ends the name:
// "/db/Bible" gives "BIBLE", and a path ending in a slash gives an empty name. Without one, the
// last nine characters are kept.
QString databaseNameFromPath(const QString& path)
{
    // Counted in characters: one outside the BMP is two UTF-16 units and is never cut in half.
    qsizetype start = path.size(); // where the characters looked at so far begin
    // Stays 0 when the path has fewer than nine characters and no slash; the whole path is then
    // the name.
    qsizetype lastNine = 0;
    for (int count = 0; count < 10 && start > 0; ++count) {
        qsizetype before = start - 1;
        if (before > 0 && path.at(before).isLowSurrogate() && path.at(before - 1).isHighSurrogate())
            --before;
        if (path.at(before) == QLatin1Char('/'))
            return path.mid(start).toUpper();
        start = before;
        if (count == 8)
            lastNine = start;
    }
    return path.mid(lastNine).toUpper();
}

bool Startup::isFirstRun(const QString& programFolder)
{
    return ProgramFiles(programFolder).isFirstRun();
}

void Startup::firstRunInstall(AppState& state, Dialogs& dialogs, const Hooks& hooks)
{
    const ProgramFiles files(state.programFolder);
    const QString p = withSlash(state.programFolder);
    for (int i = 0; i < 10; ++i)
        call(hooks.processEvents);

    // The conditions below run from left to right: only a complete extraction in the per-user
    // folder gets as far as the remove, and only a failed remove reaches the log. The folders are
    // compared as text, hence cleanPath, which drops a trailing slash.
    const QString package = files.file(ProgramFiles::kProgramArchive);
    // In the per-user folder the package is a copy of the delivered one, of no use once it is
    // unpacked; a portable folder keeps the file it was delivered with.
    if (extract(p, package, hooks) &&
        QDir::cleanPath(state.programFolder) == perUserProgramFolder() && !QFile::remove(package))
        qCWarning(lcFiles) << "not removed after its extraction:" << package;

    const bool more =
        dialogs.message({QStringLiteral("Install Additional Databases?"), kInstallMoreText,
                         MsgIcon::Question, MsgButtons::YesNo, MsgAnswer::Yes}) == MsgAnswer::Yes;
    if (more) {
        const QString extra = files.file(ProgramFiles::kMoreDatabases);
        extract(p, extra, hooks);
        if (!QFile::remove(extra))
            qCWarning(lcFiles) << "not removed after its extraction:" << extra;
    }

    // A name that is not there makes remove return false, which is no error here.
    for (const QString& name : kObsoleteFiles)
        QFile::remove(p + name);

    bool exists = false;
    files.selectedDatabase(&exists);
    // A path.inf that is there but cannot be opened also leaves exists false; the second test
    // keeps it from being replaced by the sample's path.
    if (!exists && !QFileInfo::exists(files.file(ProgramFiles::kSelectedDatabase))) {
        const FileError error = files.saveSelectedDatabase(p + QStringLiteral("#1sample"));
        // The logged text says that the old file was kept, so an error with replaced set is not
        // reported with it.
        if (error && !error.replaced)
            qCWarning(lcFiles) << "not written, the old file kept:" << error.message();
    }

    // writeOneLine logs a failed write itself, so its result is not looked at.
    if (!state.documentsFolder.isEmpty() && QFileInfo(state.documentsFolder).isDir())
        writeOneLine(state.documentsFolder + QLatin1Char('/') + ProgramFiles::kDocumentsNote,
                     state.programFolder);

    // The marker goes last: a run broken off before this point finds it again at the next start
    // and repeats the installation.
    files.removeFirstRunMarker();
}

bool Startup::run(AppState& state, Dialogs& dialogs, InstanceGuard* guard, const Hooks& hooks)
{
    // Without a guard no test for another copy is made. When this branch returns, state has not
    // been changed.
    if (guard && !guard->tryAcquire()) {
        call(hooks.anotherCopyRuns);
        dialogs.message({QStringLiteral("Program Already Running"), kAlreadyRunningText,
                         MsgIcon::Warning, MsgButtons::Ok, MsgAnswer::Ok});
        return false;
    }

    const ProgramFiles files(state.programFolder);
    state.helpFile = QStringLiteral("trxw10.hlp");
    state.settings = files.settings();
    call(hooks.loadPicture);

    // Must come before selectedDatabase() below: in a folder without path.inf the installation
    // writes one that names the sample.
    if (files.isFirstRun())
        firstRunInstall(state, dialogs, hooks);

    // Tests whether an option was found, not its value: "False" enters too and switches the help
    // off, while no option leaves quickTutorHelp as it was.
    if (const std::optional<bool> tutor = files.tutorOption())
        state.quickTutorHelp = *tutor;

    call(hooks.centreWindow);

    // Relative paths resolve against the program folder from here on, including one read from
    // path.inf and tested with isDir below.
    QDir::setCurrent(state.programFolder);
    state.selectedDatabasePath = files.selectedDatabase();
    // Work files a crashed run left behind go now; a running copy's stay (they are locked).
    removeStaleWorkFiles(state.programFolder);
    // path.inf may name a folder that is gone; the path then stays in state, but there is nothing
    // to clear.
    if (!state.selectedDatabasePath.isEmpty() && QFileInfo(state.selectedDatabasePath).isDir())
        removeStaleWorkFiles(state.selectedDatabasePath);

    state.versionText = kVersion + QStringLiteral("  -  Tessaro flash cards for Linux");
    state.selectedDatabaseName = databaseNameFromPath(state.selectedDatabasePath);
    return true;
}

} // namespace tessaro
