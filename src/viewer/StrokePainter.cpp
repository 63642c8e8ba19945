/*
 * Turns pointer samples into polylines: begin opens a drag, add sorts its samples into pieces, and
 * finish moves the pieces of two or more points into the shown strokes. `last` and `open` carry
 * over from one sample to the next whether the newest piece goes on.
 */
#include "StrokePainter.h"
#include <algorithm>
#include <cmath>

namespace Korvo {

void StrokePainter::begin() {
  drag = true;
  haveLast = false;
  open = false;
  pieces.clear();
}

bool StrokePainter::jump(const Sample& a, const Sample& b) const {
  const double pixels = std::hypot(double(b.x - a.x), double(b.y - a.y));
  // The extra pixel gives close samples some slack: 3 pixels apart at 0.01 units per pixel cover
  // 0.04, so a jump starts beyond 0.32.
  const double covered = (pixels + 1.) * std::max(a.pixelSize, b.pixelSize);
  return (b.point - a.point).norm() > kJumpFactor * covered;
}

void StrokePainter::add(int x, int y, bool onSurface, const Vector& point, double pixelSize) {
  if (!drag) return;
  const Sample s{x, y, onSurface, point, pixelSize};
  if (haveLast && last.x == x && last.y == y && last.onSurface == onSurface) return;
  const bool continues = open && haveLast && last.onSurface && onSurface && !jump(last, s);
  haveLast = true;
  last = s;
  if (!onSurface) {
    open = false;
    return;
  }
  if (!continues) pieces.emplace_back();
  open = true;
  // A point equal to the one before is not stored, so two entries in a piece mean two distinct
  // points.
  if (pieces.back().empty() || (pieces.back().back() - point).norm() > 0.)
    pieces.back().push_back(point);
}

std::vector<std::vector<Vector>> StrokePainter::finish() {
  std::vector<std::vector<Vector>> done;
  for (std::vector<Vector>& piece : pieces)
    if (piece.size() >= 2) done.push_back(std::move(piece));
  strokes.insert(strokes.end(), done.begin(), done.end());
  drag = false;
  haveLast = false;
  open = false;
  pieces.clear();
  return done;
}

std::vector<std::vector<Vector>> StrokePainter::polylines() const {
  std::vector<std::vector<Vector>> all = strokes;
  all.insert(all.end(), pieces.begin(), pieces.end());
  return all;
}

} // namespace Korvo
