/*
 * Holds a table with one row of behaviour for each kind of quiz selection: how it steps, which
 * records it takes and which notices it gives. A caller looks up the row with selectionRules and
 * passes one of its notices to noticeTitle and noticeText to get the strings to show. The table is
 * constant and lives as long as the program, so the returned reference stays valid.
 */
#include "quiz/SelectionRules.h"

#include <QtGlobal>

namespace tessaro {
namespace {

using Kind = QuizSelection::Kind;

// Takes parameters it ignores so that it has the same signature as the other filters and fits the
// `records` field.
RecordFilter everyRecord(const QuizSelection&, bool)
{
    return RecordFilter::any();
}

// The mark is a template argument because the shared signature has no place for it; each mark gets
// a function of its own.
template <Mark mark> RecordFilter markedRecords(const QuizSelection&, bool)
{
    return RecordFilter::marked(mark);
}

// Of the three filters, only this one depends on the selection and on weakOnly.
RecordFilter topicRecords(const QuizSelection& selection, bool weakOnly)
{
    return RecordFilter::topic(selection.topic, weakOnly);
}

const char* const kFirstQuestion = "This is the first question.";

const char* const kNoneInDatabase = "There are no questions in this database.";

// One row per kind of selection; what a row leaves out the selection does not do.
const SelectionRules kRules[] = {
    {.kind = Kind::All,
     .stepping = Stepping::RecordOrder,
     .records = everyRecord,
     .navigation = true,
     .atFirst = {nullptr, kFirstQuestion},
     .noneAtLast = {nullptr, kNoneInDatabase}},
    {.kind = Kind::Random,
     .stepping = Stepping::Random,
     .records = everyRecord,
     .lastInEmptyDatabaseEnds = true,
     .noneAtLast = {nullptr, kNoneInDatabase}},
    {.kind = Kind::Weak,
     .stepping = Stepping::Filtered,
     .records = markedRecords<Mark::Weak>,
     .navigation = true,
     .noneAtOpening = {"TRX Weak Q/As", "There are no questions Marked as Weak."},
     .atFirst = {nullptr, "This is the first question Marked as Weak."},
     .noneAtLast = {nullptr, "There are no Weak questions marked."}},
    {.kind = Kind::PrintQA,
     .stepping = Stepping::Filtered,
     .records = markedRecords<Mark::Print>,
     .navigation = true,
     .noneAtOpening = {"TRX Print Q/As", "There are no questions marked for printing."},
     .atFirst = {nullptr, "This is the first question marked for printing."},
     .noneAtLast = {nullptr, "There are no questions marked for printing."}},
    {.kind = Kind::TestMaker,
     .stepping = Stepping::Filtered,
     .records = markedRecords<Mark::TestMaker>,
     .navigation = true,
     .noneAtOpening = {"TRX TestMaker Q/As", "There are no questions marked for TestMaker."},
     .atFirst = {nullptr, "This is the first question marked for TestMaker."},
     .noneAtLast = {nullptr, "There are no questions marked for TestMaker."}},
    {.kind = Kind::Topic,
     .stepping = Stepping::Filtered,
     .records = topicRecords,
     .navigation = true,
     .inserting = true,
     .offersBlankWhenEmpty = true,
     .noWeakToReview = {nullptr, "There are no questions Marked as Weak in this topic: "
                                 "%1.\n\nStarting with the first question in topic."},
     .noneAtOpening = {nullptr, "There are no questions in this topic: %1."},
     .atFirst = {nullptr, kFirstQuestion},
     .noneAtLast = {nullptr, "There are no questions in %1."}},
    {.kind = Kind::Due, .stepping = Stepping::Due, .records = everyRecord},
};

} // namespace

const SelectionRules& selectionRules(QuizSelection::Kind kind)
{
    // Searches by kind, so the order of the rows does not matter.
    for (const SelectionRules& rules : kRules) {
        if (rules.kind == kind)
            return rules;
    }
    // qFatal ends the program, so no value is returned here. A new kind needs its row in kRules
    // before it is looked up.
    qFatal("A quiz selection kind has no row of rules.");
}

// A null title in a row means the common title.
QString noticeTitle(const SelectionNotice& notice)
{
    return notice.title ? QString::fromUtf8(notice.title) : QStringLiteral("TRX");
}

QString noticeText(const SelectionNotice& notice, const QuizSelection& selection)
{
    // Texts without %1 pass through unchanged. The inserted text is not searched again, so a %1
    // within it stays as it is.
    QString text = QString::fromUtf8(notice.text);
    return text.replace(QLatin1String("%1"), selection.text());
}

} // namespace tessaro
