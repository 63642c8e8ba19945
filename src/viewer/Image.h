#pragma once
#include <string>
#include <vector>

namespace Korvo {

// A float image stored as uncompressed Truevision TGA (type 2).
//
// Storage: `pixels` holds the samples row by row from the bottom row up, each
// row left to right; an Image(w, h) has 3 samples per pixel. What the samples
// mean is up to the user: a screenshot stores blue, green, red (the file's
// pixel order), read() gives red, green, blue for 24-bit files and the file's
// blue, green, red, alpha for 32-bit ones. Samples are nominally in [0, 1].
//
// File operations return 0 on success and 1 on failure; a failure writes one
// line to the standard error stream and leaves the image unchanged. Nothing
// here ends the process: a viewer that quit over an image file would lose
// the stripes the user computed, so callers decide what a failure means.
class Image {
public:
  // 3 * w * h samples, all 0 (none when w * h is 0). w, h >= 0.
  Image(int w = 0, int h = 0);

  // The sample at flat position x + y * w of `pixels` (not bounds-checked).
  // (0, 0) is the start of the storage, for handing it to OpenGL.
  float& operator()(int x, int y);
  const float& operator()(int x, int y) const;

  int width() const;
  int height() const;

  // Replaces size and samples from a TGA file: type 2 with 24 or 32 bits per
  // pixel; identification field and colour map are skipped; one float per
  // byte, byte / 255. Rejected, with a message:
  //   "Error: could not open file <path> for input: <the system's reason>"
  //   "Error: input must be uncompressed RGB image with 24 or 32 bits per pixel."
  //   "Error: image <path> has invalid size <w> x <h>."        (w or h <= 0)
  //   "Error: image <path> is truncated: expected 18 bytes of header."
  //   "Error: image <path> is truncated: expected <n> bytes of pixel data."
  int read(const char* path);

  // Writes the 18-byte header (width and height as their low 16 bits, 24 bits
  // per pixel, origin lower left) and then every sample in storage order as
  // the low eight bits of trunc(255 * value) (non-finite samples give 0).
  // Written through writeFile (FileWrite.h): a failed write leaves no
  // truncated file behind. Rejected, with a message ending in the system's
  // reason:
  //   "Error: could not open file <path> for output: <reason>"
  //   "Error: could not write file <path>: <reason>"   (e.g. a full disk)
  int write(const char* path) const;

  // PNG through libpng and writeFile: the picture write() stores, as 8-bit
  // RGB with the top row first, so the pixels of a screenshot's PNG and TGA
  // are the same bytes. Needs 3 samples per pixel and w, h >= 1. Rejected,
  // with a message:
  //   "Error: could not open file <path> for output: <reason>"
  //   "Error: could not write file <path>: <reason>"
  int writePng(const char* path) const;

  // Replaces size and samples from an 8-bit RGB or RGBA PNG (alpha dropped)
  // in the layout read() gives a 24-bit TGA: red, green, blue, bottom row
  // first, byte / 255. Other PNG kinds are converted by libpng. Rejected:
  //   "Error: could not open file <path> for input!"
  //   "Error: could not read PNG image <path>."
  int readPng(const char* path);

  int w;
  int h;
  std::vector<float> pixels;
};

// Pictures that a user names are written as PNG: "" for a name that ends in ".png" (any
// case) or has no extension (/dev/stdout), otherwise the reason, for example ".jpg is not
// a picture format this program writes (PNG only: name the file .png)".
std::string pictureNameProblem(const std::string& path);

// Screenshot file name for counter value `index` >= 0: `folder` and "/" (nothing for
// "", the working directory), `prefix`, the counter in decimal padded with '0' to at
// least eight digits (never cut), then `extension`.
// screenshotPath(0) == "frames/viewer00000000.tga".
std::string screenshotPath(long long index, const char* extension = ".tga",
                           const std::string& folder = "frames",
                           const std::string& prefix = "viewer");

// The number after the highest of the screenshots already in `folder`
// (`prefix` and at least eight digits, then ".tga" or ".png"; numbers of more
// than 18 digits are not counted), 0 when there are none or the folder cannot
// be read. A run continues the numbering of the runs before it.
long long nextScreenshotNumber(const std::string& folder = "frames",
                               const std::string& prefix = "viewer");

// Claims the names of one screenshot so that no picture is ever overwritten:
// creates the .tga and the .png of `number` exclusively as empty files (which
// the writes then replace), moving `number` on past every number of which
// either file already exists. Returns "" with `number` the claimed one, or the
// system's reason ("Not a directory") when a file cannot be created for another
// reason; nothing is left behind then.
std::string reserveScreenshot(long long& number, const std::string& folder = "frames",
                              const std::string& prefix = "viewer");
// Removes what a failed write left empty of a claimed screenshot (only empty
// regular files, so never a picture: a written one holds at least its header).
void releaseScreenshot(long long number, const std::string& folder = "frames",
                       const std::string& prefix = "viewer");

} // namespace Korvo
