// Loading and storing a Mesh: the file is parsed and validated by MeshIO, then the
// smooth structure and mass matrices are built (field layer); before a write the two
// stripe coordinates are glued (stripe layer). These members sit above both layers.
#include "Diagnostics.h"
#include "FileRead.h"
#include "FileWrite.h"
#include "Mesh.h"
#include "MeshExport.h"
#include "MeshIO.h"
#include "MeshImport.h"
#include "StageTimes.h"
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>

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
  // A folder keeps the system's wording, as every other reason that the file cannot
  // be opened does; fifos and devices are refused before a byte is read, so a fifo
  // without a writer cannot block and /dev/zero cannot fill memory.
  std::error_code ignored;
  std::string content;
  const std::string reason = std::filesystem::is_directory(inputFilename, ignored)
                                 ? std::strerror(EISDIR)
                                 : readRegularFile(inputFilename, content);
  if (!reason.empty()) {
    reportRefusal("mesh.unreadable",
                  "Error reading from mesh file " + inputFilename + ": " + reason, "");
    return 1;
  }
  const MeshFormat format = meshFormatOf(inputFilename);
  if (format == MeshFormat::Obj) {
    std::istringstream in(std::move(content));
    return load(in);
  }
  {
    StageScope scope(Stage::ReadBuild);
    MeshData data;
    if (importMeshText(content, inputFilename, format, data) || MeshIO::replaceMesh(data, *this))
      return 1;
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
  const MeshWriteFormat format = meshWriteFormatOf(filename);
  if (!format.problem.empty()) {
    reportRefusal("mesh.write.format",
                  "Error writing to mesh file " + filename + ": " + format.problem, "");
    return 1;
  }
  // An empty mesh (a failed first load) would replace an earlier result by
  // a file without a surface.
  const bool hasFace =
      std::any_of(faces.begin(), faces.end(), [](const Face& f) { return !f.isBoundary(); });
  if (!hasFace) {
    reportRefusal("mesh.write.no-faces",
                  "Error writing to mesh file " + filename +
                      ": the mesh has no faces, so nothing was written",
                  "");
    return 1;
  }
  const FileWriteResult result =
      writeFile(filename, [&](std::ostream& out) { write(out, format.format); });
  // The coordinates are glued whether or not the file could be created.
  if (!result.opened) prepareWrite();
  if (!result.ok) {
    reportRefusal("mesh.unwritable",
                  "Error writing to mesh file " + filename + ": " + result.reason, "");
    return 1;
  }
  if (!keepsStripeCoordinates(format.format) && nComputedCoordinateFunctions > 0)
    reportWarning("mesh.write.no-coordinates",
                  messageText(filename,
                              " holds no stripe coordinates: ", meshFormatName(format.format),
                              " has no place for them (.obj and .ply keep them)"));
  return 0;
}

void Mesh::prepareWrite() {
  if (nComputedCoordinateFunctions == 2) glueParameterization();
}

int Mesh::write(std::ostream& out) { return write(out, MeshFormat::Obj); }

int Mesh::write(std::ostream& out, MeshFormat format) {
  prepareWrite();
  StageScope scope(Stage::Write);
  writeMeshFormat(out, *this, format);
  return out.fail() ? 1 : 0;
}

} // namespace Korvo
