#pragma once
#include "Vector.h"
#include <cstdint>
#include <vector>

namespace Korvo {

// Face picking draws face i of the face list (boundary loops included) in a
// colour that spells i in base 256, least significant byte in red. Reading a
// pixel back gives the index again; the white background reads as
// kPickBackground, which therefore names no face.
struct PickColor {
  std::uint8_t r, g, b;
};

constexpr int kPickBackground = 16777215; // (255, 255, 255)
constexpr int kPickMaxFaceIndex = 16777214;

// The colour of face `index` (0 <= index <= kPickMaxFaceIndex). Larger indices
// wrap modulo 2^24 and then collide with smaller ones.
PickColor pickColorOf(int index);

// r + 256 g + 65536 b.
int faceIndexOf(const PickColor& color);

// Framebuffer row (counted from the bottom) of window row `mouseY` (counted
// from the top) in a viewport `viewportHeight` pixels high.
int pickPixelRow(int viewportHeight, int mouseY);

// What the pick pass drew over the whole viewport, read back once when a stroke starts:
// pick colours and window depths ([0, 1], as the depth buffer holds them), rows from the
// bottom as glReadPixels returns them. The view stands still while a stroke is painted,
// so every sample of the drag is read from here without drawing again.
struct PickImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb; // 3 per pixel
  std::vector<float> depth;      // 1 per pixel

  // The face under window pixel (x, y) (y counted from the top, as GLUT reports it);
  // kPickBackground on the background and outside the image.
  int faceAt(int x, int y) const;
};

class ViewProjection;

// The distance in front of the eye (ViewProjection::Pixel::depth) of a window depth of
// the viewer's perspective (ViewProjection::nearPlane, farPlane).
double viewDepthOf(double windowDepth);

// The surface point that window pixel (x, y) shows: the point at the pixel's centre and
// its depth in `image`, in model coordinates of `view` (the view the image was drawn
// with). False on the background, outside the image and for a depth that is not in
// [0, 1).
bool surfacePointAt(const PickImage& image, const ViewProjection& view, int x, int y,
                    Vector& point);

} // namespace Korvo
