/*
 * Picks a mesh reader from a path's extension and forwards the content to the matching parser in
 * MeshImportParts, whose result is returned unchanged; no parsing happens here.
 */
#include "MeshImport.h"
#include "MeshImportParts.h"
#include <algorithm>
#include <cctype>

namespace Korvo {

std::string lowerExtension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder: in "a.b/mesh" the dot is at 1 and the slash
  // at 3, so the result is empty.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot + 1);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // bytes above 127 become where char is signed.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

MeshFormat meshFormatOf(const std::string& path) {
  const std::string ext = lowerExtension(path);
  if (ext == "ply") return MeshFormat::Ply;
  if (ext == "off") return MeshFormat::Off;
  if (ext == "stl") return MeshFormat::Stl;
  return MeshFormat::Obj;
}

const char* meshFormatName(MeshFormat format) {
  switch (format) {
  case MeshFormat::Ply:
    return "PLY";
  case MeshFormat::Off:
    return "OFF";
  case MeshFormat::Stl:
    return "STL";
  default:
    return "OBJ";
  }
}

int importMeshText(std::string_view content, const std::string& path, MeshFormat format,
                   MeshData& data) {
  switch (format) {
  case MeshFormat::Ply:
    return MeshImportParts::readPly(content, path, data);
  case MeshFormat::Off:
    return MeshImportParts::readOff(content, path, data);
  case MeshFormat::Stl:
    return MeshImportParts::readStl(content, path, data);
  default:
    // MeshFormat::Obj lands here, so callers must route OBJ to MeshIO::read first.
    return MeshImportParts::refuse("cannot read " + path + ": OBJ files are read by MeshIO.");
  }
}

std::string readPlyVertexProperty(std::string_view content, const std::string& path,
                                  const std::string& name, std::vector<double>& values) {
  // The qualifier matters: unqualified, this call would recurse into itself.
  return MeshImportParts::readPlyVertexProperty(content, path, name, values);
}

} // namespace Korvo
