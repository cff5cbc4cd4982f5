// trxdb: builds, fills and checks question databases from the command line.
#include "base/AtomicFile.h"
#include "base/FileIo.h"
#include "base/FileNameCase.h"
#include "base/ProgressSink.h"
#include "base/Version.h"
#include "db/CardExport.h"
#include "db/CardImport.h"
#include "db/DatabaseFolder.h"
#include "db/DurableFile.h"
#include "db/QaRecord.h"
#include "db/QuestionFile.h"
#include "db/TextExchange.h"
#include "db/TopicNames.h"
#include "manage/DatabaseJobs.h"
#include "review/ReviewLog.h"
#include "review/ReviewSchedule.h"
#include "review/ReviewStats.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPair>
#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <unistd.h>

using namespace tessaro;

namespace {

// Turns one command line into one operation on a question database and tells the outcome by exit
// code: 0 for success, 1 for an operation that failed, 2 for a wrong command line. main picks the
// command, CommandLine separates options from operands, and one function per command does the work
// and returns the code. Helpers such as openExisting, readTopicNames and openSchedule print their
// own message on failure, so a caller just returns 1. Results go to standard output and messages
// go through err() to standard error, so a pipe receives data alone. The schedule commands share
// ToolClock, which openSchedule sets before it opens the schedule.
QTextStream& err()
{
    // One stream for the whole run. QTextStream buffers what it is given, so messages reach
    // standard error when the buffer fills or when this static object is destroyed at exit. Text
    // written straight to stderr, as the progress line is, can therefore appear before a message
    // queued earlier.
    static QTextStream s(stderr);
    return s;
}

// Serves both --help on standard output and a wrong command line on standard error. It restates by
// hand the options, values and limits that the functions below test for, so a change to either has
// to be made in both.
const char* const kUsage =
    "usage:\n"
    "  trxdb create DIR [TEMPLATE]   new database from the template (datafile.exp)\n"
    "  trxdb template FILE NAMES     empty question file with the 40 topic names in NAMES\n"
    "  trxdb topics DIR NAMES        rename the 40 topics from NAMES (one name a line)\n"
    "  trxdb import [OPTIONS] DIR FILE\n"
    "                                append the Q/As of FILE: every row is checked, and\n"
    "                                nothing is imported while one has a problem the options\n"
    "                                do not allow\n"
    "      --format F                escaped (the export's six columns), tab, csv, semicolon\n"
    "                                (question, answer, optional topic), notes (a notes\n"
    "                                export with #separator: and #html: headers), kvtml\n"
    "                                (KDE vocabulary file), ods, xlsx (the first sheet of a\n"
    "                                spreadsheet); else recognised\n"
    "      --replace                 characters Windows-1252 lacks become the nearest, or ?\n"
    "      --cut-long                texts longer than 2,816 bytes are cut\n"
    "      --skip-bad                rows that are no Q/A are left out (a quoted field over\n"
    "                                a line break in tab or semicolon text: its first line)\n"
    "      --quotes=none             quotes in delimited text are text, never a quoted field\n"
    "      --keep-duplicates         rows whose question and answer the database holds\n"
    "                                already are taken too (else named and left out)\n"
    "      --template FILE           the template whose topic names a database may still\n"
    "                                carry (else the delivered one): such a database takes\n"
    "                                the file's deck or lesson names as topic names\n"
    "  trxdb export [--format csv|kvtml] DIR\n"
    "                                write the Q/As as tab-separated UTF-8 (escaped, the\n"
    "                                default, which import takes back whole), as CSV\n"
    "                                (question, answer, topic, the three marks; a header\n"
    "                                row) or as a KDE vocabulary file (topics as lessons)\n"
    "  trxdb count DIR               number of Q/As\n"
    "  trxdb check DIR               report damage\n"
    "  trxdb merge-reviews DIR OTHER.srs\n"
    "                                add to the review log the lines of another copy of it\n"
    "                                that it lacks\n"
    "  trxdb due DIR                 the Q/As due today (first line), the new ones today,\n"
    "                                then how many fall due on each of the next 7 days\n"
    "  trxdb reviews DIR             the review log as CSV: time, question, topic, grade,\n"
    "                                interval, stability, difficulty, retrievability\n"
    "  trxdb stats [--period month|year|all] [--goal N] DIR\n"
    "                                the statistics as tab-separated tables: the due\n"
    "                                forecast, practice over the last year, retention and\n"
    "                                calibration over the period (all unless given), topics\n"
    "  trxdb --help | --version\n"
    "Options may stand before or after the operands; \"--\" ends them. Text without a byte\n"
    "order mark is read as UTF-8 unless it is not UTF-8 as a whole (then Windows-1252, as\n"
    "the report says); lines with bytes that are not UTF-8 are named.\n"
    "environment: TESSARO_NOW        the time due, reviews and stats take as now (milliseconds\n"
    "                                since 1970 UTC), for tests\n";

// A wrong command line: the usage on standard error, exit code 2.
int usage()
{
    err() << kUsage;
    return 2;
}

// A command's options and operands: options may stand before, between or after the operands,
// "--" ends them (what follows is operands all), a valued option takes the next argument or
// its value after "=".
struct CommandLine {
    QList<QPair<QString, QString>> options; // in order, the value empty for a flag
    QStringList operands;

