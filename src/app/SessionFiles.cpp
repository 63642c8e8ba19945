// The session's files: reading a mesh (the mesh layer's readers, then the field
// operators of the new surface) and writing the mesh, its curves and its drawing from
// what the session holds, which no write changes.
#include "Diagnostics.h"
#include "MeshExport.h"
#include "MeshIO.h"
#include "MeshImport.h"
#include "Session.h"
#include "StageTimes.h"
#include "VectorDrawing.h"
#include <algorithm>
#include <cstdint>
#include <ostream>

namespace Korvo {

namespace {

bool hasRealFace(const Mesh& mesh) {
  return std::any_of(mesh.faces.begin(), mesh.faces.end(),
                     [](const Face& f) { return !f.isBoundary(); });
}

} // namespace

int Session::open(const std::string& path) { return readInto(path); }

int Session::open(const MeshArrays& arrays) {
  Mesh built;
  int result = 0;
  {
    StageScope scope(Stage::ReadBuild);
    result = MeshIO::read(arrays, built);
  }
  if (result == 0) {
    freshMesh(&built);
    inputPath.clear();
  }
  loaded(result == 0);
  return result;
}

int Session::reload() { return readInto(inputPath); }

int Session::readInto(const std::string& path) {
  // The name is kept even when the read fails: `r` then tries that file again.
  inputPath = path;
  Mesh read;
  const int result = readMeshFile(path, read);
  if (result == 0) freshMesh(&read);
  loaded(result == 0);
  return result;
}

void Session::rebuild() {
  mesh.indexElements();
  freshMesh(nullptr);
  loaded(true);
}

void Session::loaded(bool fresh) {
  isSolved = false;
  pendingStripes = false;
  pendingFrame = false;
  stripeResult.preview.clear(); // the factor belongs to the mesh before
  if (!fresh) return;
  settings.vertexFrequency.clear(); // one value per vertex of the mesh before
  // A fresh mesh has no field and no singularities: edit mode on it would pair picks
  // into indices that cannot add up to its Euler characteristic. A failed load keeps
  // the previous mesh with its field, so its edit mode stays consistent.
  currentField = Field::None;
  snapStrokesToMesh();
}

void Session::freshMesh(Mesh* built) {
  // Everything is built before anything is replaced: out of memory on the way, the
  // session stays as it was (a mesh read afresh is not yet the session's).
  const Mesh& surface = built ? *built : mesh;
  FieldOperators operators;
  {
    StageScope scope(Stage::SmoothStructure);
    operators = buildFieldOperators(surface);
  }
  LineField field = zeroField(surface, currentLineField.degree);
  StripeCoordinates stripes = emptyStripes(surface);
  if (built) mesh = std::move(*built); // the lists' storage moves, references stay valid
  fieldOperators = std::move(operators);
  operatorsReleased = false;
  currentLineField = std::move(field);
  stripeResult = std::move(stripes);
}

int Session::loadRefined(const MeshData& soup) {
  std::vector<double> positions;
  positions.reserve(3 * soup.positions.size());
  for (const Vector& p : soup.positions) positions.insert(positions.end(), {p.x, p.y, p.z});
  std::vector<std::int64_t> triangles;
  triangles.reserve(3 * soup.indices.size());
  for (const std::vector<Index>& face : soup.indices)
    for (const Index& corner : face) triangles.push_back(corner.position);
  MeshArrays arrays;
  arrays.positions = positions.data();
  arrays.nVertices = soup.positions.size();
  arrays.triangles = triangles.data();
  arrays.nTriangles = soup.indices.size();
  {
    StageScope scope(Stage::ReadBuild);
    if (int result = MeshIO::read(arrays, mesh)) return result;
  }
  freshMesh(nullptr);
  return 0;
}

void Session::releaseFieldOperators() {
  Korvo::releaseFieldOperators(fieldOperators);
  symbolicCache.clear();
  operatorsReleased = true;
}

void Session::prepareFieldOperators() {
  if (!operatorsReleased) return;
  StageScope scope(Stage::SmoothStructure);
  buildMassMatrix(mesh, fieldOperators);
  operatorsReleased = false;
}

int Session::write(const std::string& path) {
  finishStripes();
  // A write that is refused before anything happens (the extension of another format, a
  // mesh without a face) needs no coordinates: writeMeshFile says why.
  const bool refused = !meshWriteFormatOf(path).problem.empty() || !hasRealFace(mesh);
  return writeMeshFile(path, mesh,
                       refused
                           ? std::vector<Complex>()
                           : writtenTexcoords(mesh, fieldOperators, currentLineField, stripeResult),
                       stripeResult.computed > 0);
}

int Session::write(std::ostream& out) {
  finishStripes();
  const std::vector<Complex> texcoords =
      writtenTexcoords(mesh, fieldOperators, currentLineField, stripeResult);
  StageScope scope(Stage::Write);
  writeMeshFormat(out, mesh, MeshFormat::Obj, texcoords);
  return out.fail() ? 1 : 0;
}

std::vector<Complex> Session::writtenCoordinates() {
  finishStripes();
  const std::vector<Complex> texcoords =
      writtenTexcoords(mesh, fieldOperators, currentLineField, stripeResult);
  std::vector<Complex> result;
  result.reserve(3 * mesh.faces.size());
  for (const Face& f : mesh.faces) {
    if (f.isBoundary()) continue;
    HalfEdgeCIter h = f.he->next;
    for (int k = 0; k < 3; ++k, h = h->next) result.push_back(texcoords[size_t(h->index)]);
  }
  return result;
}

const char* Session::unwritableReason() const {
  if (!hasRealFace(mesh)) return "the mesh has no faces";
  if (!isSolved || stripesPending()) return "no stripes have been computed";
  return nullptr;
}

bool Session::refuseWrite(const char* kind, const std::string& path) const {
  const char* reason = unwritableReason();
  if (!reason) return false;
  // An earlier file of the same name is worth more than one without a pattern.
  reportRefusal(std::string("write.") + kind + ".nothing-to-write",
                messageText("Error writing to ", kind, " file ", path, ": ", reason,
                            ", so nothing was written"),
                "");
  return true;
}

int Session::writeCurves(const std::string& path, const StripeCurveOptions& options) const {
  if (refuseWrite("curve", path)) return 1;
  return Korvo::writeCurves(path, stripeCurves(options));
}

std::vector<StripeCurve> Session::stripeCurves(const StripeCurveOptions& options) const {
  if (unwritableReason()) return {};
  return extractStripeCurves(pattern(), options);
}

int Session::writeDrawing(const std::string& path, const ViewerState& view,
                          const StripeCurveOptions& options, double lineWidth,
                          const DrawingPage& page) const {
  if (refuseWrite("drawing", path)) return 1;
  const ViewProjection projection(view, mesh); // the view of a window showing this mesh
  DrawingOptions drawing;
  drawing.page = page;
  drawing.coordinates = stripeResult.computed;
  return writeSvg(path,
                  drawView(mesh, extractStripeCurves(pattern(), options), projection, drawing),
                  lineWidth);
}

} // namespace Korvo
