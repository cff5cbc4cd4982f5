#pragma once

#include "quiz/QuizControls.h"

#include <QList>
#include <QRectF>
#include <QString>

namespace tessaro {

// Where the quiz window's controls go for an outer window size of W x H twips.
struct Placement {
    QuizControl control;
    QString name; // the control's object name
    QRectF twips; // left, top, width, height
};

constexpr double kQuizTextBoxWidth = 9255;
constexpr double kWeakFrameHeight = 375;
// The least room between the question box and "Q/A #:" beside it.
constexpr double kQuizBoxGap = 60;

QList<Placement> quizLayout(double W, double H);

} // namespace tessaro
