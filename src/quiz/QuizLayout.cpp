#include "quiz/QuizLayout.h"

#include <algorithm>

namespace tessaro {

QList<Placement> quizLayout(double W, double H)
{
    // Fractions of the window's outer size: left, top, width, height.
    using C = QuizControl;
    static const struct {
        QuizControl control;
        double l, t, w, h;
    } table[] = {
        {C::SearchBible, 0.13, 0.688, 0.17, 0.077},
        {C::Search, 0.667, 0.884, 0.165, 0.044},
        {C::SearchQA, 0.843, 0.874, 0.14, 0.055},
        {C::GotoQA, 0.843, 0.8, 0.14, 0.058},
        {C::AddAnotherQA, 0.013, 0.856, 0.14, 0.077},
        {C::AddAnotherQAtoEnd, 0.013, 0.856, 0.14, 0.077},
        {C::Exit2, 0.314, 0.856, 0.14, 0.077},
        {C::ResumeQuizzing, 0.163, 0.856, 0.14, 0.077},
        {C::TestMaker, 0.465, 0.893, 0.203, 0.03},
        {C::PrintQA, 0.465, 0.856, 0.178, 0.03},
        {C::Weak, 0.465, 0.819, 0.178, 0.03},
        {C::AddQA, 0.013, 0.856, 0.14, 0.077},
        {C::LastQA, 0.352, 0.781, 0.102, 0.058},
        {C::FirstQA, 0.013, 0.781, 0.102, 0.058},
        {C::NextQA, 0.239, 0.781, 0.102, 0.058},
        {C::PreviousQA, 0.126, 0.781, 0.102, 0.058},
        {C::No, 0.528, 0.688, 0.2657232, 0.077},
        {C::Yes, 0.264, 0.688, 0.2657232, 0.077},
        {C::SeeAnswer, 0.264, 0.688, 0.5298742, 0.077},
        {C::Exit1, 0.805, 0.688, 0.177, 0.077},
        {C::DeleteQA, 0.314, 0.856, 0.14, 0.077},
        {C::AddQAtoEnd, 0.163, 0.856, 0.14, 0.077},
        {C::QANumber, 0.805, 0.019, 0.178, 0.04},
        {C::Label3, 0.013, 0.372, 0.25, 0.04},
        {C::Label2, 0.43, 0.34, 0.253, 0.04},
        {C::Label1, 0.43, 0.34, 0.253, 0.04},
    };
    QList<Placement> out;
    const auto place = [&out](QuizControl control, const QRectF& twips) {
        out.append({control, QLatin1String(quizControlName(control)), twips});
    };
    for (const auto& c : table)
        place(c.control, QRectF(c.l * W, c.t * H, c.w * W, c.h * H));

    // The text boxes keep their design width and are centred; their height follows the window.
    // A window too narrow for the design width narrows them, so that the question box leaves
    // "Q/A #:" beside it uncovered.
    const double boxWidth = std::min(kQuizTextBoxWidth, 2 * (0.805 * W - W / 2) - kQuizBoxGap);
    const double boxLeft = (W - boxWidth) / 2;
    place(C::Question, QRectF(boxLeft, 0.019 * H, boxWidth, 0.3 * H));
    place(C::Answer, QRectF(boxLeft, 0.372 * H, boxWidth, 0.3 * H));
    place(C::Frame1, QRectF(0.352 * W, 0.391 * H, 0.287 * W, kWeakFrameHeight));
    place(C::Line1, QRectF(0.015 * W, 0.772 * H, 0.979 * W - 0.015 * W, 0));
    return out;
}

} // namespace tessaro
