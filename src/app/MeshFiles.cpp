// Loading and storing a Mesh: the file is parsed and validated by MeshIO, then the
// smooth structure and mass matrices are built (field layer); before a write the two
// stripe coordinates are glued (stripe layer). These members sit above both layers.
#include "Mesh.h"
#include "MeshIO.h"
#include "StageTimes.h"
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <unistd.h>

namespace Korvo {

int Mesh::read(const std::string& filename) {
  inputFilename = filename;
  std::ifstream in(inputFilename);
  // A folder opens like a file here but reads as empty.
  std::error_code ignored;
  if (!in.is_open() || std::filesystem::is_directory(inputFilename, ignored)) {
    std::cerr << "Error reading from mesh file " << inputFilename << std::endl;
    return 1;
  }
  return load(in);
}

namespace {

// What every load does after a successful build.
void prepareOperators(Mesh& mesh) {
  StageScope scope(Stage::SmoothStructure);
  mesh.indexElements();
  mesh.initializeSmoothStructure();
  mesh.buildMassMatrix();
}

} // namespace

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
  // Written beside the target and renamed over it when complete, so an
  // interrupted or failed write never leaves a truncated file behind.
  std::string partial = filename + ".part" + std::to_string(getpid());
  std::ofstream out(partial);

  bool ok = out.is_open();
  if (!ok) prepareWrite();
  if (ok) {
    write(out);
    out.close();
    ok = !out.fail() && std::rename(partial.c_str(), filename.c_str()) == 0;
    if (!ok) std::remove(partial.c_str());
  }
  if (!ok) {
    std::cerr << "Error writing to mesh file " << filename << std::endl;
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
