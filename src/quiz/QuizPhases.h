#pragma once

#include "quiz/QuizControls.h"
#include "state/QuizSelection.h"

#include <utility>
#include <vector>

namespace tessaro {

// The quiz window's phases: a question on screen, its answer shown, a new Q/A being typed
// (inserted before the current one, or added at the end).
enum class QuizPhase { Question, Answer, Editing, EditingAtEnd };

struct ControlShown {
    QuizControl control;
    bool shown;
};

// Which controls a phase shows and hides. Controls a phase does not name keep their state; the
// window then hides what lies behind another control.
std::vector<ControlShown> phaseVisibility(QuizPhase phase, QuizSelection::Kind kind);
// The same by the controls' object names.
std::vector<std::pair<const char*, bool>> phaseControls(QuizPhase phase, QuizSelection::Kind kind);

} // namespace tessaro
