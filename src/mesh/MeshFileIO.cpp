// Mesh files by name: the reader the extension chooses, and the safe write of a file.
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
#include <sstream>

namespace Korvo {

int readMeshFile(const std::string& filename, Mesh& mesh) {
  // A folder keeps the system's wording, as every other reason that the file cannot
  // be opened does; fifos and devices are refused before a byte is read, so a fifo
  // without a writer cannot block and /dev/zero cannot fill memory.
  std::error_code ignored;
  std::string content;
  const std::string reason = std::filesystem::is_directory(filename, ignored)
                                 ? std::strerror(EISDIR)
                                 : readRegularFile(filename, content);
  if (!reason.empty()) {
    reportRefusal("mesh.unreadable", "Error reading from mesh file " + filename + ": " + reason,
                  "");
    return 1;
  }
  StageScope scope(Stage::ReadBuild);
  const MeshFormat format = meshFormatOf(filename);
  if (format == MeshFormat::Obj) {
    std::istringstream in(std::move(content));
    return MeshIO::read(in, mesh);
  }
  MeshData data;
  if (importMeshText(content, filename, format, data) || MeshIO::replaceMesh(data, mesh)) return 1;
  return 0;
}

int writeMeshFile(const std::string& filename, const Mesh& mesh,
                  const std::vector<Complex>& texcoords, bool hasStripes) {
  const MeshWriteFormat format = meshWriteFormatOf(filename);
  if (!format.problem.empty()) {
    reportRefusal("mesh.write.format",
                  "Error writing to mesh file " + filename + ": " + format.problem, "");
    return 1;
  }
  // An empty mesh (a failed first load) would replace an earlier result by
  // a file without a surface.
  const bool hasFace = std::any_of(mesh.faces.begin(), mesh.faces.end(),
                                   [](const Face& f) { return !f.isBoundary(); });
  if (!hasFace) {
    reportRefusal("mesh.write.no-faces",
                  "Error writing to mesh file " + filename +
                      ": the mesh has no faces, so nothing was written",
                  "");
    return 1;
  }
  const FileWriteResult result = writeFile(filename, [&](std::ostream& out) {
    StageScope scope(Stage::Write);
    writeMeshFormat(out, mesh, format.format, texcoords);
  });
  if (!result.ok) {
    reportRefusal("mesh.unwritable",
                  "Error writing to mesh file " + filename + ": " + result.reason, "");
    return 1;
  }
  if (!keepsStripeCoordinates(format.format) && hasStripes)
    reportWarning("mesh.write.no-coordinates",
                  messageText(filename,
                              " holds no stripe coordinates: ", meshFormatName(format.format),
                              " has no place for them (.obj and .ply keep them)"));
  return 0;
}

} // namespace Korvo
