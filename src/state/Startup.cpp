#include "state/Startup.h"

#include "archive/cUnzip.h"
#include "base/AtomicFile.h"
#include "base/FileIo.h"
#include "base/FileNameCase.h"
#include "base/Log.h"
#include "base/UniqueFd.h"
#include "db/DatabaseFolder.h"
#include "platform/Dialogs.h"
#include "platform/InstanceGuard.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

namespace tessaro {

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

void call(const std::function<void()>& f)
{
    if (f)
        f();
}

// True when every entry was extracted.
bool extract(const QString& folder, const QString& archive, const Startup::Hooks& hooks)
{
    if (hooks.setBusy)
        hooks.setBusy(true);
    cUnzip unzip;
    unzip.UnzipFolder = folder;
    unzip.ZipFile = archive;
    // A failed extraction is passed over, as every first-run step is, but not without a trace.
    const bool failed = unzip.Unzip();
    if (failed)
        qCWarning(lcFiles) << "extracting" << archive << "into" << folder
                           << "was not complete:" << unzip.messages();
    if (hooks.setBusy)
        hooks.setBusy(false);
    return !failed;
}

} // namespace

QString readFirstLine(const QString& path, bool* ok)
{
    // Not blocking on a pipe in the file's place: that would stop the start before any window.
    FileIo& io = FileIo::system();
    const int fd = openRegular(io, QFile::encodeName(path).constData());
    if (ok)
        *ok = fd >= 0;
    if (fd < 0)
        return {};
    const UniqueFd file(io, fd);
    QByteArray line(64 * 1024, Qt::Uninitialized);
    const ssize_t got = preadFull(io, fd, line.data(), std::size_t(line.size()), 0);
    line.truncate(got < 0 ? 0 : got);
    // The line ends at CR LF, a lone CR or a lone LF.
    const qsizetype end = line.indexOf('\n');
    const qsizetype cr = line.indexOf('\r');
    if (cr >= 0 && (end < 0 || cr < end))
        line.truncate(cr);
    else if (end >= 0)
        line.truncate(end);
    return QString::fromUtf8(line);
}

bool writeOneLine(const QString& path, const QString& line, FileIo& io)
{
    const FileError error = writeFileDurably(path, line.toUtf8() + "\r\n", io);
    if (error && !error.replaced) {
        qCWarning(lcFiles) << "not written, the old file kept:" << error.message();
        return false;
    }
    return true;
}

bool writeTutorOption(const QString& programFolder, bool on)
{
    return writeOneLine(findFileNoCase(programFolder, QStringLiteral("tutor.tgl")),
                        on ? QStringLiteral("True") : QStringLiteral("False"));
}

QString databaseNameFromPath(const QString& path)
{
    // Counted in characters: one outside the BMP is two UTF-16 units and is never cut in half.
    qsizetype start = path.size(); // where the characters looked at so far begin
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
    // Only "does not exist" means an ordinary start; anything by that name counts as a first
    // run (tested without opening it, so a pipe of that name cannot block the start).
    const QString marker = findFileNoCase(programFolder, QStringLiteral("firsttim.tgl"));
    struct stat st = {};
    return FileIo::system().lstat(QFile::encodeName(marker).constData(), &st) == 0 ||
           errno != ENOENT;
}

void Startup::firstRunInstall(AppState& state, Dialogs& dialogs, const Hooks& hooks)
{
    const QString p = withSlash(state.programFolder);
    for (int i = 0; i < 10; ++i)
        call(hooks.processEvents);

    const QString package = state.programFile(QStringLiteral("Trxw10.cmp"));
    // In the per-user folder the package is a copy of the delivered one, of no use once it is
    // unpacked; a portable folder keeps the file it was delivered with.
    if (extract(p, package, hooks) &&
        QDir::cleanPath(state.programFolder) == perUserProgramFolder() && !QFile::remove(package))
        qCWarning(lcFiles) << "not removed after its extraction:" << package;

    const bool more =
        dialogs.message({QStringLiteral("Install Additional Databases?"), kInstallMoreText,
                         MsgIcon::Question, MsgButtons::YesNo, MsgAnswer::Yes}) == MsgAnswer::Yes;
    if (more) {
        const QString extra = state.programFile(QStringLiteral("datafil.cmp"));
        extract(p, extra, hooks);
        if (!QFile::remove(extra))
            qCWarning(lcFiles) << "not removed after its extraction:" << extra;
    }

    for (const QString& name : kObsoleteFiles)
        QFile::remove(p + name);

    bool exists = false;
    const QString pathInf = state.programFile(QStringLiteral("path.inf"));
    readFirstLine(pathInf, &exists);
    if (!exists && !QFileInfo::exists(pathInf))
        writeOneLine(p + QStringLiteral("path.inf"), p + QStringLiteral("#1sample"));

    if (!state.documentsFolder.isEmpty() && QFileInfo(state.documentsFolder).isDir())
        writeOneLine(state.documentsFolder + QStringLiteral("/DontDelete-Tessaro.ini"),
                     state.programFolder);

    const QString marker = state.programFile(QStringLiteral("firsttim.tgl"));
    if (!QFile::remove(marker))
        qCWarning(lcFiles) << "the first-run marker could not be removed:" << marker;
}

bool Startup::run(AppState& state, Dialogs& dialogs, InstanceGuard* guard, const Hooks& hooks)
{
    if (guard && !guard->tryAcquire()) {
        dialogs.message({QStringLiteral("Program Already Running"), kAlreadyRunningText,
                         MsgIcon::Warning, MsgButtons::Ok, MsgAnswer::Ok});
        return false;
    }

    state.helpFile = QStringLiteral("trxw10.hlp");
    state.settings = Settings::load(state.programFolder);
    call(hooks.loadPicture);

    if (isFirstRun(state.programFolder))
        firstRunInstall(state, dialogs, hooks);

    const QString tutor = readFirstLine(state.programFile(QStringLiteral("tutor.tgl")));
    if (tutor == QLatin1String("True"))
        state.quickTutorHelp = true;
    else if (tutor == QLatin1String("False"))
        state.quickTutorHelp = false;

    call(hooks.centreWindow);

    QDir::setCurrent(state.programFolder);
    state.selectedDatabasePath = readFirstLine(state.programFile(QStringLiteral("path.inf")));
    // Work files a crashed run left behind go now; a running copy's stay (they are locked).
    removeStaleWorkFiles(state.programFolder);
    if (!state.selectedDatabasePath.isEmpty() && QFileInfo(state.selectedDatabasePath).isDir())
        removeStaleWorkFiles(state.selectedDatabasePath);

    state.versionText = kVersion + QStringLiteral("  -  Tessaro flash cards for Linux");
    state.selectedDatabaseName = databaseNameFromPath(state.selectedDatabasePath);
    return true;
}

} // namespace tessaro