    // nullopt for an option the command does not know or a value missing; flags and valued
    // name the options the command takes.
    static std::optional<CommandLine> parse(const QStringList& args, const QStringList& flags,
                                            const QStringList& valued = {})
    {
        CommandLine line;
        bool optionsEnded = false;
        for (qsizetype i = 0; i < args.size(); ++i) {
            const QString& a = args[i];
            // Two dashes make an option, so an argument with a single dash, such as "-x", is an
            // operand. Once optionsEnded is set, even "--x" is an operand, which lets a folder or
            // file have such a name.
            if (optionsEnded || !a.startsWith(QLatin1String("--"))) {
                line.operands << a;
                continue;
            }
            // Only the first "--" is swallowed. A second one meets the test above and becomes an
            // operand.
            if (a == QLatin1String("--")) {
                optionsEnded = true;
                continue;
            }
            // The split is at the first "=", so a value may contain more of them: "--template=a=b"
            // gives the name "--template" and the value "a=b".
            const qsizetype eq = a.indexOf(QLatin1Char('='));
            const QString name = eq < 0 ? a : a.left(eq);
            // A flag must stand bare. "--replace=yes" has an "=", fails this test, is not among
            // the valued options either, and so ends in nullopt.
            if (flags.contains(name) && eq < 0) {
                line.options.append({name, QString()});
            } else if (valued.contains(name) && eq >= 0) {
                line.options.append({name, a.mid(eq + 1)});
            } else if (valued.contains(name) && i + 1 < args.size()) {
                // The next argument is taken whatever it looks like, so "--format --replace" gives
                // --format the value "--replace" and the flag is not set. The increment keeps the
                // loop from reading the value again as an operand.
                line.options.append({name, args[++i]});
            } else {
                // Reached by an unknown option, a flag with a value, or a valued option that is
                // the last argument.
                return std::nullopt;
            }
        }
        return line;
    }
};

QString dataFile(const QString& dir)
{
    // cleanPath drops a trailing slash and "." parts, so "cards/" and "./cards" lead to the same
    // path, in messages too.
    return questionFilePath(QDir::cleanPath(dir));
}

// Fills lines with the file's text, one entry a line without its line ending, and prints the
// reason when the file cannot be opened. Empty lines inside the text are kept, so an entry's index
// plus one is its line number.
bool readLines(const QString& path, QStringList& lines)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        err() << path << ": " << file.errorString() << "\n";
        return false;
    }
    const QString text = QString::fromUtf8(file.readAll());
    lines = text.split(QLatin1Char('\n'));
    // split leaves an empty entry after a final newline: "a\nb\n" gives "a", "b" and "". Only that
    // one goes, so a second newline at the end still counts as an empty line. An empty file ends
    // up with no lines.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    // Files with Windows line endings still carry a "\r" after the split at "\n"; left there, it
    // would become part of a topic name.
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return true;
}

// Succeeds only with exactly kTopicCount names that all fit the record's topic field. On failure
// names may already be filled, so callers must go by the result and not by the list.
bool readTopicNames(const QString& path, QStringList& names)
{
    if (!readLines(path, names))
        return false;
    // An empty line counts as a name here, so 40 names followed by a blank line are refused as 41.
    if (names.size() != kTopicCount) {
        err() << path << ": expected 40 topic names, found " << names.size() << "\n";
        return false;
    }
    for (int i = 0; i < names.size(); ++i) {
        // The length is counted in QString's UTF-16 units. A longer name is refused here with its
        // line number, before anything is written.
        if (names[i].size() > QaRecord::kTopicWidth) {
            err() << path << ":" << i + 1 << ": topic name longer than 31 characters\n";
            return false;
        }
    }
    return true;
}

// Work files a killed run left in the database folder go first, as at the program's start; a
// running writer's stay (they are locked).
void removeLeftovers(const QString& dir)
{
    // Does nothing when dir is not a folder. The missing question file is then reported by the
    // caller's own check.
    const QString folder = QDir::cleanPath(dir);
    if (QFileInfo(folder).isDir())
        removeStaleWorkFiles(folder);
}

