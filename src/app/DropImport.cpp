/*
 * Brings the cards of one file into the selected database in two passes: a check that counts the
 * rows and their problems, then, after one question, the import itself. Both passes get the same
 * options, so the question describes what the import will do. The progress window of each pass
 * lives in its own block and is gone before a message appears.
 */
#include "app/DropImport.h"

#include "db/CardImport.h"
#include "platform/Dialogs.h"
#include "platform/LongWork.h"
#include "state/AppState.h"

#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace tessaro {
namespace {

const QString kTitle = QStringLiteral("TRX Import");

// One takes the singular and zero the plural: 1 gives "1 Q/A", 0 gives "0 Q/As".
QString plural(qint64 n, const QString& one, const QString& many)
{
    return QString::number(n) + QLatin1Char(' ') + (n == 1 ? one : many);
}

} // namespace

QString droppedCardFile(const QMimeData* data)
{
    // A drag of several files is refused as a whole; none of them is picked out.
    if (!data || !data->hasUrls() || data->urls().size() != 1)
        return {};
    const QUrl url = data->urls().constFirst();
    if (!url.isLocalFile())
        return {};
    const QFileInfo info(url.toLocalFile());
    // isFile() turns away folders and paths that do not exist.
    return info.isFile() ? info.absoluteFilePath() : QString();
}

bool importDroppedFile(QWidget* window, AppState& state, Dialogs& dialogs, const QString& file)
{
    const QString name = QFileInfo(file).fileName();
    const QString datafile = state.datafilePath();
    ImportOptions options;
    options.replace = true;
    options.cutLong = true;
    options.skipBad = true;
    // A database still carrying the names of the template new ones are made from takes the
    // file's deck or lesson names as its own.
    options.templateTopicNames =
        readTemplateTopicNames(state.programFile(QStringLiteral("datafile.exp")))
            .value_or(QStringList());

    ImportReport check;
    {
        LongWork reading(window, QStringLiteral("Reading ") + name + QStringLiteral("..."));
        check = runWith(&reading, [&](ProgressSink* sink) {
            return checkCards(file, options, sink, datafile);
        });
        // The cancel may show in the progress window or in the result. No message is needed, as
        // nothing has been written yet.
        if (reading.cancelled() || check.result.cancelled())
            return false;
    }
    if (check.result.failed() || !check.failure.isEmpty()) {
        dialogs.warning(kTitle, checkSummary(check, name));
        return false;
    }
    // What is left to offer once bad and duplicate rows are taken off: 120 rows with 5 bad and 3
    // duplicate ones leave 112. At zero the question would be pointless, so a warning takes its
    // place.
    const qint64 qas = check.rows - check.badRows - check.duplicateRows;
    if (qas <= 0) {
        dialogs.warning(kTitle, checkSummary(check, name) +
                                    QStringLiteral("\n\nThere is nothing to import."));
        return false;
    }
    QString question = checkSummary(check, name) + QStringLiteral("\n\nImport ") +
                       plural(qas, QStringLiteral("Q/A"), QStringLiteral("Q/As")) +
                       QStringLiteral(" into the database ") + state.selectedDatabaseName +
                       QLatin1Char('?');
    if (check.problemRows > 0)
        question += QStringLiteral("\n\nCharacters the database cannot hold become the nearest "
                                   "it has (or \"?\"), texts too long are cut, and rows that "
                                   "are no Q/A are left out.");
    if (!dialogs.askYesNo(kTitle, question, MsgAnswer::No))
        return false;

    ImportReport report;
    // Carried out of the block so that the notice comes after the progress window has closed.
    bool cancelled = false;
    {
        LongWork importing(window, QStringLiteral("Importing ") + name + QStringLiteral("..."));
        report = runWith(&importing, [&](ProgressSink* sink) {
            return importCards(datafile, file, options, FileIo::system(), sink);
        });
        cancelled = report.result.cancelled();
    }
    if (cancelled) {
        dialogs.notice(kTitle, QStringLiteral("The import was cancelled: the database stays as "
                                              "it was."));
        return false;
    }
    // A run can end without failing and still import nothing; with no failure text to show, the
    // summary of the rows explains why.
    if (report.result.failed() || !report.imported) {
        dialogs.warning(
            kTitle, QStringLiteral("Nothing was imported: the database stays as it "
                                   "was.\n\n") +
                        (report.failure.isEmpty() ? checkSummary(report, name) : report.failure));
        return false;
    }
    QString done = plural(report.added, QStringLiteral("Q/A was"), QStringLiteral("Q/As were")) +
                   QStringLiteral(" added to the database ") + state.selectedDatabaseName +
                   QLatin1Char('.');
    if (report.namesTopics)
        done += QStringLiteral("\nThe topics were named after the file's names.");
    // An unconfirmed write still counts as an import: the text is added to the success notice and
    // the result stays true, so the caller refreshes its topic names.
    if (report.notConfirmed)
        done += QStringLiteral("\n\nThe change was made, but the disk did not confirm it.\n\n") +
                report.notConfirmedText;
    dialogs.notice(kTitle, done);
    return true;
}

} // namespace tessaro
