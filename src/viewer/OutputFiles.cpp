/*
 * Decides where the viewer's output goes, checks that a folder exists and makes paths readable for
 * display. Nothing is created or written here; only outputFolderProblem and absolutePath consult
 * the file system.
 */
#include "OutputFiles.h"
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace Korvo {

OutputFiles fixedOutputFiles() {
  return {"../../../output.obj", "../../../curves.obj", "../../../drawing.svg", "frames", "viewer",
          "../../../strokes.obj"};
}

OutputFiles namedOutputFiles(const std::string& meshPath, const std::string& folder) {
  std::string name = fs::path(meshPath).stem().string();
  if (name.empty()) name = "input";
  std::string bare = folder; // without the slashes it may end in
  while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
  // An empty folder must not gain a slash, which would mean the root, and the root must not gain a
  // second: "out/" gives "out/fandisk.curves.obj", "/" gives "/fandisk.curves.obj".
  const std::string in = bare.empty() ? "" : bare == "/" ? bare : bare + "/";
  return {in + name + ".stripes.obj", in + name + ".curves.obj", in + name + ".drawing.svg", bare,
          name + ".screenshot",       in + name + ".strokes.obj"};
}

std::string outputFolderProblem(const std::string& folder) {
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0)
    return errno == ENOENT ? "no such folder" : std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return "not a folder";
  return "";
}

std::string absolutePath(const std::string& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return path;
  const fs::path resolved = fs::weakly_canonical(absolute, ec);
  // If the links cannot be resolved, the "." and ".." steps are removed by text alone.
  return (ec ? absolute.lexically_normal() : resolved).string();
}

} // namespace Korvo
