#include "Session.h"
#include "Progress.h"
#include "Refinement.h"
#include "VectorDrawing.h"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>

namespace Korvo {

const Complex Session::fieldStep(0.9951847266721969, 0.0980171403295606);
const Complex Session::animationStep(0.9999976201773518, 0.0021816598343367697);

namespace {

void multiplyField(Mesh& mesh, const Complex& z) {
  for (Vertex& v : mesh.vertices) v.directionField *= z;
}

} // namespace

int Session::open(const std::string& path) {
  const int result = mesh.read(path);
  isSolved = false;
  pendingStripes = false;
  return result;
}

int Session::open(const MeshArrays& arrays) {
  const int result = mesh.load(arrays);
  isSolved = false;
  pendingStripes = false;
  return result;
}

int Session::reload() {
  const bool failed = mesh.reload();
  isSolved = false;
  pendingStripes = false;
  return failed ? 1 : 0;
}

void Session::computeStripes() {
  pendingStripes = true;
  if (!deferring) finishStripes();
}

void Session::finishStripes() {
  if (!pendingStripes) return;
  progressStage("Stripe pattern");
  mesh.parameterize();
  pendingStripes = false;
}

const char* Session::fieldName(Field field) {
  switch (field) {
  case Field::Smoothest:
    return "smoothest field";
  case Field::Curvature:
    return "curvature-aligned field";
  case Field::Trivial:
    return "edited field";
  case Field::None:
    break;
  }
  return "no field";
}

void Session::processSmoothest() {
  if (refining) return refineFrom(Field::Smoothest);
  computeSmoothestField();
  updateStripes();
}

void Session::processCurvature() {
  if (refining) return refineFrom(Field::Curvature);
  computeCurvatureField();
  updateStripes();
}

void Session::refineFrom(Field kind) {
  // refine() computes this field kind first.
  finishStripes();
  currentField = kind;
  isSolved = false;
  refine();
}

namespace {

size_t realFaceCount(const Mesh& mesh) {
  size_t n = 0;
  for (const Face& f : mesh.faces) n += !f.isBoundary();
  return n;
}

// Loads a refined soup as a file would be loaded (Mesh::load(const MeshArrays&)); the
// settings stay, and so does the name of the file read.
int loadRefined(Mesh& mesh, const MeshData& soup) {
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
  const std::string name = mesh.inputFilename;
  const int result = mesh.load(arrays);
  mesh.inputFilename = name;
  return result;
}

} // namespace

Session::RefineReport Session::refine() {
  const auto start = std::chrono::steady_clock::now();
  finishStripes();
  const bool curvature = currentField == Field::Curvature;
  auto compute = [&] {
    if (curvature)
      computeCurvatureField();
    else
      computeSmoothestField();
    updateStripes();
    finishStripes();
  };

  refinement = RefineReport();
  refinement.facesBefore = realFaceCount(mesh);
  // Twenty plain inverse-iteration steps put the split around zeros that the converged
  // vectors do not have, and leave pools on a partly refined mesh: unless a tolerance was
  // chosen, every round is solved to convergence, and the setting is restored afterwards
  // (also when a round is cancelled).
  struct Converging {
    Mesh& mesh;
    InverseIteration chosen;
    explicit Converging(Mesh& m) : mesh(m), chosen(m.eigenIteration) {
      if (!(chosen.tolerance > 0.))
        mesh.eigenIteration = InverseIteration::converged(InverseIteration::kDefaultTolerance);
    }
    ~Converging() { mesh.eigenIteration = chosen; }
  } converging(mesh);
  refinement.converged = !(converging.chosen.tolerance > 0.);
  const size_t budget =
      refineBudget > 0 ? refineBudget : kDefaultBudgetFactor * refinement.facesBefore;
  // The first round's split follows the converged zeros too.
  if (!isSolved || currentField == Field::Trivial || currentField == Field::None ||
      refinement.converged)
    compute();
  for (;;) {
    progressStage("Refinement");
    const std::vector<char> marked = underResolvedFaces(mesh);
    const size_t count = static_cast<size_t>(std::count(marked.begin(), marked.end(), 1));
    refinement.underResolved = count;
    // Zeros move a little with every refined solution, so a thin rim of the refined
    // neighbourhoods is always left to split; past that, a round costs a whole solve for
    // no visible change.
    if (count <= kResolvedShare * double(realFaceCount(mesh))) {
      refinement.resolved = true;
      break;
    }
    if (refinement.rounds == kMaxRefineRounds) break;
    const RefinementPlan plan = planRefinement(mesh, marked);
    if (plan.faces > budget) {
      refinement.budgetReached = true;
      break;
    }
    if (loadRefined(mesh, plan.soup) != 0) break; // the builder said why; the mesh stays
    refinement.rounds++;
    isSolved = false;
    compute();
    if (solveFailed()) break;
  }
  refinement.facesAfter = realFaceCount(mesh);
  refinement.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return refinement;
}

std::string Session::refinementSummary() const {
  if (refinement.facesBefore == 0) return "";
  auto grouped = [](size_t n) {
    std::string digits = std::to_string(n), text;
    for (size_t i = 0; i < digits.size(); i++) {
      if (i > 0 && (digits.size() - i) % 3 == 0) text += ' ';
      text += digits[i];
    }
    return text;
  };
  std::string text = "refined " + grouped(refinement.facesBefore) + " -> " +
                     grouped(refinement.facesAfter) + " faces in " +
                     std::to_string(refinement.rounds) +
                     (refinement.rounds == 1 ? " round, " : " rounds, ");
  if (refinement.resolved)
    text += refinement.rounds > 0 ? "resolved" : "already resolved";
  else if (refinement.budgetReached)
    text += "stopped at the face budget";
  else
    text += "not resolved after " + std::to_string(refinement.rounds) + " rounds";
  if (refinement.converged) text += ", converged";
  return text;
}

void Session::computeSmoothestField() {
  startComputation();
  progressStage("Smoothest field");
  mesh.computeSmoothestSection();
  currentField = Field::Smoothest;
  isSolved = false;
}

void Session::computeCurvatureField() {
  startComputation();
  progressStage("Curvature-aligned field");
  mesh.computeCurvatureAlignedSection();
  currentField = Field::Curvature;
  isSolved = false;
}

int Session::prescribeSingularities(const std::vector<std::pair<int, double>>& singularities) {
  const double n = mesh.fieldDegree;
  for (const auto& [face, index] : singularities) {
    if (face < 0 || face >= static_cast<int>(mesh.faces.size()) || mesh.faces[face].isBoundary()) {
      std::cerr << "Error: " << face << " is not a face of the mesh." << std::endl;
      return 1;
    }
    if (!std::isfinite(index) || std::nearbyint(index * n) != index * n) {
      std::cerr << "Error: the index " << index << " of face " << face << " is not a multiple of 1/"
                << n << "." << std::endl;
      return 1;
    }
  }
  startComputation();
  for (Face& f : mesh.faces) f.singularityIndex = 0.;
  for (const auto& [face, index] : singularities) mesh.faces[face].singularityIndex = index;
  mesh.computeTrivialSection();
  mesh.extractSingularities();
  currentField = Field::Trivial;
  isSolved = false;
  return 0;
}

void Session::updateStripes(double angle) {
  if (angle == 0.) {
    computeStripes();
  } else {
    const std::vector<Complex> field = [&] {
      std::vector<Complex> values;
      values.reserve(mesh.vertices.size());
      for (const Vertex& v : mesh.vertices) values.push_back(v.directionField);
      return values;
    }();
    const double turn = mesh.fieldDegree * angle;
    multiplyField(mesh, Complex(std::cos(turn), std::sin(turn)));
    computeStripes();
    finishStripes(); // the pass needs the turned field, restored next
    for (size_t i = 0; i < field.size(); ++i) mesh.vertices[i].directionField = field[i];
  }
  isSolved = true;
}

std::vector<std::pair<int, double>> Session::singularities() const {
  const double n = mesh.fieldDegree;
  std::vector<std::pair<int, double>> result;
  for (const Face& f : mesh.faces) {
    if (f.isBoundary()) continue;
    const double k = f.fieldIndex(n);
    if (k != 0.) result.emplace_back(static_cast<int>(&f - mesh.faces.data()), k / n);
  }
  return result;
}

std::vector<Complex> Session::writtenCoordinates() {
  finishStripes();
  // Gluing works on the halfedges' coordinates in place: it runs on them as a write would
  // and the computed ones are put back, so a later write glues the same values again.
  std::vector<Complex> computed;
  computed.reserve(mesh.halfedges.size());
  for (const HalfEdge& h : mesh.halfedges) computed.push_back(h.texcoord);
  mesh.prepareWrite();

  std::vector<Complex> result;
  result.reserve(3 * mesh.faces.size());
  for (const Face& f : mesh.faces) {
    if (f.isBoundary()) continue;
    HalfEdgeCIter h = f.he->next;
    for (int k = 0; k < 3; ++k, h = h->next) result.push_back(h->texcoord);
  }
  for (size_t i = 0; i < computed.size(); ++i) mesh.halfedges[i].texcoord = computed[i];
  return result;
}

bool Session::convertToTrivialField() {
  if (editing()) return false;
  startComputation();
  progressStage("Edit field");
  // The current field's singularities become the prescribed ones.
  mesh.extractSingularities();
  mesh.computeTrivialSection();
  mesh.alignTrivialSection();
  mesh.extractSingularities();
  computeStripes();
  currentField = Field::Trivial;
  pickCount = 0;
  return true;
}

SingularityEdit Session::pick(int faceIndex) {
  const int previous = lastPick;
  lastPick = faceIndex >= 0 && faceIndex < static_cast<int>(mesh.faces.size()) ? faceIndex : -1;
  pickCount++;
  if (pickCount % 2 != 0 || !editing()) return SingularityEdit::None;
  const SingularityEdit edit = editSingularityPair(mesh.faces, previous, lastPick);
  if (edit == SingularityEdit::None) return edit;
  startComputation();
  progressStage("Edit field");
  mesh.computeTrivialSection();
  mesh.extractSingularities();
  computeStripes();
  isSolved = true; // also after a reload: the edited field and its stripes are computed
  return edit;
}

void Session::scaleFrequency(bool up) {
  startComputation();
  if (up)
    mesh.stripeFrequency *= 1.1;
  else
    mesh.stripeFrequency /= 1.1;
  computeStripes();
}

void Session::turnField(bool left) {
  startComputation();
  multiplyField(mesh, left ? fieldStep : fieldStep.bar());
  computeStripes();
}

void Session::animationFrame() {
  finishStripes();
  startComputation();
  multiplyField(mesh, animationStep);
  progressStage("Animation frame");
  // The chosen iteration comes back even when the frame is cancelled.
  struct FixedSteps {
    Mesh& mesh;
    InverseIteration chosen;
    explicit FixedSteps(Mesh& m) : mesh(m), chosen(m.eigenIteration) {
      mesh.eigenIteration = InverseIteration();
    }
    ~FixedSteps() { mesh.eigenIteration = chosen; }
  } fixed(mesh);
  mesh.stripeIteration = IterationReport();
  mesh.computeParameterization(0);
}

bool Session::setConvergence(double tolerance) {
  if (!(tolerance == 0. || (tolerance > 0. && tolerance < 1.))) return false;
  mesh.eigenIteration =
      tolerance > 0. ? InverseIteration::converged(tolerance) : InverseIteration();
  return true;
}

std::string Session::iterationSummary() const {
  if (!(mesh.eigenIteration.tolerance > 0.)) return "";
  auto describe = [](const char* what, const IterationReport& r) {
    char text[128];
    std::snprintf(text, sizeof text, "%s %s %d step%s (residual %.2g)", what,
                  r.converged ? "converged in" : "not converged after", r.steps,
                  r.steps == 1 ? "" : "s", r.residual);
    return std::string(text);
  };
  std::string text;
  if (mesh.fieldIteration.steps > 0) text = describe("field", mesh.fieldIteration);
  if (mesh.stripeIteration.steps > 0)
    text += (text.empty() ? "" : ", ") + describe("stripes", mesh.stripeIteration);
  return text;
}

void Session::setCoordinates(unsigned count) {
  finishStripes(); // a pending pass computes the count it was asked with
  mesh.nCoordinateFunctions = count == 2 ? 2 : 1;
}

double Session::boundingBoxDiagonal() const {
  if (mesh.vertices.empty()) return 0.;
  Vector lo = mesh.vertices.front().position, hi = lo;
  for (const Vertex& v : mesh.vertices) {
    const Vector& p = v.position;
    lo = Vector(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
    hi = Vector(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
  }
  return (hi - lo).norm();
}

bool Session::setStripesAcrossDiagonal(double periods) {
  const double d = boundingBoxDiagonal();
  if (!(periods > 0.) || !std::isfinite(periods) || !(d > 0.) || !std::isfinite(d)) return false;
  const double frequency = 6.283185307179586 * periods / d;
  if (!std::isfinite(frequency)) return false;
  finishStripes(); // a pending pass computes the frequency it was asked with
  mesh.stripeFrequency = frequency;
  return true;
}

int Session::pickedFace() const {
  return lastPick < static_cast<int>(mesh.faces.size()) ? lastPick : -1;
}

int Session::write(const std::string& path) {
  finishStripes();
  return mesh.write(path);
}

int Session::write(std::ostream& out) {
  finishStripes();
  return mesh.write(out);
}

int Session::writeCurves(const std::string& path, const StripeCurveOptions& options) const {
  if (mesh.nComputedCoordinateFunctions == 0)
    std::cerr << "Warning: no stripes computed yet; " << path << " holds no curves" << std::endl;
  return Korvo::writeCurves(path, extractStripeCurves(mesh, options));
}

int Session::writeDrawing(const std::string& path, const ViewerState& view,
                          const StripeCurveOptions& options, double lineWidth) const {
  const ViewProjection projection(view, mesh); // the view of a window showing this mesh
  return writeSvg(path, drawView(mesh, extractStripeCurves(mesh, options), projection), lineWidth);
}

} // namespace Korvo
