// Screen rectangles in points, global display coordinates (origin top left, y downward), with
// the rectangle arithmetic of the platform's geometry functions: negative sizes are
// standardised, an empty result is the null rectangle (nullopt), and edges are closed, so
// rectangles that only touch do intersect. Pure values; any thread.
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>

struct ScreenRect {
  double x = 0, y = 0, width = 0, height = 0;

  double minX() const { return width < 0 ? x + width : x; }
  double minY() const { return height < 0 ? y + height : y; }
  double maxX() const { return width < 0 ? x : x + width; }
  double maxY() const { return height < 0 ? y : y + height; }
  double standardWidth() const { return std::fabs(width); }
  double standardHeight() const { return std::fabs(height); }

  // CGRectInset: nullopt (the null rectangle) when an inset size would be negative.
  std::optional<ScreenRect> insetBy(double dx, double dy) const {
    const ScreenRect r{minX() + dx, minY() + dy, standardWidth() - 2 * dx,
                       standardHeight() - 2 * dy};
    if (r.width < 0 || r.height < 0) return std::nullopt;
    return r;
  }

  // CGRectIntersectsRect.
  bool intersects(const ScreenRect& other) const {
    return std::max(minX(), other.minX()) <= std::min(maxX(), other.maxX()) &&
           std::max(minY(), other.minY()) <= std::min(maxY(), other.maxY());
  }
};
