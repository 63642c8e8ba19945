#include "MeshImport.h"
#include <algorithm>
#include <assimp/BaseImporter.h>
#include <assimp/DefaultLogger.hpp>
#include <assimp/Importer.hpp>
#include <assimp/LogStream.hpp>
#include <assimp/scene.h>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace Korvo {

namespace {

std::string lowerExtension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

// What the formats call a face and a vertex, for messages.
struct Terms {
  const char* face;
  const char* vertex;
};

Terms termsOf(MeshFormat format) {
  switch (format) {
  case MeshFormat::Ply:
    return {"element face", "element vertex"};
  case MeshFormat::Stl:
    return {"facet", "facet corner"};
  default:
    return {"face", "vertex"};
  }
}

// The library reports some damage (an OFF face index out of range, which it
// then clamps; a count in a header that the data does not match) only through
// its log, and goes on. Errors logged during one import are collected here.
class ErrorLog : public Assimp::LogStream {
public:
  explicit ErrorLog(std::string& first) : first(first) {}
  void write(const char* message) override {
    if (!first.empty()) return;
    std::string text = message;
    // Lines look like "Error, T0: OFF: Vertex index is out of range\n".
    const size_t colon = text.find(": ");
    if (colon != std::string::npos) text = text.substr(colon + 2);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    first = text;
  }

private:
  std::string& first;
};

// The library's logger is one per process: imports take turns.
std::mutex importMutex;

class LogCapture {
public:
  explicit LogCapture(std::string& first) {
    Assimp::DefaultLogger::create("", Assimp::Logger::NORMAL, 0);
    Assimp::DefaultLogger::get()->attachStream(new ErrorLog(first), Assimp::Logger::Err);
  }
  ~LogCapture() { Assimp::DefaultLogger::kill(); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
};

int refuse(const std::string& message) {
  std::cerr << "Error: " << message << std::endl;
  return 1;
}

// A position with -0 and +0 made equal, as a welding key.
struct PositionKey {
  float x, y, z;
  bool operator==(const PositionKey& o) const { return x == o.x && y == o.y && z == o.z; }
};

struct PositionHash {
  size_t operator()(const PositionKey& k) const {
    uint32_t bits[3];
    const float values[3] = {k.x + 0.f, k.y + 0.f, k.z + 0.f};
    std::memcpy(bits, values, sizeof bits);
    return (static_cast<size_t>(bits[0]) * 73856093u) ^ (static_cast<size_t>(bits[1]) * 19349663u) ^
           (static_cast<size_t>(bits[2]) * 83492791u);
  }
};

bool finite(const aiVector3D& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// The scene's meshes as one soup: vertices of later meshes follow those of
// earlier ones, faces likewise; STL corners welded.
int collect(const aiScene& scene, MeshFormat format, MeshData& data) {
  const Terms terms = termsOf(format);
  const bool weld = format == MeshFormat::Stl;
  std::unordered_map<PositionKey, int, PositionHash> welded;
  long long faceNumber = 0;
  std::vector<Index> corners;
  std::vector<int> sorted;

  for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
    const aiMesh& mesh = *scene.mMeshes[m];
    const int offset = static_cast<int>(data.positions.size());
    std::vector<int> vertexOf(mesh.mNumVertices);
    for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
      const aiVector3D& p = mesh.mVertices[v];
      if (!finite(p)) {
        // An STL corner belongs to facet v / 3 of this mesh.
        if (weld)
          return refuse(std::string(terms.face) + " " + std::to_string(faceNumber + v / 3) +
                        " has a corner whose coordinate is not finite.");
        return refuse(std::string(terms.vertex) + " " + std::to_string(offset + v) +
                      " has a coordinate that is not finite.");
      }
      if (weld) {
        auto [it, added] =
            welded.try_emplace(PositionKey{p.x, p.y, p.z}, static_cast<int>(data.positions.size()));
        if (added) data.positions.push_back(Vector(p.x, p.y, p.z));
        vertexOf[v] = it->second;
      } else {
        data.positions.push_back(Vector(p.x, p.y, p.z));
        vertexOf[v] = offset + static_cast<int>(v);
      }
    }

    for (unsigned f = 0; f < mesh.mNumFaces; ++f, ++faceNumber) {
      const aiFace& face = mesh.mFaces[f];
      const std::string name = std::string(terms.face) + " " + std::to_string(faceNumber);
      if (face.mNumIndices < 3) return refuse(name + " has fewer than three vertices.");
      corners.clear();
      sorted.clear();
      for (unsigned k = 0; k < face.mNumIndices; ++k) {
        const unsigned index = face.mIndices[k];
        if (index >= mesh.mNumVertices) {
          // The formats count vertices from 0; a negative index in the file
          // arrives as a large unsigned one.
          const long long shown = index > static_cast<unsigned>(INT_MAX)
                                      ? static_cast<long long>(static_cast<int>(index))
                                      : static_cast<long long>(index);
          return refuse(name + " refers to vertex " + std::to_string(shown) +
                        ", but the file defines " + std::to_string(mesh.mNumVertices) + ".");
        }
        corners.push_back(Index(vertexOf[index], -2, -2));
        sorted.push_back(vertexOf[index]);
      }
      std::sort(sorted.begin(), sorted.end());
      if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
        if (weld) return refuse(name + " has two corners at the same position.");
        return refuse(name + " uses vertex " +
                      std::to_string(*std::adjacent_find(sorted.begin(), sorted.end()) - offset) +
                      " more than once.");
      }
      if (corners.size() == 3) {
        data.indices.push_back(corners);
        continue;
      }
      ++data.splitPolygons;
      for (size_t k = 1; k + 1 < corners.size(); ++k)
        data.indices.push_back({corners[0], corners[k], corners[k + 1]});
    }
  }
  data.warnSplitPolygons();
  return 0;
}

} // namespace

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

int importMeshData(const std::string& path, MeshFormat format, MeshData& data) {
  static const char* const extensions[] = {"obj", "ply", "off", "stl"};
  const char* extension = extensions[static_cast<int>(format)];
  const std::string cannot =
      std::string("cannot read ") + meshFormatName(format) + " file " + path + ": ";

  std::lock_guard<std::mutex> lock(importMutex);
  std::string loggedError;
  LogCapture capture(loggedError);
  Assimp::Importer importer;
  // Only the importer of the named format may read the file: the library
  // would otherwise guess another one from the content. Unregistered
  // importers are not deleted by the library.
  const size_t keep = importer.GetImporterIndex(extension);
  std::vector<std::unique_ptr<Assimp::BaseImporter>> dropped;
  for (size_t k = 0; k < importer.GetImporterCount(); ++k)
    if (k != keep) dropped.emplace_back(importer.GetImporter(k));
  for (const auto& other : dropped) importer.UnregisterLoader(other.get());

  const aiScene* scene = importer.ReadFile(path, 0);
  if (!scene) return refuse(cannot + importer.GetErrorString());
  if (!loggedError.empty()) return refuse(cannot + loggedError);
  return collect(*scene, format, data);
}

} // namespace Korvo
