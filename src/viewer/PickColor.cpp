/*
 * Converts between face indices, pick colours and window depths, and reads faces and surface
 * points out of a stored pick image. surfacePointAt first asks faceAt, which checks the bounds,
 * and only then indexes the depths.
 */
#include "PickColor.h"
#include "ViewProjection.h"
#include <cmath>

namespace Korvo {

// Index 70000 gives (112, 17, 1), since 112 + 17 * 256 + 65536 = 70000.
PickColor pickColorOf(int index) {
  const std::uint32_t i = static_cast<std::uint32_t>(index);
  return PickColor{static_cast<std::uint8_t>(i & 0xffu),
                   static_cast<std::uint8_t>((i >> 8) & 0xffu),
                   static_cast<std::uint8_t>((i >> 16) & 0xffu)};
}

int faceIndexOf(const PickColor& color) {
  return int(color.r) + 256 * int(color.g) + 65536 * int(color.b);
}

int pickPixelRow(int viewportHeight, int mouseY) { return viewportHeight - 1 - mouseY; }

int PickImage::faceAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return kPickBackground;
  const size_t i = 3 * (size_t(pickPixelRow(height, y)) * size_t(width) + size_t(x));
  if (i + 2 >= rgb.size()) return kPickBackground;
  return faceIndexOf(PickColor{rgb[i], rgb[i + 1], rgb[i + 2]});
}

double viewDepthOf(double windowDepth) {
  // gluPerspective maps a distance D to the window depth (f - f n / D) / (f - n).
  const double n = ViewProjection::nearPlane, f = ViewProjection::farPlane;
  // The formula above solved for D: window depth 0 gives n and 1 gives f.
  return f * n / (f - windowDepth * (f - n));
}

bool surfacePointAt(const PickImage& image, const ViewProjection& view, int x, int y,
                    Vector& point) {
  if (image.faceAt(x, y) == kPickBackground) return false;
  const size_t i = size_t(pickPixelRow(image.height, y)) * size_t(image.width) + size_t(x);
  if (i >= image.depth.size()) return false;
  const double d = image.depth[i];
  // Written as a negation so that NaN is refused too.
  if (!(d >= 0. && d < 1.)) return false;
  // The added half leads from the pixel's corner to its centre.
  point = view.unproject(x + 0.5, y + 0.5, viewDepthOf(d));
  return std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.z);
}

} // namespace Korvo
