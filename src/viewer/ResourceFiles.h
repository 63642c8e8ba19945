#pragma once
#include <string>
#include <vector>

namespace Korvo {

// Where the window and the off-screen renderer find their data files
// (kShaderFiles, and data/ beside them), wherever they are started from.
//
// The folders looked in, in this order:
//   1. the working directory: the fixed layout (shaders/ and data/ beside the
//      folder the viewer runs in), and a user's own edited copies;
//   2. the folder of the running program (/proc/self/exe): the build copies
//      shaders/ and data/ there, beside build/lineweave and
//      build/lineweave-batch;
//   3. <that folder>/../share/lineweave: where `cmake --install` puts them,
//      beside bin/ (so an installed tree can be moved as a whole);
//   4. the folder of the shared object holding this code, when that is not the
//      program (the Python module).
// Folders 2 to 4 are absolute and end in '/'; folder 1 is "" (paths relative
// to the working directory). A folder that could not be determined is left out.
std::vector<std::string> resourceFolders();

// The three GLSL sources every renderer reads, relative to a resource folder.
extern const std::vector<std::string> kShaderFiles;

struct ResourceLookup {
  bool found = false;
  std::string folder;                // the first folder holding every file ("" = working dir)
  std::vector<std::string> searched; // the folders looked in, as given
};

// The first of `folders` that holds every one of `files` as a readable regular
// file (a folder with only some of them does not count: the programs would be
// built from two versions).
ResourceLookup findResources(const std::vector<std::string>& files,
                             const std::vector<std::string>& folders = resourceFolders());

// "shaders/vertex.glsl, shaders/smooth.glsl, shaders/stripe.glsl in /a/b/c/, /x/build/,
// /x/share/lineweave/": what was looked for where, with the working directory ("" in
// `searched`) shown as its absolute path.
std::string searchedText(const ResourceLookup& lookup,
                         const std::vector<std::string>& files = kShaderFiles);

// The window's lines when no shaders were found, each short enough for a small window:
//   "No shaders found: the surface is drawn black"
//   "Looked for vertex.glsl, smooth.glsl and stripe.glsl in"
// then each folder's shaders/ as an absolute path, one per line.
std::string missingShadersNotice(const ResourceLookup& lookup);

} // namespace Korvo
