// The stroke file reader of --align and the snapping after it: whatever the file holds,
// it is refused with a file-and-line reason or gives strokes of at least two finite
// points, and the snapped constraints name real faces with unit directions in them.
#include "Alignment.h"
#include "FuzzMain.h"
#include "Generators.h"
#include "MeshIO.h"
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

namespace {

const Korvo::Mesh& target() {
  static Korvo::Mesh mesh = [] {
    Korvo::Mesh m;
    std::istringstream in(Korvo::Generators::flatGrid(4));
    Korvo::MeshIO::read(in, m);
    m.indexElements();
    return m;
  }();
  return mesh;
}

std::string strokeFault(const std::string& bytes) {
  std::vector<Korvo::Stroke> strokes;
  const std::string problem = Korvo::parseStrokes(bytes, "s.obj", strokes);
  if (!problem.empty()) {
    if (problem.rfind("s.obj:", 0) != 0) return "a refusal without the file name: " + problem;
    return strokes.empty() ? "" : "strokes left after a refusal";
  }
  if (strokes.empty()) return "no strokes and no refusal";
  for (const Korvo::Stroke& s : strokes) {
    if (s.points.size() < 2) return "a stroke of fewer than two points";
    if (s.pointLines.size() != s.points.size()) return "a line number missing";
    for (const Korvo::Vector& p : s.points)
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
        return "a point that is not finite";
  }
  std::vector<Korvo::AlignmentConstraint> out;
  const Korvo::Mesh& mesh = target();
  if (!Korvo::strokeConstraints(mesh, strokes, "s.obj", out).empty()) return "";
  for (const Korvo::AlignmentConstraint& c : out) {
    if (c.face < 0 || c.face >= int(mesh.faces.size()) || mesh.faces[c.face].isBoundary())
      return "a constraint on no real face";
    if (!(std::abs(c.direction.norm() - 1.) < 1e-9) || std::abs(c.direction.z) > 1e-9)
      return "a direction that is not a unit vector in the face";
  }
  return "";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  FuzzMain::failOn(strokeFault(bytes));
  return 0;
}
