#pragma once

#include <QString>

// Small rules of where the main window opens and what the preview box shows at first.
namespace WindowPlacement {

// A stored top (or left) edge in pixels stays when it is not negative and lies below the
// screen's extent in twips minus 1000; otherwise the window opens at 0.
int checkedEdge(int storedPixels, int screenExtentPixels);

} // namespace WindowPlacement
