#pragma once

#include "base/ProgressSink.h"
#include "base/WorkResult.h"
#include "db/QaRecord.h"
#include "platform/Printer.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace tessaro {

constexpr int kPrintLineWidth = 74;

// The lines one stored question or answer text prints as: trailing spaces removed; a line ends
// after 74 characters, at a CR, an LF or the end; an LF right after a CR belongs to that CR;
// empty lines are dropped. A character is what a reader counts: one beyond the first plane
// is one, and combining marks go with the letter before them.
QStringList splitPrintLines(const QString& text);

// A number joined into printed text: one space where a sign would stand.
QString numberText(qint64 n);

bool PrintQuestionLines(Printer& printer, const QString& text);
bool PrintAnswerLines(Printer& printer, const QString& text);

struct PrintedDocument {
    QString label; // "the answer key", "topic 7"
    QString pdfPath;
};

// How a printout ended and, when done, whether it had anything to print. A failure that came
// from reading the question file carries its FileError; reason says what failed either way.
struct PrintReport : WorkResult {
    enum class Outcome { Printed, NothingToPrint };
    Outcome outcome{Outcome::Printed};
    QList<PrintedDocument> printed; // documents that came out whole, in order
    QString failedDocument;         // the document cut short (failed, cancelled)
    QString reason;
    // The first document whose PDF the disk did not confirm: why.
    QString notConfirmed;

    // The message for a failed or cancelled printout: what failed and what came out.
    QString failureText() const;
    QStringList pdfFiles() const;
};

class Dialogs;

// Where PDF files of a printout were saved, for the one message that says so.
QString savedPdfText(const QStringList& files);
// After a printout: one message when it failed or was cancelled (what failed, what came out
// and where), or when it made PDF files (where they are). Nothing for a printer job that went
// through.
void showPrintReport(Dialogs& dialogs, const QString& title, const PrintReport& report);

// A uniform draw from [0, 1).
using UniformDraw = std::function<double()>;
// A draw seeded from the clock, made once per test.
UniformDraw clockSeededDraw();

// The Q/As (0 = the first) of a random test of n questions from a database of qas Q/As, in the
// order asked: no Q/A twice until every Q/A has been drawn, then a new round.
QList<qint64> drawTestQas(qint64 qas, int n, const UniformDraw& draw);
// Test of n random Q/As: the answer key, then the test, asking the same questions in the same
// order. No Q/A comes twice before every Q/A of the database has come once.
PrintReport printRandomTest(const QString& datafile, const QString& databaseName, int n,
                            Printer& printer, const UniformDraw& draw,
                            ProgressSink* progress = nullptr);
// Test of the Q/As marked for TestMaker, in record order: the answer key, then the test.
PrintReport printMarkedTest(const QString& datafile, const QString& databaseName, Printer& printer,
                            ProgressSink* progress = nullptr);
// One document per ticked topic (1..40), in topic order; found in one scan of the file.
PrintReport printTopics(const QString& datafile, const QString& databaseName,
                        const QSet<int>& topics, Printer& printer,
                        ProgressSink* progress = nullptr);
// Every Q/A with the weak or print mark set, as one document.
PrintReport printMarked(const QString& datafile, const QString& databaseName, Mark mark,
                        Printer& printer, ProgressSink* progress = nullptr);

// Q/As whose TestMakerMark is set; -1 when the file cannot be read.
qint64 countTestMakerMarks(const QString& datafile, ProgressSink* progress = nullptr);

} // namespace tessaro
