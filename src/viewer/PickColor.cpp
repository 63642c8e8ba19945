#include "PickColor.h"

namespace Korvo {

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

} // namespace Korvo
