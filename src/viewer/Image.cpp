/*
 * Moves pictures between float samples in memory and TGA or PNG files, and hands out screenshot
 * names that do not collide. Writers turn samples into bytes first and pass them to writeFile();
 * readers decode into local buffers and replace the image only after everything succeeded. The PNG
 * path also flips the row order, because storage starts at the bottom row. For screenshots, a
 * number is found by scanning the folder, then claimed by creating empty files, and whatever stays
 * empty can be released again.
 */
#include "Image.h"
#include "Diagnostics.h"
#include "FileWrite.h"
#include "MeshImport.h"
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <png.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace Korvo {

namespace {

constexpr int kHeaderSize = 18;
constexpr unsigned char kTrueColour = 2;
constexpr unsigned char kColourMapped = 1;

// Only the low 16 bits survive: 70000 is stored as 4464.
void putLittle16(unsigned char* at, int value) {
  at[0] = static_cast<unsigned char>(value & 0xff);
  at[1] = static_cast<unsigned char>((value >> 8) & 0xff);
}

int getLittle16Signed(const unsigned char* at) {
  // The cast to int16_t makes a size above 32767 negative, so read() refuses it along with zero.
  return static_cast<int16_t>(static_cast<uint16_t>(at[0] | (at[1] << 8)));
}

int getLittle16(const unsigned char* at) { return at[0] | (at[1] << 8); }

// Low eight bits of trunc(255 * value). Converting a non-finite or huge
// double to an integer is undefined, so those give 0 instead of garbage.
unsigned char toByte(float value) {
  // Values outside [0, 1] wrap rather than clamp: 1.5 gives 382, whose low byte is 126.
  const double scaled = 255.0 * static_cast<double>(value);
  // The bound lies just under 2^63, about 9.22e18, so the cast to long long below stays in range.
  if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.0e18) return 0;
  return static_cast<unsigned char>(static_cast<long long>(scaled) & 0xff);
}

// A refusal: "Error: " and the message.
int fail(const std::string& message) {
  reportRefusal("image.file", message);
  return 1;
}

} // namespace

// The size_t factor comes first so that the whole product is computed in size_t and cannot
// overflow int. A negative side counts as 0 samples here, though w and h keep the value given.
Image::Image(int w_, int h_)
    : w(w_), h(h_), pixels(static_cast<size_t>(3) * std::max(w_, 0) * std::max(h_, 0), 0.0f) {}

// This counts samples, not pixels: in a 4 x 2 image (1, 1) is position 5, the third sample of the
// second pixel.
float& Image::operator()(int x, int y) { return pixels[x + static_cast<size_t>(y) * w]; }

const float& Image::operator()(int x, int y) const {
  return pixels[x + static_cast<size_t>(y) * w];
}

int Image::width() const { return w; }
int Image::height() const { return h; }

int Image::write(const char* path) const {
  unsigned char header[kHeaderSize] = {};
  // The bytes left at zero declare no identification field and no colour map, so the pixels follow
  // directly after the header.
  header[2] = kTrueColour;
  putLittle16(header + 12, w);
  putLittle16(header + 14, h);
  header[16] = 24;
  header[17] = 0;

  // No channel is swapped here, so the samples must already be in the file's blue, green, red
  // order.
  std::vector<unsigned char> bytes(pixels.size());
  std::transform(pixels.begin(), pixels.end(), bytes.begin(), toByte);

  const FileWriteResult result = writeFile(path, [&](std::ostream& out) {
    out.write(reinterpret_cast<const char*>(header), kHeaderSize);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  });
  // A file that never opened is told apart from one that failed while being written, so that the
  // message names the right step.
  if (!result.opened)
    return fail(std::string("could not open file ") + path + " for output: " + result.reason);
  if (!result.ok) return fail(std::string("could not write file ") + path + ": " + result.reason);
  return 0;
}

