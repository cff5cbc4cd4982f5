#pragma once

// What each kind of quiz selection does, in one table: the Q/As it takes, how it steps from one
// to another, which notices it gives and which buttons the answer phase offers. The quiz
// session and the window's phases read it; neither asks for a kind by name.

#include "db/RecordScan.h"
#include "state/QuizSelection.h"

#include <QString>

namespace tessaro {

// How a selection finds the first, next, previous and last of its Q/As.
enum class Stepping {
    RecordOrder, // every record in the file's order; past the end stands a blank Q/A
    Random,      // a whole record picked at random at every step, repeats possible
    Filtered,    // the records its filter passes, in the file's order
    Due,         // the review schedule's Due list, in its order; each Q/A once
};

// The title and text of a notice; a text may hold %1 for the selection as the messages name it.
struct SelectionNotice {
    const char* title{nullptr}; // nullptr: the program's "TRX"
    const char* text{nullptr};  // nullptr: no notice

    explicit operator bool() const { return text != nullptr; }
};

struct SelectionRules {
    QuizSelection::Kind kind;
    Stepping stepping;
    // The records a filtered selection takes; weakOnly asks for only the weak ones of a topic.
    RecordFilter (*records)(const QuizSelection& selection, bool weakOnly);
    bool navigation{false}; // First, Previous, Next and Last show with the answer
    bool inserting{false};  // Insert Q/A and Add Q/A to End show with the answer
    // With none of its Q/As (left), a blank Q/A of the selection is offered to be typed in;
    // otherwise the quiz ends.
    bool offersBlankWhenEmpty{false};
    // Last in a database without any Q/A ends the quiz.
    bool lastInEmptyDatabaseEnds{false};
    // The opening asks whether to review only the weak Q/As; this tells when there are none.
    SelectionNotice noWeakToReview{};
    SelectionNotice noneAtOpening{}; // the opening finds none of its Q/As
    SelectionNotice atFirst{};       // Previous on its first Q/A
    SelectionNotice noneAtLast{};    // Last finds none of its Q/As
};

const SelectionRules& selectionRules(QuizSelection::Kind kind);

// A notice's title and text for a selection.
QString noticeTitle(const SelectionNotice& notice);
QString noticeText(const SelectionNotice& notice, const QuizSelection& selection);

} // namespace tessaro
