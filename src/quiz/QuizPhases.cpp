#include "quiz/QuizPhases.h"

#include "quiz/SelectionRules.h"

namespace tessaro {

std::vector<std::pair<const char*, bool>> phaseControls(QuizPhase phase, QuizSelection::Kind kind)
{
    switch (phase) {
    case QuizPhase::Question:
        return {{"Weak", false},
                {"PrintQA", false},
                {"TestMaker", false},
                {"AddQA", false},
                {"AddQAtoEnd", false},
                {"DeleteQA", false},
                {"PreviousQA", false},
                {"NextQA", false},
                {"FirstQA", false},
                {"LastQA", false},
                {"Yes", false},
                {"No", false},
                {"AddAnotherQA", false},
                {"AddAnotherQAtoEnd", false},
                {"ResumeQuizzing", false},
                {"Exit2", false},
                {"Answer", false},
                {"Exit1", true},
                {"SeeAnswer", true},
                {"Question", true},
                {"Label2", true}};
    case QuizPhase::Answer: {
        const SelectionRules& rules = selectionRules(kind);
        const bool topic = rules.inserting;
        const bool moves = rules.navigation;
        return {{"Answer", true},  {"Weak", true},        {"PrintQA", true},  {"TestMaker", true},
                {"AddQA", topic},  {"AddQAtoEnd", topic}, {"DeleteQA", true}, {"PreviousQA", moves},
                {"NextQA", moves}, {"FirstQA", moves},    {"LastQA", moves},  {"Yes", true},
                {"No", true},      {"Label2", false}};
    }
    case QuizPhase::Editing:
    case QuizPhase::EditingAtEnd: {
        const bool insert = phase == QuizPhase::Editing;
        return {{"Question", true},
                {"Answer", true},
                {"Weak", true},
                {"PrintQA", true},
                {"TestMaker", true},
                {"AddAnotherQA", insert},
                {"AddAnotherQAtoEnd", !insert},
                {"ResumeQuizzing", true},
                {"Exit2", true},
                {"AddQA", false},
                {"AddQAtoEnd", false},
                {"DeleteQA", false},
                {"FirstQA", false},
                {"PreviousQA", false},
                {"NextQA", false},
                {"LastQA", false},
                {"Yes", false},
                {"No", false},
                {"SeeAnswer", false},
                {"Exit1", false},
                {"GotoQA", false},
                {"SearchQA", false},
                {"Search", false}};
    }
    }
    return {};
}

} // namespace tessaro
