#pragma once

#include <vector>

namespace tessaro {

// The quiz window's controls, back to front (a later one lies in front of an earlier one).
// Label4 lies inside Frame1; every other control is a child of the window itself.
enum class QuizControl {
    Label1,
    Label2,
    Label3,
    QANumber,
    Line1,
    Frame1,
    Label4,
    Question,
    AddQAtoEnd,
    DeleteQA,
    Exit1,
    SeeAnswer,
    Yes,
    No,
    PreviousQA,
    NextQA,
    FirstQA,
    LastQA,
    AddQA,
    Weak,
    PrintQA,
    TestMaker,
    ResumeQuizzing,
    Exit2,
    AddAnotherQAtoEnd,
    AddAnotherQA,
    GotoQA,
    SearchQA,
    Search,
    Answer,
    SearchBible,
};

inline constexpr int kQuizControlCount = static_cast<int>(QuizControl::SearchBible) + 1;

// The order Tab goes through the controls that take the focus, as they stand on the screen: the
// question and answer boxes, the marks, then the buttons (with the search box) by rows, top to
// bottom, each row left to right. Controls one phase hides are passed over.
const std::vector<QuizControl>& quizTabOrder();

// The control's object name, as the window's design names it.
const char* quizControlName(QuizControl control);

} // namespace tessaro