// Nothing is assigned to the members until the last check has passed, which keeps the old picture
// intact on every refusal.
int Image::read(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return fail(std::string("could not open file ") + path + " for input: " + std::strerror(errno));

  const std::string truncated = std::string("image ") + path + " is truncated: expected ";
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
    return fail("input must be uncompressed RGB image with 24 or 32 bits per pixel.");
  }
  if (width <= 0 || height <= 0) {
    return fail(std::string("image ") + path + " has invalid size " + std::to_string(width) +
                " x " + std::to_string(height) + ".");
  }

  // The pixels start after the identification field and the colour map. A map of 256 entries of 24
  // bits adds 768 bytes to the skip.
  long long skip = idLength;
  if (colourMapType == kColourMapped) {
    skip += static_cast<long long>(colourMapLength) * colourMapEntryBits / 8;
  }
  const int channels = bitsPerPixel / 8;
  // The product needs 64 bits: 32767 x 32767 x 4 is 4294705156, beyond int.
  const long long dataBytes = static_cast<long long>(width) * height * channels;

  // Measure what is left before allocating: a forged header may claim up to
  // 4 GB of pixels.
  const std::streamoff start = in.tellg();
  in.seekg(0, std::ios::end);
  const std::streamoff available = in.tellg() - start;
  // Only a shortage is refused; extra bytes after the pixels are accepted and ignored.
  if (available < skip + dataBytes) {
    return fail(truncated + std::to_string(dataBytes) + " bytes of pixel data.");
  }
  in.seekg(start + static_cast<std::streamoff>(skip), std::ios::beg);

  std::vector<unsigned char> bytes(static_cast<size_t>(dataBytes));
  // The length was measured earlier, so this still catches a file that shrank since or a read that
  // fails.
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(dataBytes))) {
    return fail(truncated + std::to_string(dataBytes) + " bytes of pixel data.");
  }

  std::vector<float> samples(bytes.size());
  std::transform(bytes.begin(), bytes.end(), samples.begin(),
                 [](unsigned char b) { return static_cast<float>(b) / 255.0f; });
  if (channels == 3) {
    // Swapping the first and third sample turns blue, green, red into red, green, blue. Pixels of
    // four samples keep the file's order.
    for (size_t p = 0; p + 2 < samples.size(); p += 3) std::swap(samples[p], samples[p + 2]);
  }
  w = width;
  h = height;
  pixels = std::move(samples);
  return 0;
}

std::string screenshotPath(long long index, const char* extension, const std::string& folder,
                           const std::string& prefix) {
  char number[32];
  // The width 8 is a minimum, so 123456789 keeps its nine digits. The buffer has room for the
  // longest long long.
  std::snprintf(number, sizeof number, "%08lld", index);
  return (folder.empty() ? "" : folder + "/") + prefix + number + extension;
}

namespace {

constexpr std::size_t kMaxScreenshotDigits = 18; // fits a long long with room for + 1

// The number of "<prefix>NNNNNNNN.tga" or ".png" (at least eight digits), or -1.
long long screenshotNumberOf(const std::string& name, const std::string& prefix) {
  // The 8 + 4 stands for eight digits and a four-character extension. Checking the length first
  // keeps the substr() positions and the subtraction of sizes below in range. "viewer00000012.tga"
  // with prefix "viewer" gives 12.
  if (name.size() < prefix.size() + 8 + 4 || name.compare(0, prefix.size(), prefix) != 0) return -1;
  const std::string extension = name.substr(name.size() - 4);
  if (extension != ".tga" && extension != ".png") return -1;
  const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
  // Eighteen digits stay below 10^18, so neither the loop below nor the later + 1 can overflow.
  if (digits.size() > kMaxScreenshotDigits) return -1;
  long long value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    value = 10 * value + (c - '0');
  }
  return value;
}

// Creates `path` as an empty file, only if nothing of that name exists: 0, EEXIST or
// another errno.
int createExclusively(const std::string& path) {
  // O_CREAT with O_EXCL makes the test and the creation one atomic step, so two processes cannot
  // both claim a name.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

} // namespace

long long nextScreenshotNumber(const std::string& folder, const std::string& prefix) {
  // Starting at -1 makes an empty or unreadable folder yield 0.
  long long highest = -1;
  std::error_code ec;
  // The error_code overloads end the scan instead of throwing, and numbers found before an error
  // still count. Gaps are not filled: files 3 and 7 give 8.
  for (std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec), end;
       !ec && it != end; it.increment(ec))
    highest = std::max(highest, screenshotNumberOf(it->path().filename().string(), prefix));
  return highest + 1;
}

std::string reserveScreenshot(long long& number, const std::string& folder,
                              const std::string& prefix) {
  // Both names must be free under the same number. If only the .png of 5 exists, the .tga of 5 is
  // created, removed again, and the search goes on at 6.
  for (;; ++number) {
    const std::string tga = screenshotPath(number, ".tga", folder, prefix);
    const int tgaError = createExclusively(tga);
    if (tgaError == EEXIST) continue;
    if (tgaError != 0) return std::strerror(tgaError);
    const int pngError = createExclusively(screenshotPath(number, ".png", folder, prefix));
    if (pngError == 0) return "";
    ::unlink(tga.c_str()); // made just now, still empty
    // A taken .png falls through to the loop's increment; any other error would recur with each
    // number, so it ends the search.
    if (pngError != EEXIST) return std::strerror(pngError);
  }
}

void releaseScreenshot(long long number, const std::string& folder, const std::string& prefix) {
  for (const char* extension : {".tga", ".png"}) {
    const std::string path = screenshotPath(number, extension, folder, prefix);
    struct stat st;
    // lstat() does not follow a symbolic link, so a link fails the regular-file test and stays.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
      ::unlink(path.c_str());
  }
}

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// libpng reports errors by longjmp back into the function that set up the
// jump buffer; nothing with a destructor may live between the setjmp and
// the libpng calls, so the callers keep their buffers outside.
void writeToStream(png_structp png, png_bytep data, png_size_t length) {
  // The pointer is the stream that encodePng() registers with png_set_write_fn().
  static_cast<std::ostream*>(png_get_io_ptr(png))
      ->write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
}

