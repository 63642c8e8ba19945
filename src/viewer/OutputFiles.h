#pragma once
#include <string>

namespace Korvo {

// The files the viewer writes, by key.
//
// Started without a mesh argument and without --output-dir, the viewer keeps
// its fixed layout, relative to the working directory (fixedOutputFiles):
//   w  ../../../output.obj      l  ../../../curves.obj
//   v  ../../../drawing.svg     \  frames/viewer########.tga and .png
//   w  ../../../strokes.obj     (the painted strokes, when there are any)
//
// Started with MESH (or --output-dir DIR), it writes where the user is: into
// the working directory (or DIR), named after MESH's file name without its
// last extension, "input" without MESH (namedOutputFiles):
//   w  NAME.stripes.obj         l  NAME.curves.obj
//   v  NAME.drawing.svg         \  NAME.screenshot########.tga and .png
//   w  NAME.strokes.obj         (the painted strokes, when there are any)
// so `lineweave ~/meshes/fandisk.ply` run in /tmp/x writes
// /tmp/x/fandisk.stripes.obj, and so on. The viewer state
// (.viewer_state.txt) stays in the working directory either way.
struct OutputFiles {
  std::string mesh;             // w
  std::string curves;           // l
  std::string drawing;          // v
  std::string screenshotFolder; // \: screenshotPath(n, ext, screenshotFolder, screenshotPrefix),
  std::string screenshotPrefix; //    screenshotFolder "" for the working directory
  std::string strokes;          // w, beside the mesh: the strokes (--align reads them back)
};

OutputFiles fixedOutputFiles();
// `folder` "" is the working directory (plain names); any other is used as given.
OutputFiles namedOutputFiles(const std::string& meshPath, const std::string& folder);

// Why `folder` cannot take the viewer's files, or "" when it can: it must be an
// existing directory. "no such folder" / "not a folder" / the system's reason.
std::string outputFolderProblem(const std::string& folder);

// `path` as the window shows it: absolute and without "." and ".." steps
// ("../../../output.obj" run in /tmp/r/a/b/c is "/tmp/r/output.obj"). Symbolic links
// on the way are resolved where they exist, so the ".." steps go where the system
// takes them; the file itself need not exist.
std::string absolutePath(const std::string& path);

} // namespace Korvo
