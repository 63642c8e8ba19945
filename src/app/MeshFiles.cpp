// Loading and storing a Mesh: the file is parsed and validated by MeshIO, then the
// smooth structure and mass matrices are built (field layer); before a write the two
// stripe coordinates are glued (stripe layer). These members sit above both layers.
#include "FileWrite.h"
#include "Mesh.h"
#include "MeshIO.h"
#include "MeshImport.h"
#include "StageTimes.h"
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace Korvo {

namespace {

// What every computation needs of a freshly built mesh.
void prepareOperators(Mesh& mesh) {
  StageScope scope(Stage::SmoothStructure);
  mesh.indexElements();
  mesh.initializeSmoothStructure();
  mesh.buildMassMatrix();
}

} // namespace

int Mesh::read(const std::string& filename) {
  inputFilename = filename;
  // A folder opens like a file here but reads as empty, so it is refused by
  // name; any other reason comes from the system.
  std::error_code ignored;
  const bool folder = std::filesystem::is_directory(inputFilename, ignored);
  std::ifstream in;
  if (!folder) in.open(inputFilename);
  if (folder || !in.is_open()) {
    const int error = folder ? EISDIR : errno;
    std::cerr << "Error reading from mesh file " << inputFilename << ": " << std::strerror(error)
              << std::endl;
    return 1;
  }
  const MeshFormat format = meshFormatOf(inputFilename);
  if (format == MeshFormat::Obj) return load(in);
  in.close();
  {
    StageScope scope(Stage::ReadBuild);
    MeshData data;
    if (importMeshData(inputFilename, format, data) || MeshIO::replaceMesh(data, *this)) return 1;
  }
  prepareOperators(*this);
  return 0;
}

int Mesh::load(std::istream& in) {
  {
    StageScope scope(Stage::ReadBuild);
    if (int result = MeshIO::read(in, *this)) return result;
  }
  prepareOperators(*this);
  return 0;
}

int Mesh::load(const MeshArrays& arrays) {
  {
    StageScope scope(Stage::ReadBuild);
    if (int result = MeshIO::read(arrays, *this)) return result;
  }
  inputFilename.clear();
  prepareOperators(*this);
  return 0;
}

bool Mesh::reload() { return read(inputFilename) != 0; }

int Mesh::write(const std::string& filename) {
  // An empty mesh (a failed first load) would replace an earlier result by
  // a file without a surface.
  const bool hasFace =
      std::any_of(faces.begin(), faces.end(), [](const Face& f) { return !f.isBoundary(); });
  if (!hasFace) {
    std::cerr << "Error writing to mesh file " << filename
              << ": the mesh has no faces, so nothing was written" << std::endl;
    return 1;
  }
  const FileWriteResult result = writeFile(filename, [&](std::ostream& out) { write(out); });
  // The coordinates are glued whether or not the file could be created.
  if (!result.opened) prepareWrite();
  if (!result.ok) {
    std::cerr << "Error writing to mesh file " << filename << ": " << result.reason << std::endl;
    return 1;
  }
  return 0;
}

void Mesh::prepareWrite() {
  if (nComputedCoordinateFunctions == 2) glueParameterization();
}

int Mesh::write(std::ostream& out) {
  prepareWrite();
  StageScope scope(Stage::Write);
  MeshIO::write(out, *this);
  return out.fail() ? 1 : 0;
}

} // namespace Korvo