// The database's question file is there as a file; else says what stands in its place.
bool questionFileThere(const QString& dir)
{
    const QString path = dataFile(dir);
    const QFileInfo info(path);
    if (info.isFile())
        return true;
    // A folder or a pipe by that name is there, but is no question file.
    err() << path << (info.exists() ? ": not a regular file\n" : ": no such file\n");
    return false;
}

// The way into the question file for the commands that read or change it: leftovers go first, then
// the file must be a regular file, then it is opened with the access asked for. A message is
// printed for either failure.
bool openExisting(const QString& dir, QuestionFile& file, QuestionFile::Access access)
{
    removeLeftovers(dir);
    const QString path = dataFile(dir);
    if (!questionFileThere(dir))
        return false;
    if (!file.open(path, access)) {
        err() << file.error().message() << "\n";
        return false;
    }
    return true;
}

// A full disk or a closed pipe on standard output is a failure too.
int finishOutput(QTextStream& out, QFile& output)
{
    // The order follows the data: the text stream empties into the QFile, that into the C stream
    // behind it, and fflush hands the rest to the system. Leaving one out could report success for
    // output that was still in a buffer and then got lost.
    out.flush();
    if (out.status() != QTextStream::Ok || !output.flush() || std::fflush(stdout) != 0) {
        err() << "cannot write the output\n";
        return 1;
    }
    return 0;
}

// Text the user asked for (help, version, a count) on standard output.
int printOut(const QString& text)
{
    QFile output;
    if (!output.open(stdout, QIODevice::WriteOnly))
        return 1;
    QTextStream out(&output);
    out << text;
    return finishOutput(out, output);
}

// Builds the whole template in memory and writes it in one go: one record per topic, with just the
// topic field set. The names are checked first, so a bad names file leaves no output.
int makeTemplate(const QString& out, const QString& namesFile)
{
    QStringList names;
    if (!readTopicNames(namesFile, names))
        return 1;
    QByteArray bytes;
    for (qint64 n = 1; n <= kTopicRecords; ++n) {
        QaRecord record;
        // The records do not stand in topic order; the two halves of twenty are swapped. Record 1
        // carries topic 21 and record 20 topic 40, then record 21 carries topic 1 and record 40
        // topic 20.
        const int topic = n <= 20 ? int(n) + 20 : int(n) - 20;
        record.Topic = names[topic - 1];
        bytes.append(record.toBytes());
    }
    // Flushed and checked: a template that did not reach the disk is no template.
    const FileError error = writeNewFile(out, {}, bytes, 0644);
    if (error) {
        err() << error.message() << "\n";
        return 1;
    }
    return 0;
}

// The template delivered with the program: its folder, or the installed data.
QString deliveredTemplate()
{
    // The folders are tried in order and the first that holds datafile.exp wins: TESSARO_HOME, the
    // program's own folder, then the share folder beside it. The environment can thus override an
    // installed template.
    const QString exe = QCoreApplication::applicationDirPath();
    for (const QString& folder :
         {qEnvironmentVariable("TESSARO_HOME"), exe, exe + QStringLiteral("/../share/tessaro")}) {
        // An unset TESSARO_HOME gives an empty folder name. Without this test the path would
        // become "/datafile.exp" and a file in the root folder would be picked up.
        if (!folder.isEmpty() && QFileInfo::exists(folder + QStringLiteral("/datafile.exp")))
            return folder + QStringLiteral("/datafile.exp");
    }
    // An empty result means none was found. create stops on that, while import carries on without
    // template names.
    return {};
}

