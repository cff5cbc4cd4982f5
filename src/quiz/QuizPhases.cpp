/*
 * Decides which controls appear in each phase of a quiz. phaseVisibility builds a fresh list from
 * the phase and, for the answer phase, from the selection's rules; phaseControls turns the same
 * list into pairs of name and flag, in the same order. Since a list names just the controls it
 * sets, what the window shows also depends on the phase before it.
 */
#include "quiz/QuizPhases.h"

#include "quiz/SelectionRules.h"

namespace tessaro {

std::vector<ControlShown> phaseVisibility(QuizPhase phase, QuizSelection::Kind kind)
{
    using C = QuizControl;
    switch (phase) {
    case QuizPhase::Question:
        // Hides what the answer and editing phases bring up. GotoQA, SearchQA and Search are not
        // named, so they stay as they were.
        return {{C::Weak, false},
                {C::PrintQA, false},
                {C::TestMaker, false},
                {C::AddQA, false},
                {C::AddQAtoEnd, false},
                {C::DeleteQA, false},
                {C::PreviousQA, false},
                {C::NextQA, false},
                {C::FirstQA, false},
                {C::LastQA, false},
                {C::Yes, false},
                {C::No, false},
                {C::AddAnotherQA, false},
                {C::AddAnotherQAtoEnd, false},
                {C::ResumeQuizzing, false},
                {C::Exit2, false},
                {C::Answer, false},
                {C::Exit1, true},
                {C::SeeAnswer, true},
                {C::Question, true},
                {C::Label2, true}};
    case QuizPhase::Answer: {
        // The adding and moving buttons depend on the kind of selection, while DeleteQA shows for
        // every kind.
        const SelectionRules& rules = selectionRules(kind);
        const bool inserts = rules.inserting;
        const bool moves = rules.navigation;
        return {{C::Answer, true},    {C::Weak, true},        {C::PrintQA, true},
                {C::TestMaker, true}, {C::AddQA, inserts},    {C::AddQAtoEnd, inserts},
                {C::DeleteQA, true},  {C::PreviousQA, moves}, {C::NextQA, moves},
                {C::FirstQA, moves},  {C::LastQA, moves},     {C::Yes, true},
                {C::No, true},        {C::Label2, false}};
    }
    case QuizPhase::Editing:
    case QuizPhase::EditingAtEnd: {
        // The editing phases differ in this one choice: AddAnotherQA and AddAnotherQAtoEnd have
        // the same place in quizLayout, so exactly one may show.
        const bool insert = phase == QuizPhase::Editing;
        return {{C::Question, true},
                {C::Answer, true},
                {C::Weak, true},
                {C::PrintQA, true},
                {C::TestMaker, true},
                {C::AddAnotherQA, insert},
                {C::AddAnotherQAtoEnd, !insert},
                {C::ResumeQuizzing, true},
                {C::Exit2, true},
                {C::AddQA, false},
                {C::AddQAtoEnd, false},
                {C::DeleteQA, false},
                {C::FirstQA, false},
                {C::PreviousQA, false},
                {C::NextQA, false},
                {C::LastQA, false},
                {C::Yes, false},
                {C::No, false},
                {C::SeeAnswer, false},
                {C::Exit1, false},
                {C::GotoQA, false},
                {C::SearchQA, false},
                {C::Search, false}};
    }
    }
    // A value outside the enumeration gives an empty list, which changes nothing.
    return {};
}

std::vector<std::pair<const char*, bool>> phaseControls(QuizPhase phase, QuizSelection::Kind kind)
{
    std::vector<std::pair<const char*, bool>> named;
    for (const ControlShown& c : phaseVisibility(phase, kind))
        named.emplace_back(quizControlName(c.control), c.shown);
    return named;
}

} // namespace tessaro
