#pragma once
// The main view's rectangle inside the drawing surface when the project asks for an aspect ratio: the widest
// (or tallest) rectangle of that aspect, centred; the bars around it stay in the clear colour.

#include <optional>

namespace korvanix {

struct ViewRect {
    double x = 0, y = 0; // from the top left
    double width = 0, height = 0;
    bool operator==(const ViewRect&) const = default;
};

// If rect is wider than `aspect`, width' = floor(height * aspect) and x moves right by half the difference;
// otherwise height' = floor(width / aspect) and y moves down by half the difference. No aspect: the rect.
ViewRect rectWithAspect(const ViewRect& rect, std::optional<double> aspect);

} // namespace korvanix
