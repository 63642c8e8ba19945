// PLY, OFF and STL files through Mesh::read: the reader, the halfedge builder,
// the smooth structure and the mass matrices, loaded over an earlier mesh as a
// reload does. One harness serves the three formats because they share the
// number parsing and the file reading, and a mutation that carries one
// format's text into another's is a useful input too. The first byte picks the
// format ('p' PLY, 'o' OFF, 's' STL, any other byte by its value modulo 3),
// the rest is the file.
//
// A rejection must say why in one "Error" line of bounded length and keep the
// earlier mesh; an accepted mesh must have sound references, components and
// finite numbers. PLY input also goes through the reader's vertex property mode
// (the frequency map's): it must print nothing, refuse with one bounded line and
// no values, or give values that are numbers.
#include "FuzzMain.h"
#include "Generators.h"
#include "InputChecks.h"
#include "Mesh.h"
#include "MeshImport.h"
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

const char* suffixFor(uint8_t selector) {
  static const char* const suffixes[] = {".ply", ".off", ".stl"};
  if (selector == 'p') return suffixes[0];
  if (selector == 'o') return suffixes[1];
  if (selector == 's') return suffixes[2];
  return suffixes[selector % 3];
}

std::string checkMeshFile(const std::string& path) {
  using namespace Korvo;
  InputChecks::ConsoleCapture console;
  Mesh mesh;
  if (InputChecks::loadObjText(Generators::singleTriangle(), mesh) != 0)
    return "the earlier mesh did not load";
  console.clear();
  const int result = readMeshFile(path, mesh);
  const std::string err = console.err();
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);)
    if (line.size() > 1000) return "a message line longer than 1000 bytes";
  if (result != 0) {
    if (!InputChecks::hasLineStarting(err, "Error")) return "rejected without an Error line";
    if (mesh.vertices.size() != 3) return "a rejected file changed the earlier mesh";
    return "";
  }
  if (std::string fault = InputChecks::findBrokenReference(mesh); !fault.empty()) return fault;
  if (std::string fault = InputChecks::findComponentMismatch(mesh); !fault.empty()) return fault;
  return InputChecks::findNonFinite(mesh);
}

std::string checkVertexProperty(const std::string& content) {
  using namespace Korvo;
  InputChecks::ConsoleCapture console;
  std::vector<double> values;
  const std::string problem = readPlyVertexProperty(content, "map.ply", "frequency", values);
  if (!console.err().empty() || !console.out().empty()) return "the property mode printed";
  if (!problem.empty()) {
    if (problem.size() > 1000 || problem.find('\n') != std::string::npos)
      return "a property refusal that is not one bounded line";
    if (!values.empty()) return "a refused property kept values";
    return "";
  }
  for (double v : values)
    if (std::isnan(v) && content.find("binary") == std::string::npos)
      return "a text value read as NaN";
  return "";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const FuzzMain::ScratchFile files[] = {
      FuzzMain::ScratchFile(".ply"), FuzzMain::ScratchFile(".off"), FuzzMain::ScratchFile(".stl")};
  const char* suffix = suffixFor(data[0]);
  const FuzzMain::ScratchFile& file = files[suffix[1] == 'p' ? 0 : suffix[1] == 'o' ? 1 : 2];
  {
    std::ofstream out(file.path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  FuzzMain::failOn(checkMeshFile(file.path));
  if (suffix[1] == 'p')
    FuzzMain::failOn(
        checkVertexProperty(std::string(reinterpret_cast<const char*>(data + 1), size - 1)));
  return 0;
}