// Checks what it can for a clear message, then leaves the work to createDatabase and turns its
// outcome into text. An empty templatePath asks for the delivered template.
int create(const QString& dir, QString templatePath)
{
    if (templatePath.isEmpty()) {
        templatePath = deliveredTemplate();
        if (templatePath.isEmpty()) {
            err() << "no template datafile.exp found; name one: trxdb create DIR TEMPLATE\n";
            return 1;
        }
    }
    // Asked before the template is looked at, so an existing database is reported as such even
    // when the template is bad too.
    if (QFileInfo::exists(dataFile(dir))) {
        err() << dataFile(dir) << ": already exists\n";
        return 1;
    }
    const qint64 size = QFileInfo(templatePath).size();
    // A template needs at least the topic records and a length of whole records. A missing file
    // has size 0 and is refused by the first half of the test; one byte too many fails the second.
    if (size < kTopicRecords * QaRecord::kSize || size % QaRecord::kSize != 0) {
        err() << templatePath << ": not a question file template\n";
        return 1;
    }
    // The database folder is made in a folder that exists, as the database screen makes it.
    const QString folder = QDir::cleanPath(dir);
    // absolutePath makes a relative DIR count from the current folder, so "cards" gets the current
    // folder as its parent. The trailing slash had to go first, as the last part of "cards/" would
    // be an empty name.
    const QString parent = QFileInfo(folder).absolutePath();
    if (!QFileInfo(parent).isDir()) {
        err() << parent << ": no such folder to make the database in\n";
        return 1;
    }
    // The database screen's own creation: a new folder holding a verified copy of the template,
    // nothing left behind when it fails.
    const QString name = QFileInfo(folder).fileName();
    const JobResult made = createDatabase(parent, name, templatePath);
    // made.folder is empty when the job has no folder to name, and the messages then use the path
    // that was asked for.
    const QString target = questionFileOf(made.folder.isEmpty() ? folder : made.folder);
    if (made.done()) {
        // In place, but the disk did not confirm its folder entry: said, and made all the same.
        if (made.copy.error)
            err() << made.copy.error.message() << "\n";
        return 0;
    }
    // Outcomes that explain themselves return here. None and CopyFailed leave the switch, because
    // their reason stands in made.copy and is told by the next one.
    switch (made.outcome) {
    case JobOutcome::NameTaken: {
        // The name may be taken by an entry that differs only in case. The message shows the entry
        // as it is spelled on disk, so that it can be found, and falls back to the requested path.
        const QString existing = findEntryIgnoringCase(parent, name);
        err() << (existing.isEmpty() ? folder : parent + QLatin1Char('/') + existing)
              << ": already exists\n";
        return 1;
    }
    case JobOutcome::TemplateMissing:
        err() << templatePath << ": not a question file template\n";
        return 1;
    case JobOutcome::FolderRefused:
        err() << made.error.message() << "\n";
        return 1;
    case JobOutcome::None:
    case JobOutcome::CopyFailed:
        break;
    }
    // Mismatch and TargetRefused get their own wording with the target path; other states print
    // the message of the copy's error.
    switch (made.copy.status) {
    case CopyStatus::Mismatch:
        err() << target << ": the copy did not read back the same as the template\n";
        break;
    case CopyStatus::TargetRefused:
        err() << target << ": a link or the template itself, not written\n";
        break;
    default:
        // The error names the file it failed on.
        err() << made.copy.error.message() << "\n";
        break;
    }
    return 1;
}

// Renames the topics of an existing database. The names are read before the database is opened, so
// a faulty list of names leaves the folder untouched.
int topics(const QString& dir, const QString& namesFile)
{
    QStringList names;
    QuestionFile file;
    if (!readTopicNames(namesFile, names) ||
        !openExisting(dir, file, QuestionFile::Access::ReadWrite))
        return 1;
    // A file with fewer whole records than there are topic records has no place for some of the
    // names, so it is refused before the first is written.
    if (file.wholeRecords() < kTopicRecords) {
        err() << appendRefusal(file.path(), file.length()).message() << "\n";
        return 1;
    }
    // The open file served to prove that it can be written and is long enough. writeAllTopicNames
    // works from the path, so this handle is given up first.
    file.close();
    // One change: a failure leaves every name as it was.
    const QString failure = writeAllTopicNames(dataFile(dir), names);
    if (!failure.isEmpty()) {
        err() << failure << "\n";
        return 1;
    }
    return 0;
}

// A progress line on standard error, redrawn in place, when that is a terminal.
class TerminalProgress : public ProgressSink
{
public:
    bool step(qint64 done, qint64 total) override
    {
        // With nothing to do the line shows 100, which also avoids a division by zero. Otherwise
        // the division rounds down: 199 of 200 is 99, and 100 appears only when done reaches
        // total.
        const int percent = total > 0 ? int(done * 100 / total) : 100;
        // Drawing only on a new percentage keeps a long import from writing to the terminal at
        // every step.
        if (percent != m_shown) {
            m_shown = percent;
            std::fprintf(stderr, "\rimporting: %3d %%", percent);
            std::fflush(stderr);
        }
        // This sink does not ask for a stop: step returns true and cancelled returns false
        // whatever happens.
        return true;
    }
    bool cancelled() const override { return false; }
    void end() const
    {
        // m_shown stays -1 until the first step is drawn, so nothing is wiped when the sink was
        // not used, as when standard error is no terminal.
        if (m_shown >= 0)
            std::fputs("\r                 \r", stderr);
    }

private:
    int m_shown{-1};
};

