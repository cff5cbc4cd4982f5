/*
 * Gives the quiz window two fixed lookups over the same enumeration: the order in which Tab visits
 * the controls, and the text name of each control. Neither keeps any changing state, so they may
 * be called in any order. The names become the object names in quizLayout and the keys in
 * phaseControls, so a changed string reaches both.
 */
#include "quiz/QuizControls.h"

namespace tessaro {

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference. Labels, the line and the frame are left out because they take no focus.
const std::vector<QuizControl>& quizTabOrder()
{
    using C = QuizControl;
    static const std::vector<QuizControl> order{
        C::Question, C::Answer, C::Weak, C::PrintQA, C::TestMaker,
        // The row under the answer box; Yes and No lie where See Answer lies.
        C::SearchBible, C::SeeAnswer, C::Yes, C::No, C::Exit1,
        // The moving row, with "Go to Q/A #:" at its right end.
        C::FirstQA, C::PreviousQA, C::NextQA, C::LastQA, C::GotoQA,
        // The bottom row: one of each pair shows at a time.
        C::AddQA, C::AddAnotherQA, C::AddAnotherQAtoEnd, C::AddQAtoEnd, C::ResumeQuizzing,
        C::DeleteQA, C::Exit2, C::Search, C::SearchQA};
    return order;
}

const char* quizControlName(QuizControl control)
{
    // Without a default case, a compiler can warn when a new enumerator has no name here.
    switch (control) {
    case QuizControl::Label1:
        return "Label1";
    case QuizControl::Label2:
        return "Label2";
    case QuizControl::Label3:
        return "Label3";
    case QuizControl::QANumber:
        return "QANumber";
    case QuizControl::Line1:
        return "Line1";
    case QuizControl::Frame1:
        return "Frame1";
    case QuizControl::Label4:
        return "Label4";
    case QuizControl::Question:
        return "Question";
    case QuizControl::AddQAtoEnd:
        return "AddQAtoEnd";
    case QuizControl::DeleteQA:
        return "DeleteQA";
    case QuizControl::Exit1:
        return "Exit1";
    case QuizControl::SeeAnswer:
        return "SeeAnswer";
    case QuizControl::Yes:
        return "Yes";
    case QuizControl::No:
        return "No";
    case QuizControl::PreviousQA:
        return "PreviousQA";
    case QuizControl::NextQA:
        return "NextQA";
    case QuizControl::FirstQA:
        return "FirstQA";
    case QuizControl::LastQA:
        return "LastQA";
    case QuizControl::AddQA:
        return "AddQA";
    case QuizControl::Weak:
        return "Weak";
    case QuizControl::PrintQA:
        return "PrintQA";
    case QuizControl::TestMaker:
        return "TestMaker";
    case QuizControl::ResumeQuizzing:
        return "ResumeQuizzing";
    case QuizControl::Exit2:
        return "Exit2";
    case QuizControl::AddAnotherQAtoEnd:
        return "AddAnotherQAtoEnd";
    case QuizControl::AddAnotherQA:
        return "AddAnotherQA";
    case QuizControl::GotoQA:
        return "GotoQA";
    case QuizControl::SearchQA:
        return "SearchQA";
    case QuizControl::Search:
        return "Search";
    case QuizControl::Answer:
        return "Answer";
    case QuizControl::SearchBible:
        return "SearchBible";
    }
    // Every enumerator returns above, so this is met only by a value from outside the enumeration;
    // the caller still gets a valid pointer.
    return "";
}

} // namespace tessaro
