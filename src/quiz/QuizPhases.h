#pragma once

#include "state/QuizSelection.h"

#include <utility>
#include <vector>

namespace tessaro {

// The quiz window's phases: a question on screen, its answer shown, a new Q/A being typed
// (inserted before the current one, or added at the end).
enum class QuizPhase { Question, Answer, Editing, EditingAtEnd };

// Which controls a phase shows (true) and hides (false), by the window's control names. Controls
// a phase does not name keep their state; the window then hides what lies behind another
// control.
std::vector<std::pair<const char*, bool>> phaseControls(QuizPhase phase, QuizSelection::Kind kind);

} // namespace tessaro
