#pragma once

#include <QAbstractButton>
#include <QString>

namespace tessaro::test {

// Why a button's caption cannot be read whole at the button's present size; empty when it can.
// The caption may wrap at spaces onto more lines; a button that wraps must show more than one
// line of text when rendered.
QString captionProblem(QAbstractButton* button);

} // namespace tessaro::test