// Reads the options into ImportOptions, makes sure the database can be written, finds the template
// names and hands the rest to importCards. The option values are checked before the database is
// touched.
int import(const QStringList& args)
{
    ImportOptions options;
    QString templatePath;
    const auto line = CommandLine::parse(
        args,
        {QStringLiteral("--replace"), QStringLiteral("--cut-long"), QStringLiteral("--skip-bad"),
         QStringLiteral("--keep-duplicates")},
        {QStringLiteral("--template"), QStringLiteral("--format"), QStringLiteral("--quotes")});
    if (!line)
        return usage();
    // Options are applied in the order given, so a repeated valued option takes its last value:
    // "--format csv --format tab" imports as tab.
    for (const auto& [name, value] : line->options) {
        if (name == QLatin1String("--replace"))
            options.replace = true;
        else if (name == QLatin1String("--cut-long"))
            options.cutLong = true;
        else if (name == QLatin1String("--skip-bad"))
            options.skipBad = true;
        else if (name == QLatin1String("--keep-duplicates"))
            options.keepDuplicates = true;
        else if (name == QLatin1String("--template"))
            templatePath = value;
        else if (name == QLatin1String("--quotes")) {
            // "fields" is accepted and leaves quotesAsText as it was; it names the default.
            // Another value is a wrong command line.
            if (value == QLatin1String("none"))
                options.quotesAsText = true;
            else if (value != QLatin1String("fields"))
                return usage();
        } else if (name == QLatin1String("--format")) {
            const auto format = importFormatFromName(value);
            if (!format)
                return usage();
            options.format = *format;
        }
    }
    const QStringList& operands = line->operands;
    if (operands.size() != 2)
        return usage();
    const QString& dir = operands[0];
    const QString& input = operands[1];
    QuestionFile file;
    // Opened for writing just to find out early whether that works; importCards gets the path and
    // not this object, so the file is closed again below.
    if (!openExisting(dir, file, QuestionFile::Access::ReadWrite))
        return 1;
    // Opening for writing does not stop the superuser: a file marked read-only stays as it is.
    if (!(QFileInfo(file.path()).permissions() &
          (QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther))) {
        err() << file.path() << ": the file is read-only\n";
        return 1;
    }
    const QString path = file.path();
    file.close();
    // A template named on the command line must be one; the delivered one is used if it is.
    const bool named = !templatePath.isEmpty();
    // Whether the user named the template has to be noted before this line fills templatePath,
    // since only a named template that cannot be read stops the import.
    if (!named)
        templatePath = deliveredTemplate();
    if (!templatePath.isEmpty()) {
        if (const auto names = readTemplateTopicNames(templatePath)) {
            options.templateTopicNames = *names;
        } else if (named) {
            err() << templatePath << ": not a question file template\n";
            return 1;
        }
    }
    // Passed on only when standard error is a terminal, so that redirected messages hold no
    // carriage returns and percentages. end() must come before the report lines, or they would
    // start on the progress line.
    TerminalProgress progress;
    const ImportReport report = importCards(path, input, options, FileIo::system(),
                                            isatty(STDERR_FILENO) ? &progress : nullptr);
    progress.end();
    const QStringList lines = describeImport(report, options, input);
    // A clean import says nothing, as before.
    if (!report.imported || report.notConfirmed || lines.size() > 1) {
        for (const QString& line : lines)
            err() << line << "\n";
    }
    // Success needs both: the job finished and rows were imported as the report has it. Either one
    // missing gives exit code 1, so a script can tell without reading the messages.
    return report.result.done() && report.imported ? 0 : 1;
}

// Streams the export piece by piece to standard output. The name of the database folder is passed
// along for the export to use.
int exportQas(const QString& dir, ExportFormat format)
{
    QuestionFile file;
    if (!openExisting(dir, file, QuestionFile::Access::ReadOnly))
        return 1;
    const ExportOutcome outcome = exportCards(
        file, format, QFileInfo(QDir::cleanPath(dir)).fileName(), [](const QByteArray& piece) {
            // Each piece goes straight to the file descriptor, past the buffers of Qt and the C
            // library. That is why finishOutput is not needed here, and why nothing else may be
            // left buffered for standard output.
            return writeAll(FileIo::system(), STDOUT_FILENO, piece.constData(),
                            std::size_t(piece.size()));
        });
    if (outcome.done())
        return 0;
    // A read failure has a reason to print. Any other fault is put down to the output.
    if (outcome.fault == ExportOutcome::Fault::ReadFailed) {
        err() << outcome.reason << "\n";
        return 1;
    }
    err() << "cannot write the output\n";
    return 1;
}

