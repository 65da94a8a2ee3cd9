#include "WindowPlacement.h"

#include "support/Twips.h"

namespace WindowPlacement {

int checkedEdge(int storedPixels, int screenExtentPixels) {
    // The stored edge is in pixels while the bound is in twips; only negative values and
    // values far off the screen are reset.
    if (storedPixels >= 0 && storedPixels < Twips::fromPixels(screenExtentPixels) - 1000)
        return storedPixels;
    return 0;
}

} // namespace WindowPlacement
