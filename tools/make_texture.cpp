// Writes the viewer's texture, a red and blue grid on white, as a 24-bit TGA.
//   make_texture [output.tga]      (default: data/GridRedBlue.tga)
#include "Image.h"
#include <cstdio>

namespace {

constexpr int kSize = 256;     // square: the texture loader takes the width for both sides
constexpr int kCell = 32;      // pixels per grid cell
constexpr int kLine = 4;       // line width in pixels
constexpr float kBlend = 0.5f; // how strongly a line tints where the other crosses it

struct Rgb {
  float r, g, b;
};

Rgb colourAt(int x, int y) {
  const bool redLine = x % kCell < kLine;  // vertical lines
  const bool blueLine = y % kCell < kLine; // horizontal lines
  if (redLine && blueLine) return {kBlend, 0.0f, kBlend};
  if (redLine) return {0.85f, 0.1f, 0.1f};
  if (blueLine) return {0.1f, 0.2f, 0.85f};
  return {1.0f, 1.0f, 1.0f};
}

} // namespace

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "data/GridRedBlue.tga";
  Korvo::Image image(kSize, kSize);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const Rgb c = colourAt(x, y);
      float* p = &image.pixels[3 * (static_cast<size_t>(y) * kSize + x)];
      // Stored in the file's blue, green, red order.
      p[0] = c.b;
      p[1] = c.g;
      p[2] = c.r;
    }
  }
  if (image.write(path) != 0) return 1;
  std::printf("Wrote %s (%d x %d)\n", path, kSize, kSize);
  return 0;
}
