#include "Image.h"
#include "FileWrite.h"
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

namespace Korvo {

namespace {

constexpr int kHeaderSize = 18;
constexpr unsigned char kTrueColour = 2;
constexpr unsigned char kColourMapped = 1;

void putLittle16(unsigned char* at, int value) {
  at[0] = static_cast<unsigned char>(value & 0xff);
  at[1] = static_cast<unsigned char>((value >> 8) & 0xff);
}

int getLittle16Signed(const unsigned char* at) {
  return static_cast<int16_t>(static_cast<uint16_t>(at[0] | (at[1] << 8)));
}

int getLittle16(const unsigned char* at) { return at[0] | (at[1] << 8); }

// Low eight bits of trunc(255 * value). Converting a non-finite or huge
// double to an integer is undefined, so those give 0 instead of garbage.
unsigned char toByte(float value) {
  const double scaled = 255.0 * static_cast<double>(value);
  if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.0e18) return 0;
  return static_cast<unsigned char>(static_cast<long long>(scaled) & 0xff);
}

int fail(const std::string& message) {
  std::cerr << message << std::endl;
  return 1;
}

} // namespace

Image::Image(int w_, int h_)
    : w(w_), h(h_), pixels(static_cast<size_t>(3) * std::max(w_, 0) * std::max(h_, 0), 0.0f) {}

float& Image::operator()(int x, int y) { return pixels[x + static_cast<size_t>(y) * w]; }

const float& Image::operator()(int x, int y) const {
  return pixels[x + static_cast<size_t>(y) * w];
}

int Image::width() const { return w; }
int Image::height() const { return h; }

void Image::clamp(int& x, int& y) const {
  x = std::clamp(x, 0, w - 1);
  y = std::clamp(y, 0, h - 1);
}

float Image::sample(float x, float y) const {
  const int x0 = static_cast<int>(std::floor(x));
  const int y0 = static_cast<int>(std::floor(y));
  const float fx = x - static_cast<float>(x0);
  const float fy = y - static_cast<float>(y0);
  int xa = x0, ya = y0, xb = x0 + 1, yb = y0 + 1;
  clamp(xa, ya);
  clamp(xb, yb);
  const Image& a = *this;
  return (1 - fy) * ((1 - fx) * a(xa, ya) + fx * a(xb, ya)) +
         fy * ((1 - fx) * a(xa, yb) + fx * a(xb, yb));
}

int Image::write(const char* path) const {
  unsigned char header[kHeaderSize] = {};
  header[2] = kTrueColour;
  putLittle16(header + 12, w);
  putLittle16(header + 14, h);
  header[16] = 24;
  header[17] = 0;

  std::vector<unsigned char> bytes(pixels.size());
  std::transform(pixels.begin(), pixels.end(), bytes.begin(), toByte);

  const FileWriteResult result = writeFile(path, [&](std::ostream& out) {
    out.write(reinterpret_cast<const char*>(header), kHeaderSize);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  });
  if (!result.opened)
    return fail(std::string("Error: could not open file ") + path +
                " for output: " + result.reason);
  if (!result.ok)
    return fail(std::string("Error: could not write file ") + path + ": " + result.reason);
  return 0;
}

int Image::read(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return fail(std::string("Error: could not open file ") + path +
                " for input: " + std::strerror(errno));

  const std::string truncated = std::string("Error: image ") + path + " is truncated: expected ";
  unsigned char header[kHeaderSize];
  if (!in.read(reinterpret_cast<char*>(header), kHeaderSize)) {
    return fail(truncated + std::to_string(kHeaderSize) + " bytes of header.");
  }
  const int idLength = header[0];
  const int colourMapType = header[1];
  const int imageType = header[2];
  const int colourMapLength = getLittle16(header + 5);
  const int colourMapEntryBits = header[7];
  const int width = getLittle16Signed(header + 12);
  const int height = getLittle16Signed(header + 14);
  const int bitsPerPixel = header[16];

  if (imageType != kTrueColour || (bitsPerPixel != 24 && bitsPerPixel != 32)) {
    return fail("Error: input must be uncompressed RGB image with 24 or 32 bits per pixel.");
  }
  if (width <= 0 || height <= 0) {
    return fail(std::string("Error: image ") + path + " has invalid size " + std::to_string(width) +
                " x " + std::to_string(height) + ".");
  }

  long long skip = idLength;
  if (colourMapType == kColourMapped) {
    skip += static_cast<long long>(colourMapLength) * colourMapEntryBits / 8;
  }
  const int channels = bitsPerPixel / 8;
  const long long dataBytes = static_cast<long long>(width) * height * channels;

  // Measure what is left before allocating: a forged header may claim up to
  // 4 GB of pixels.
  const std::streamoff start = in.tellg();
  in.seekg(0, std::ios::end);
  const std::streamoff available = in.tellg() - start;
  if (available < skip + dataBytes) {
    return fail(truncated + std::to_string(dataBytes) + " bytes of pixel data.");
  }
  in.seekg(start + static_cast<std::streamoff>(skip), std::ios::beg);

  std::vector<unsigned char> bytes(static_cast<size_t>(dataBytes));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(dataBytes))) {
    return fail(truncated + std::to_string(dataBytes) + " bytes of pixel data.");
  }

  std::vector<float> samples(bytes.size());
  std::transform(bytes.begin(), bytes.end(), samples.begin(),
                 [](unsigned char b) { return static_cast<float>(b) / 255.0f; });
  if (channels == 3) {
    for (size_t p = 0; p + 2 < samples.size(); p += 3) std::swap(samples[p], samples[p + 2]);
  }
  w = width;
  h = height;
  pixels = std::move(samples);
  return 0;
}

std::string screenshotPath(int index) {
  char number[16];
  std::snprintf(number, sizeof number, "%08d", index);
  return std::string("frames/viewer") + number + ".tga";
}

} // namespace Korvo
