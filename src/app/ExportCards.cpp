/*
 * Asks where to save the cards and in which type, refuses the database's own question file, writes
 * under a progress window and reports the outcome. One table ties each dialog filter to its suffix
 * and export format, and the index of the chosen filter picks the row. The target name is
 * completed before it is compared or written.
 */
#include "app/ExportCards.h"

#include "db/CardExport.h"
#include "platform/Dialogs.h"
#include "platform/LongWork.h"
#include "state/AppState.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <iterator>

namespace tessaro {
namespace {

const QString kTitle = QStringLiteral("TRX Export");

// The file types of the save dialog, in its order, each with the suffix a bare name is given.
const struct {
    const char* filter;
    const char* suffix;
    ExportFormat format;
} kTypes[] = {
    {"CSV, for spreadsheets (*.csv)", "csv", ExportFormat::Csv},
    {"KDE vocabulary file (*.kvtml)", "kvtml", ExportFormat::Kvtml},
    {"Tessaro text, tab-separated, which the import takes back whole (*.txt)", "txt",
     ExportFormat::Escaped},
};

QString plural(qint64 n, const QString& one, const QString& many)
{
    return QString::number(n) + QLatin1Char(' ') + (n == 1 ? one : many);
}

// Canonical paths see through links and relative parts. Both files must exist, because the
// canonical path of a missing file is empty and two missing files would compare as equal.
bool sameFile(const QString& a, const QString& b)
{
    const QFileInfo x(a);
    const QFileInfo y(b);
    return x.exists() && y.exists() && x.canonicalFilePath() == y.canonicalFilePath();
}

} // namespace

bool exportSelectedDatabase(QWidget* window, AppState& state, Dialogs& dialogs)
{
    FileRequest request;
    request.kind = FileRequest::Kind::Save;
    request.title = QStringLiteral("Export Cards");
    // Added in table order, since the index the dialog returns is used as an index into kTypes.
    for (const auto& type : kTypes)
        request.filters << QLatin1String(type.filter);
    const QString folder =
        state.documentsFolder.isEmpty() ? QDir::homePath() : state.documentsFolder;
    request.start = folder + QLatin1Char('/') + state.selectedDatabaseName + QStringLiteral(".csv");
    const std::optional<FileChoice> choice = dialogs.chooseFile(request);
    if (!choice || choice->path.isEmpty())
        return false;
    // Keeps the index inside the three rows: -1 becomes 0 and 7 becomes 2.
    const auto& type = kTypes[std::clamp(choice->filter, 0, int(std::size(kTypes)) - 1)];
    QString target = choice->path;
    // A bare "cards" saved as the second type becomes "cards.kvtml". A suffix the user typed
    // stays, and does not change the format: "cards.txt" under the CSV type still receives CSV.
    if (QFileInfo(target).suffix().isEmpty())
        target += QLatin1Char('.') + QLatin1String(type.suffix);

    // Compared after the suffix was added, because the suffix can turn the typed name into that of
    // another file.
    const QString datafile = state.datafilePath();
    if (sameFile(target, datafile)) {
        dialogs.warning(kTitle, QStringLiteral("The cards cannot be exported into the database's "
                                               "own question file:\n\n") +
                                    target + QStringLiteral("\n\nPlease choose another name."));
        return false;
    }

    ExportReport report;
    {
        LongWork work(window, QStringLiteral("Exporting to ") + QFileInfo(target).fileName() +
                                  QStringLiteral("..."));
        report = runWith(&work, [&](ProgressSink* sink) {
            return exportCardsToFile(datafile, type.format, target, FileIo::system(), sink);
        });
    }
    // A cancel is told apart before the general failure, so it gets a plain notice and not a
    // warning.
    if (report.cancelled()) {
        dialogs.notice(kTitle, QStringLiteral("The export was cancelled: no file was written."));
        return false;
    }
    if (!report.done()) {
        dialogs.warning(kTitle, QStringLiteral("The cards could not be exported: no file was "
                                               "written.\n\n") +
                                    report.failure);
        return false;
    }
    // Noun and verb both follow the count: "1 Q/A ... was exported", "0 Q/As ... were exported".
    QString done = plural(report.qas, QStringLiteral("Q/A of the database "),
                          QStringLiteral("Q/As of the database ")) +
                   state.selectedDatabaseName +
                   (report.qas == 1 ? QStringLiteral(" was") : QStringLiteral(" were")) +
                   QStringLiteral(" exported to:\n\n") + target;
    if (report.notConfirmed)
        done += QStringLiteral("\n\nThe file was written, but the disk did not confirm it.\n\n") +
                report.notConfirmedText;
    dialogs.notice(kTitle, done);
    return true;
}

} // namespace tessaro