int exportCommand(const QStringList& args)
{
    const auto line = CommandLine::parse(args, {}, {QStringLiteral("--format")});
    if (!line || line->operands.size() != 1)
        return usage();
    ExportFormat format = ExportFormat::Escaped;
    // The parser was given --format alone, so the option's name need not be looked at. Every value
    // is checked, though the last one decides.
    for (const auto& option : line->options) {
        if (option.second == QLatin1String("csv"))
            format = ExportFormat::Csv;
        else if (option.second == QLatin1String("kvtml"))
            format = ExportFormat::Kvtml;
        else if (option.second == QLatin1String("escaped"))
            format = ExportFormat::Escaped;
        else
            return usage();
    }
    return exportQas(line->operands[0], format);
}

// Each problem of the question file on standard error, the file named once a line.
bool reportDamage(const QString& dir)
{
    removeLeftovers(dir);
    const QStringList problems = checkQuestionFile(dataFile(dir));
    for (const QString& p : problems)
        err() << dataFile(dir) << ": " << p << "\n";
    return !problems.isEmpty();
}

// A count of a damaged file would be a guess: it fails as check does.
int count(const QString& dir)
{
    if (reportDamage(dir))
        return 1;
    QuestionFile file;
    if (!openExisting(dir, file, QuestionFile::Access::ReadOnly))
        return 1;
    // The topic records at the head of the file are no Q/As. With 40 of them, a file of 140 whole
    // records counts as 100.
    return printOut(QString::number(file.wholeRecords() - kTopicRecords) + QLatin1Char('\n'));
}

int check(const QString& dir)
{
    if (reportDamage(dir))
        return 1;
    return printOut(QStringLiteral("ok\n"));
}

// Two copies of a review log (a folder sync tool's conflict copy, another machine's) become
// their union: the lines of OTHER whose ids the database's log lacks are appended to it.
int mergeReviews(const QString& dir, const QString& other)
{
    removeLeftovers(dir);
    if (!questionFileThere(dir))
        return 1;
    // The log's path is derived from the folder, so the question file was asked for first: a
    // mistyped DIR is reported instead of being merged into.
    const QString log = reviewLogPath(QDir::cleanPath(dir));
    const MergeResult r = mergeReviewLog(log, other);
    if (r.error) {
        err() << r.error.message() << "\n";
        return 1;
    }
    QString out = QStringLiteral("%1 %2 added to %3, %4 already there\n")
                      .arg(r.added)
                      .arg(r.added == 1 ? QStringLiteral("line") : QStringLiteral("lines"), log)
                      .arg(r.present);
    // Lines passed over are mentioned but do not change the exit code, which depends here on the
    // output being written.
    if (r.passedOver > 0)
        out +=
            QStringLiteral("%1 %2 of %3 passed over (cut off or damaged)\n")
                .arg(r.passedOver)
                .arg(r.passedOver == 1 ? QStringLiteral("line") : QStringLiteral("lines"), other);
    return printOut(out);
}

// The system's clock, or the time TESSARO_NOW gives (tests); the time zone is the system's.
class ToolClock : public Clock
{
public:
    // Unset and empty both mean the system's clock and count as success. A value that is no whole
    // number returns false and leaves m_fixed false.
    bool setFromEnvironment()
    {
        const QByteArray now = qgetenv("TESSARO_NOW");
        if (now.isEmpty())
            return true;
        bool ok = false;
        m_now = now.toLongLong(&ok);
        m_fixed = ok;
        return ok;
    }
    std::int64_t nowUtcMs() const override
    {
        return m_fixed ? m_now : SystemClock::instance().nowUtcMs();
    }
    int localOffsetSeconds(std::int64_t utcMs) const override
    {
        // Asked of the system even when the time is fixed, so the local day of a given TESSARO_NOW
        // still depends on the machine's time zone.
        return SystemClock::instance().localOffsetSeconds(utcMs);
    }

private:
    // Kept apart from m_now because 0 is a valid time: TESSARO_NOW=0 fixes the clock at the start
    // of 1970.
    bool m_fixed{false};
    std::int64_t m_now{0};
};

bool toolClock(ToolClock& clock)
{
    if (clock.setFromEnvironment())
        return true;
    err() << "TESSARO_NOW is no time in milliseconds: " << qgetenv("TESSARO_NOW") << "\n";
    return false;
}

// The schedule of the database in dir, read by clock (set from TESSARO_NOW first), or a message
// and false.
bool openSchedule(const QString& dir, ToolClock& clock, ReviewSchedule& schedule)
{
    // The clock comes first because schedule was built on it by the caller. Opening the schedule
    // earlier could let it work with the system's time.
    if (!toolClock(clock))
        return false;
    if (!QFileInfo(dataFile(dir)).isFile()) {
        err() << dataFile(dir) << ": no such file\n";
        return false;
    }
    const WorkResult r = schedule.open(QDir::cleanPath(dir));
    if (!r.done()) {
        err() << r.error.message() << "\n";
        return false;
    }
    // Entries the schedule could not make sense of are reported, yet the schedule counts as open
    // and the command goes on.
    const QString passed = schedule.takeNotUnderstoodMessage();
    if (!passed.isEmpty())
        err() << passed << "\n";
    return true;
}

