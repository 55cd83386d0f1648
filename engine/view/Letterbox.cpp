/*
 * Fits a centred rectangle of the requested aspect inside a view rectangle.
 */
#include "engine/view/Letterbox.h"

#include <cmath>

namespace korvanix {

ViewRect rectWithAspect(const ViewRect& rect, std::optional<double> aspect) {
    if (!aspect || !(*aspect > 0) || rect.height <= 0) return rect;
    ViewRect out = rect;
    // Example: 1000x500 at aspect 1.5 gives width 750, with x moved right by 125.
    if (rect.width / rect.height > *aspect) {
        out.width = std::floor(rect.height * *aspect);
        out.x += (rect.width - out.width) / 2;
    } else {
        out.height = std::floor(rect.width / *aspect);
        out.y += (rect.height - out.height) / 2;
    }
    return out;
}

} // namespace korvanix
