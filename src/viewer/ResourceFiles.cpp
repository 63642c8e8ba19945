/*
 * Builds the ordered list of folders that may hold the data files, picks the first one where a
 * whole set of files is readable, and words the messages for when none is. resourceFolders makes
 * the list, findResources tests it and keeps it in the lookup, and the two text functions read it
 * back from there. Folders are strings that are empty or end in '/', so a file name is appended
 * without a separator.
 */
#include "ResourceFiles.h"
#include <algorithm>
#include <dlfcn.h>
#include <filesystem>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace Korvo {

const std::vector<std::string> kShaderFiles = {"shaders/vertex.glsl", "shaders/smooth.glsl",
                                               "shaders/stripe.glsl"};

namespace {

// `folder` as a resource folder: absolute, normalised, ending in '/'.
std::string asFolder(const fs::path& folder) {
  // Only the text is normalised, the disk is not read: /opt/app/bin/../share/lineweave becomes
  // /opt/app/share/lineweave, then gets its '/'.
  std::string text = folder.lexically_normal().string();
  if (text.empty() || text.back() != '/') text += '/';
  return text;
}

// stat follows links, so a link to a regular file counts; a directory of that name does not.
bool readableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

} // namespace

std::vector<std::string> resourceFolders() {
  std::vector<std::string> folders = {""};
  auto add = [&folders](const std::string& folder) {
    // Compares the text alone, so a repeated folder keeps its first place, but the working
    // directory stays as "" even when its absolute path follows.
    if (std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(folder);
  };
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && program.is_absolute()) {
    add(asFolder(program.parent_path()));
    add(asFolder(program.parent_path() / ".." / "share" / "lineweave"));
  }
  // Code in a shared object (the Python module) looks beside that object as well.
  // The program's own link map has an empty name.
  Dl_info info;
  link_map* map = nullptr;
  // The address of this very function picks out the object that holds it, be it the program or a
  // library.
  if (::dladdr1(reinterpret_cast<const void*>(&resourceFolders), &info,
                reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) != 0 &&
      map && map->l_name && map->l_name[0] != '\0') {
    const fs::path object = fs::weakly_canonical(map->l_name, ec);
    if (!ec && object.is_absolute()) add(asFolder(object.parent_path()));
  }
  return folders;
}

ResourceLookup findResources(const std::vector<std::string>& files,
                             const std::vector<std::string>& folders) {
  ResourceLookup lookup;
  lookup.searched = folders;
  for (const std::string& folder : folders) {
    // With an empty file list the first folder counts as complete.
    const bool complete = std::all_of(files.begin(), files.end(), [&](const std::string& file) {
      return readableFile(folder + file);
    });
    if (complete) {
      lookup.found = true;
      lookup.folder = folder;
      return lookup;
    }
  }
  return lookup;
}

namespace {

std::string shownFolder(const std::string& folder) {
  if (!folder.empty()) return folder;
  std::error_code ec;
  return asFolder(fs::current_path(ec));
}

} // namespace

std::string searchedText(const ResourceLookup& lookup, const std::vector<std::string>& files) {
  std::string text;
  for (size_t i = 0; i < files.size(); ++i) text += (i ? ", " : "") + files[i];
  text += " in ";
  for (size_t i = 0; i < lookup.searched.size(); ++i)
    text += (i ? ", " : "") + shownFolder(lookup.searched[i]);
  return text;
}

std::string missingShadersNotice(const ResourceLookup& lookup) {
  std::string text = "No shaders found: the surface is drawn black\n"
                     "Looked for vertex.glsl, smooth.glsl and stripe.glsl in";
  for (const std::string& folder : lookup.searched) text += "\n" + shownFolder(folder) + "shaders/";
  return text;
}

} // namespace Korvo