// Prints the counts for today, then one line for each of the next seven days, days without reviews
// included.
int due(const QString& dir)
{
    ToolClock clock;
    ReviewSchedule schedule(clock);
    if (!openSchedule(dir, clock, schedule))
        return 1;
    const DueCounts counts = schedule.counts();
    const std::int64_t today = schedule.today();
    constexpr int kForecastDays = 7;
    qint64 forecast[kForecastDays]{};
    for (qint64 r = kFirstQaRecord; r < kFirstQaRecord + schedule.qaCount(); ++r) {
        const std::optional<std::int64_t> day = schedule.dueDayOf(r);
        // Today and earlier days are left out of the forecast, as are Q/As without a due day. If
        // today is day 100, day 101 goes to slot 0 and day 107 to slot 6, while day 108 is not
        // counted; the test also keeps the index inside the array.
        if (day && *day > today && *day <= today + kForecastDays)
            ++forecast[*day - today - 1];
    }
    QString out = QStringLiteral("%1\nnew today %2\n").arg(counts.dueToday).arg(counts.newToday);
    for (int d = 0; d < kForecastDays; ++d)
        out += QStringLiteral("%1 %2\n")
                   .arg(dateOfDay(today + d + 1).toString(Qt::ISODate))
                   .arg(forecast[d]);
    return printOut(out);
}

// Joins each row of the review log with the Q/A it belongs to and writes CSV in blocks. The
// schedule supplies the rows, and the question file, opened separately, the texts.
int reviews(const QString& dir)
{
    ToolClock clock;
    ReviewSchedule schedule(clock);
    if (!openSchedule(dir, clock, schedule))
        return 1;
    QuestionFile file;
    if (!openExisting(dir, file, QuestionFile::Access::ReadOnly))
        return 1;
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly)) {
        err() << "cannot write the output\n";
        return 1;
    }
    // Indexed by topic number, so slot 0 stays unused. The names are read once here rather than
    // for each row.
    QString topicNames[kTopicRecords + 1];
    for (int t = 1; t <= int(kTopicRecords); ++t)
        topicNames[t] = trimTrailingSpaces(file.readTopicName(t));
    QByteArray text = "time,question,topic,grade,interval,stability,difficulty,retrievability\n";
    bool written = true;
    const WorkResult r = schedule.forEachReview([&](const ReviewRow& row) {
        // The offset is added to a UTC time so that its digits read as local time, with no zone in
        // the output. With an offset of 3600 seconds, time 0 prints as 1970-01-01T01:00:00.
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(row.timeUtcMs, Qt::UTC)
                                    .addSecs(clock.localOffsetSeconds(row.timeUtcMs));
        QString question, topic;
        QaRecord qa;
        // A review without a usable record number, or whose record cannot be read, keeps its row
        // with question and topic empty, so the history stays complete.
        if (row.record > 0 && file.read(row.record, qa)) {
            question = qa.questionText();
            const int t = topicNumberOf(qa);
            // The number picks the topic's name from the table. Outside 1 to kTopicRecords there
            // is no such name, and the record's own topic text is shown.
            topic = t >= 1 && t <= int(kTopicRecords) ? topicNames[t] : qa.topicText();
        }
        QString line =
            local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char(',') +
            csvField(question) + QLatin1Char(',') + csvField(topic) + QLatin1Char(',') +
            QString::number(int(row.grade)) + QLatin1Char(',') + QString::number(row.interval) +
            QLatin1Char(',') + QString::number(row.stability, 'f', 4) + QLatin1Char(',') +
            QString::number(row.difficulty, 'f', 4) + QLatin1Char(',') +
            (row.retrievability ? QString::number(*row.retrievability, 'f', 4) : QString()) +
            QLatin1Char('\n');
        text += line.toUtf8();
        // Output goes in blocks of at least 65,536 bytes, so the log is not held in memory as a
        // whole. After a failed write the && skips further writes, but the text is still cleared
        // and the failure is reported at the end.
        if (text.size() >= (1 << 16)) {
            written = written && out.write(text) == text.size();
            text.clear();
        }
    });
    // Blocks written before the failure stay in the output, while the rows still in text are
    // dropped. Only the exit code tells that the CSV is incomplete.
    if (!r.done()) {
        err() << r.error.message() << "\n";
        return 1;
    }
    written = written && out.write(text) == text.size() && out.flush();
    if (!written) {
        err() << "cannot write the output\n";
        return 1;
    }
    return 0;
}

