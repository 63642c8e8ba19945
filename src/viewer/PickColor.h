#pragma once
#include <cstdint>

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

} // namespace Korvo
