#pragma once

#include <QSize>

class QWidget;

namespace tessaro {

// Centres a top-level window on its screen, its outer frame (title bar included) counted, then
// lowers it by dy pixels; given a size, puts it where a window of that outer size would lie if it
// were centred. Only in the normal state. A window being shown for the first time has no frame
// yet: the frame of another window of the program stands in, as the window manager frames them
// alike.
void placeOnScreen(QWidget* window, QSize like = {}, int dy = 0);

} // namespace tessaro