// Checks the options before the schedule is opened, so a wrong value gives exit code 2 whatever
// state the database is in.
int stats(const QStringList& args)
{
    const auto line =
        CommandLine::parse(args, {}, {QStringLiteral("--period"), QStringLiteral("--goal")});
    if (!line || line->operands.size() != 1)
        return usage();
    StatsPeriod period = StatsPeriod::All;
    int goal = kDefaultDailyGoal;
    for (const auto& option : line->options) {
        const auto& name = option.first;
        const auto& value = option.second;
        if (name == QLatin1String("--period")) {
            const StatsPeriod periods[] = {StatsPeriod::Month, StatsPeriod::Year, StatsPeriod::All};
            // Compares against periodName, so the accepted words and the table headings below come
            // from the same function.
            const auto* p = std::find_if(std::begin(periods), std::end(periods),
                                         [&](StatsPeriod p) { return periodName(p) == value; });
            if (p == std::end(periods)) {
                err() << "--period takes month, year or all, not " << value << "\n";
                return 2;
            }
            period = *p;
        } else {
            bool ok = false;
            goal = value.toInt(&ok);
            // toInt also fails on a number too large for int. Zero is accepted as a goal.
            if (!ok || goal < 0) {
                err() << "--goal takes a number of reviews a day, not " << value << "\n";
                return 2;
            }
        }
    }
    ToolClock clock;
    ReviewSchedule schedule(clock);
    if (!openSchedule(line->operands[0], clock, schedule))
        return 1;
    NowFigures now;
    HistoryFigures history;
    // One call fills both sets of figures, and the tables below only format them. The period
    // matters to retention and calibration alone.
    const WorkResult r = allFigures(schedule, goal, now, history);
    if (!r.done()) {
        err() << r.error.message() << "\n";
        return 1;
    }
    const QString name = periodName(period);
    return printOut(
        QStringLiteral("forecast\n") + forecastTable(now) + QStringLiteral("\npractice\n") +
        practiceTable(history) + QStringLiteral("\nretention (%1)\n").arg(name) +
        retentionTable(history, period) + QStringLiteral("\ncalibration (%1)\n").arg(name) +
        calibrationTable(history, period) + QStringLiteral("\ntopics\n") + topicTable(now));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // arguments() needs the application object above, as does applicationDirPath() in
    // deliveredTemplate. mid(1) drops the program's name, so args[0] is the command.
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty())
        return usage();
    const QString& cmd = args[0];
    if ((cmd == QLatin1String("--help") || cmd == QLatin1String("-h")) && args.size() == 1)
        return printOut(QString::fromLatin1(kUsage));
    if (cmd == QLatin1String("--version") && args.size() == 1)
        return printOut(QStringLiteral("trxdb ") + kVersionNumber + QLatin1Char('\n'));
    // These three take options of their own, so they get their raw arguments before the parse
    // below, which accepts no options and would turn them down.
    if (cmd == QLatin1String("import"))
        return import(args.mid(1));
    if (cmd == QLatin1String("export"))
        return exportCommand(args.mid(1));
    if (cmd == QLatin1String("stats"))
        return stats(args.mid(1));
    // The other commands take no options: "--" may still end them, before names starting so.
    const auto line = CommandLine::parse(args.mid(1), {});
    if (!line)
        return usage();
    const QStringList& a = line->operands;
    if (cmd == QLatin1String("create") && (a.size() == 1 || a.size() == 2))
        return create(a[0], a.value(1));
    // An operand missing from create comes through value(1) as an empty string, which create reads
    // as a wish for the delivered template. The other commands need their exact number of
    // operands.
    if (cmd == QLatin1String("template") && a.size() == 2)
        return makeTemplate(a[0], a[1]);
    if (cmd == QLatin1String("topics") && a.size() == 2)
        return topics(a[0], a[1]);
    if (cmd == QLatin1String("count") && a.size() == 1)
        return count(a[0]);
    if (cmd == QLatin1String("check") && a.size() == 1)
        return check(a[0]);
    if (cmd == QLatin1String("merge-reviews") && a.size() == 2)
        return mergeReviews(a[0], a[1]);
    if (cmd == QLatin1String("due") && a.size() == 1)
        return due(a[0]);
    if (cmd == QLatin1String("reviews") && a.size() == 1)
        return reviews(a[0]);
    // Ends here for an unknown command and also for a known one with the wrong number of operands.
    return usage();
}