void flushStream(png_structp png) { static_cast<std::ostream*>(png_get_io_ptr(png))->flush(); }

// Expects h row pointers, each to 3 * w bytes, top row first. The caller owns them and the bytes
// behind them.
bool encodePng(std::ostream& out, int w, int h, std::vector<png_bytep>& rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // A libpng error in any call below returns here with a non-zero value, so this one branch cleans
  // up for all of them. Without an info struct, setjmp is not reached.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, writeToStream, flushStream);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool decodePng(std::FILE* file, int& w, int& h, std::vector<unsigned char>& bytes,
               std::vector<png_bytep>& rows) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  // These four conversions bring palette, grey, 16-bit and transparent pictures to 8-bit RGB. They
  // must be set before png_read_update_info(), which makes the row size checked below describe the
  // converted rows.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_strip_alpha(png);
  png_set_gray_to_rgb(png);
  png_read_update_info(png, info);
  w = int(png_get_image_width(png, info));
  h = int(png_get_image_height(png, info));
  // A row that is not exactly three bytes per pixel would not fit the buffer laid out below, so it
  // is refused before anything is read.
  if (w <= 0 || h <= 0 || w > 65535 || h > 65535 ||
      png_get_rowbytes(png, info) != size_t(3) * size_t(w)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  bytes.resize(size_t(3) * size_t(w) * size_t(h));
  rows.resize(size_t(h));
  // The row pointers aim into bytes, so it must not be resized while they are in use.
  for (int y = 0; y < h; y++) rows[size_t(y)] = bytes.data() + size_t(3) * size_t(w) * size_t(y);
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

} // namespace

int Image::writePng(const char* path) const {
  // Storage is blue, green, red from the bottom row up; PNG rows run top down.
  std::vector<unsigned char> bytes(size_t(3) * size_t(w) * size_t(h));
  // The sample count also catches four-channel pictures: a 10 x 10 one from a 32-bit TGA holds 400
  // samples, not 300.
  if (w <= 0 || h <= 0 || pixels.size() != bytes.size())
    return fail(std::string("could not write file ") + path +
                ": not a picture of 3 samples per pixel");
  std::vector<png_bytep> rows(static_cast<size_t>(h));
  for (int y = 0; y < h; y++) {
    unsigned char* row = bytes.data() + size_t(3) * size_t(w) * size_t(y);
    rows[size_t(y)] = row;
    // File row y comes from storage row h - 1 - y, and index 2 - c below reverses the channels:
    // for c = 0 it takes the third sample, red.
    const float* from = pixels.data() + size_t(3) * size_t(w) * size_t(h - 1 - y);
    for (int x = 0; x < w; x++)
      for (int c = 0; c < 3; c++) row[3 * x + c] = toByte(from[3 * x + 2 - c]);
  }
  // The callback returns nothing, so the encoder's outcome leaves through this flag. A stream can
  // be written without fault while libpng gave up, so both results are checked.
  bool encoded = false;
  FileWriteResult result =
      writeFile(path, [&](std::ostream& out) { encoded = encodePng(out, w, h, rows); });
  if (!result.opened)
    return fail(std::string("could not open file ") + path + " for output: " + result.reason);
  if (!result.ok || !encoded)
    return fail(std::string("could not write file ") + path + ": " +
                (result.ok ? "the PNG encoder failed" : result.reason));
  return 0;
}

int Image::readPng(const char* path) {
  File file(std::fopen(path, "rb"));
  if (!file) return fail(std::string("could not open file ") + path + " for input!");
  // decodePng() may set the size and grow the buffers before it fails, so it works on locals
  // rather than on the image.
  int width = 0, height = 0;
  std::vector<unsigned char> bytes;
  std::vector<png_bytep> rows;
  if (!decodePng(file.get(), width, height, bytes, rows))
    return fail(std::string("could not read PNG image ") + path + ".");
  std::vector<float> samples(bytes.size());
  for (int y = 0; y < height; y++) {
    // The rows are flipped back to bottom first; the channels stay red, green, blue, so a picture
    // saved by writePng() comes back with red and blue exchanged in storage.
    const unsigned char* from = rows[size_t(height - 1 - y)];
    float* to = samples.data() + size_t(3) * size_t(width) * size_t(y);
    for (int i = 0; i < 3 * width; i++) to[i] = static_cast<float>(from[i]) / 255.0f;
  }
  w = width;
  h = height;
  pixels = std::move(samples);
  return 0;
}

std::string pictureNameProblem(const std::string& path) {
  const std::string ext = lowerExtension(path);
  // The extension is compared without its dot and in lower case, so "shot.PNG" passes.
  if (ext.empty() || ext == "png") return "";
  return "." + ext + " is not a picture format this program writes (PNG only: name the file .png)";
}

} // namespace Korvo
