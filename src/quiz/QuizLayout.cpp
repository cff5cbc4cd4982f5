#include "quiz/QuizLayout.h"

#include <algorithm>

namespace tessaro {

QList<Placement> quizLayout(double W, double H)
{
    // Fractions of the window's outer size: left, top, width, height.
    static const struct {
        const char* name;
        double l, t, w, h;
    } table[] = {
        {"SearchBible", 0.13, 0.688, 0.17, 0.077},
        {"Search", 0.667, 0.884, 0.165, 0.044},
        {"SearchQA", 0.843, 0.874, 0.14, 0.055},
        {"GotoQA", 0.843, 0.8, 0.14, 0.058},
        {"AddAnotherQA", 0.013, 0.856, 0.14, 0.077},
        {"AddAnotherQAtoEnd", 0.013, 0.856, 0.14, 0.077},
        {"Exit2", 0.314, 0.856, 0.14, 0.077},
        {"ResumeQuizzing", 0.163, 0.856, 0.14, 0.077},
        {"TestMaker", 0.465, 0.893, 0.203, 0.03},
        {"PrintQA", 0.465, 0.856, 0.178, 0.03},
        {"Weak", 0.465, 0.819, 0.178, 0.03},
        {"AddQA", 0.013, 0.856, 0.14, 0.077},
        {"LastQA", 0.352, 0.781, 0.102, 0.058},
        {"FirstQA", 0.013, 0.781, 0.102, 0.058},
        {"NextQA", 0.239, 0.781, 0.102, 0.058},
        {"PreviousQA", 0.126, 0.781, 0.102, 0.058},
        {"No", 0.528, 0.688, 0.2657232, 0.077},
        {"Yes", 0.264, 0.688, 0.2657232, 0.077},
        {"SeeAnswer", 0.264, 0.688, 0.5298742, 0.077},
        {"Exit1", 0.805, 0.688, 0.177, 0.077},
        {"DeleteQA", 0.314, 0.856, 0.14, 0.077},
        {"AddQAtoEnd", 0.163, 0.856, 0.14, 0.077},
        {"QANumber", 0.805, 0.019, 0.178, 0.04},
        {"Label3", 0.013, 0.372, 0.25, 0.04},
        {"Label2", 0.43, 0.34, 0.253, 0.04},
        {"Label1", 0.43, 0.34, 0.253, 0.04},
    };
    QList<Placement> out;
    for (const auto& c : table)
        out.append({QLatin1String(c.name), QRectF(c.l * W, c.t * H, c.w * W, c.h * H)});

    // The text boxes keep their design width and are centred; their height follows the window.
    // A window too narrow for the design width narrows them, so that the question box leaves
    // "Q/A #:" beside it uncovered.
    const double boxWidth = std::min(kQuizTextBoxWidth, 2 * (0.805 * W - W / 2) - kQuizBoxGap);
    const double boxLeft = (W - boxWidth) / 2;
    out.append({QStringLiteral("Question"), QRectF(boxLeft, 0.019 * H, boxWidth, 0.3 * H)});
    out.append({QStringLiteral("Answer"), QRectF(boxLeft, 0.372 * H, boxWidth, 0.3 * H)});
    out.append(
        {QStringLiteral("Frame1"), QRectF(0.352 * W, 0.391 * H, 0.287 * W, kWeakFrameHeight)});
    out.append({QStringLiteral("Line1"), QRectF(0.015 * W, 0.772 * H, 0.979 * W - 0.015 * W, 0)});
    return out;
}

} // namespace tessaro
