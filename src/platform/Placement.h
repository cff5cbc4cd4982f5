#pragma once

#include <QSize>

class QWidget;

namespace tessaro {

// Centres window on its screen, its frame included, or, given a size, puts its top-left corner
// where that of a window of that size would lie if it were centred; dy moves it down by that many
// pixels. Only in the normal state.
void placeOnScreen(QWidget* window, QSize like = {}, int dy = 0);

} // namespace tessaro
