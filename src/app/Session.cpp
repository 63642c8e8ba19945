#include "Session.h"
#include "Diagnostics.h"
#include "Progress.h"
#include "Refinement.h"
#include "VectorDrawing.h"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>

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
  loaded(result == 0);
  return result;
}

int Session::open(const MeshArrays& arrays) {
  const int result = mesh.load(arrays);
  loaded(result == 0);
  return result;
}

int Session::reload() {
  const bool failed = mesh.reload();
  loaded(!failed);
  return failed ? 1 : 0;
}

void Session::loaded(bool fresh) {
  isSolved = false;
  pendingStripes = false;
  pendingFrame = false;
  mesh.clearPreviewState();                // the factor belongs to the mesh before
  if (fresh) mesh.vertexFrequency.clear(); // one value per vertex of the mesh before
  // A fresh mesh has no field and no singularities: edit mode on it would pair picks
  // into indices that cannot add up to its Euler characteristic. A failed load keeps
  // the previous mesh with its field, so its edit mode stays consistent.
  if (fresh) currentField = Field::None;
  if (fresh) snapStrokesToMesh();
}

void Session::snapStrokesToMesh() {
  strokeConstraintList.clear();
  if (alignStrokes.empty()) return;
  if (strokeConstraints(mesh, alignStrokes, "stroke", strokeConstraintList).empty()) return;
  // Some stroke does not lie on this mesh: each is snapped on its own to find which.
  std::vector<Stroke> kept;
  for (const Stroke& s : alignStrokes) {
    std::vector<AlignmentConstraint> one;
    if (!strokeConstraints(mesh, {s}, "stroke", one).empty()) continue;
    kept.push_back(s);
    strokeConstraintList.insert(strokeConstraintList.end(), one.begin(), one.end());
  }
  const size_t dropped = alignStrokes.size() - kept.size();
  reportWarning("align.strokes-dropped",
                messageText(dropped, dropped == 1 ? " stroke does" : " strokes do",
                            " not lie on the surface of the mesh read and ",
                            dropped == 1 ? "was" : "were", " dropped"));
  alignStrokes = std::move(kept);
}

std::vector<AlignmentConstraint> Session::alignmentConstraints() const {
  std::vector<AlignmentConstraint> all = strokeConstraintList;
  if (featureAngle >= 0.) {
    const std::vector<AlignmentConstraint> sharp = featureConstraints(mesh, featureAngle);
    all.insert(all.end(), sharp.begin(), sharp.end());
  }
  return all;
}

int Session::setAlignmentWeight(double weight) {
  const std::string problem = alignmentWeightProblem(weight);
  if (!problem.empty()) {
    reportRefusal("align.weight", problem + ".");
    return 1;
  }
  alignWeight = weight;
  return 0;
}

int Session::setFeatureAlignment(double angleDegrees) {
  if (angleDegrees < 0.) {
    featureAngle = -1.;
    return 0;
  }
  const std::string problem = featureAngleProblem(angleDegrees);
  if (!problem.empty()) {
    reportRefusal("align.feature-angle", problem + ".");
    return 1;
  }
  featureAngle = angleDegrees;
  return 0;
}

std::string Session::addStrokes(const std::vector<Stroke>& strokes, const std::string& source) {
  if (refining)
    return "strokes cannot be used with --refine: they name the faces of the mesh as read";
  std::vector<AlignmentConstraint> added;
  std::string problem = strokeConstraints(mesh, strokes, source, added);
  if (!problem.empty()) return problem;
  alignStrokes.insert(alignStrokes.end(), strokes.begin(), strokes.end());
  strokeConstraintList.insert(strokeConstraintList.end(), added.begin(), added.end());
  return "";
}

std::string Session::paintStrokes(const std::vector<Stroke>& strokes) {
  std::string problem = addStrokes(strokes, "painted stroke");
  if (problem.empty()) processSmoothest();
  return problem;
}

size_t Session::clearStrokes() {
  const size_t count = alignStrokes.size();
  alignStrokes.clear();
  strokeConstraintList.clear();
  if (count > 0 && currentField == Field::Aligned) processSmoothest();
  return count;
}

int Session::writeStrokes(const std::string& path) const {
  if (alignStrokes.empty()) {
    reportRefusal("write.strokes.nothing-to-write",
                  "Error writing to stroke file " + path +
                      ": no strokes have been painted, so nothing was written",
                  "");
    return 1;
  }
  return Korvo::writeStrokes(path, alignStrokes);
}

void Session::computeStripes() {
  pendingStripes = true;
  if (!deferring) finishStripes();
}

void Session::finishStripes() {
  if (pendingStripes) {
    // A whole pass rewrites everything a pending frame's pass would write.
    progressStage("Stripe pattern");
    mesh.parameterize();
    pendingStripes = false;
    pendingFrame = false;
    return;
  }
  if (!pendingFrame) return;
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
  pendingFrame = false;
}

bool Session::canPreviewFrame() const {
  const int n = 2 * static_cast<int>(mesh.vertices.size());
  return !pendingStripes && n > 0 && mesh.preview.factor.valid() &&
         static_cast<int>(mesh.preview.factor.factor->n) == n && mesh.preview.vector.nRows() == n;
}

bool Session::previewStripes(const std::function<void()>& beforeWriting) {
  if (!pendingFrame || !canPreviewFrame()) return false;
  return mesh.previewParameterization(beforeWriting);
}

const char* Session::fieldName(Field field) {
  switch (field) {
  case Field::Smoothest:
    return "smoothest field";
  case Field::Curvature:
    return "curvature-aligned field";
  case Field::Aligned:
    return "aligned field";
  case Field::Trivial:
    return "edited field";
  case Field::None:
    break;
  }
  return "no field";
}

void Session::processSmoothest() {
  if (refining) return refineFrom(Field::Smoothest);
  if (aligning())
    computeAlignedField(alignmentConstraints(), alignWeight);
  else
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
  if (!isSolved || currentField == Field::Trivial || currentField == Field::Aligned ||
      currentField == Field::None || refinement.converged)
    compute();
  for (;;) {
    progressStage("Refinement");
    const std::vector<char> marked = underResolvedFaces(mesh);
    const size_t count = static_cast<size_t>(std::count(marked.begin(), marked.end(), 1));
    refinement.underResolved = count;
    // A mesh the warning passes is left alone, so that --refine never splits what the
    // measure calls resolved. Zeros move a little with every refined solution, so a thin
    // rim of the refined neighbourhoods is always left to split; past that, a round costs
    // a whole solve for no visible change.
    if (!resolution().tooCoarse() || count <= kResolvedShare * double(realFaceCount(mesh))) {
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

int Session::computeAlignedField(const std::vector<AlignmentConstraint>& constraints,
                                 double weight) {
  const std::string problem = alignmentWeightProblem(weight);
  if (!problem.empty()) {
    reportRefusal("align.weight", problem + ".");
    return 1;
  }
  if (constraints.empty() || weight == 0.) {
    computeSmoothestField();
    return 0;
  }
  startComputation();
  progressStage("Smoothest field");
  computeAlignedSection(mesh, constraints, weight);
  currentField = Field::Aligned;
  isSolved = false;
  return 0;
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
      reportRefusal("singularities.not-a-face", messageText(face, " is not a face of the mesh."));
      return 1;
    }
    if (!std::isfinite(index) || std::nearbyint(index * n) != index * n) {
      reportRefusal(
          "singularities.not-a-multiple",
          messageText("the index ", index, " of face ", face, " is not a multiple of 1/", n, "."));
      return 1;
    }
    // The field is known at the corners only, and fieldIndex reads its turn along each edge
    // as the shorter way round, less than 1/(2n) of a turn: three edges hold less than
    // 3/(2n), so a face holds -1/n, 0 or 1/n (a face's own holonomy shifts that bound only
    // where it nears half a turn, on faces far coarser than the curvature). A larger index
    // is built as a turn of the connection, but read (and striped) as its opposite plus
    // singularities around it.
    if (std::abs(index) * n > 1.) {
      reportRefusal("singularities.too-large",
                    messageText("the index ", index, " of face ", face,
                                " is more than one face can hold: the field turns by less than 1/",
                                2 * n, " turn along each edge, so a triangle holds -1/", n,
                                ", 0 or 1/", n, "; put 1/", n,
                                " on faces apart from each other instead."));
      return 1;
    }
  }
  startComputation();
  for (Face& f : mesh.faces) f.singularityIndex = 0.;
  for (const auto& [face, index] : singularities) mesh.faces[face].singularityIndex = index;
  std::vector<double> prescribed;
  prescribed.reserve(mesh.faces.size());
  for (const Face& f : mesh.faces) prescribed.push_back(f.singularityIndex);
  mesh.computeTrivialSection();
  mesh.extractSingularities();
  // Singularities of one sign close together (on faces that share a vertex) can turn the
  // field by more than its corner values can say, and unbalanced indices need others: the
  // field then has its singularities elsewhere nearby, which the caller should hear of.
  size_t moved = 0;
  for (const Face& f : mesh.faces)
    if (!f.isBoundary() && f.singularityIndex != prescribed[f.index]) ++moved;
  if (moved > 0)
    reportWarning(
        "singularities.moved",
        messageText("the field's singularities differ from the prescribed ones on ", moved, " face",
                    moved == 1 ? "" : "s",
                    " (indices that do not add up as Poincare-Hopf requires, or singularities of "
                    "one sign too close together for the field's corner values, such as on faces "
                    "that share a vertex)."));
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
  // Before any field every value is zero, and the indices of a zero field mean nothing.
  if (currentField == Field::None) return result;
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
  isSolved = true; // the edited field and its stripes are computed
  return edit;
}

bool Session::scaleFrequency(bool up) {
  const double frequency = up ? mesh.stripeFrequency * 1.1 : mesh.stripeFrequency / 1.1;
  if (!frequencyProblem(frequency).empty()) return false;
  startComputation();
  mesh.stripeFrequency = frequency;
  computeStripes();
  return true;
}

void Session::turnField(bool left) {
  startComputation();
  multiplyField(mesh, left ? fieldStep : fieldStep.bar());
  computeStripes();
}

void Session::animationFrame() {
  // A pending whole pass needs the field as it is; a pending frame's pass is rewritten
  // entirely by this frame's.
  if (pendingStripes) finishStripes();
  startComputation();
  multiplyField(mesh, animationStep);
  pendingFrame = true;
  if (!deferring) finishStripes();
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

double Session::frequencyForStripes(double periods) const {
  const double d = boundingBoxDiagonal();
  if (!(periods > 0.) || !std::isfinite(periods) || !(d > 0.) || !std::isfinite(d))
    return std::nan("");
  return 6.283185307179586 * periods / d;
}

bool Session::setStripesAcrossDiagonal(double periods) {
  return setFrequency(frequencyForStripes(periods));
}

double Session::maxFrequency() const {
  double longest = 0.;
  for (const Edge& e : mesh.edges) longest = std::max(longest, e.length());
  return longest > 0. ? kMaxEdgePhase / longest : HUGE_VAL;
}

std::string Session::frequencyProblem(double frequency) const {
  const double most = maxFrequency();
  // A normal double, so that `-` followed by `+` always comes back.
  if (frequency >= std::numeric_limits<double>::min() && frequency <= most) return "";
  char text[256];
  if (std::isinf(most)) {
    std::snprintf(text, sizeof text, "the stripe frequency must be a positive number, not %g",
                  frequency);
  } else {
    // The bound as printed must itself be accepted: rounded down, not to nearest. A
    // printed value above the bound steps down by one unit of its sixth significant
    // digit, which always changes the text; the exact bound if that ever fails.
    double shown = most;
    char bound[32];
    bool accepted = false;
    for (int tries = 0; tries < 4 && !accepted; ++tries) {
      std::snprintf(bound, sizeof bound, "%g", shown);
      const double printed = std::strtod(bound, nullptr);
      accepted = printed <= most;
      shown = printed - std::pow(10., std::floor(std::log10(printed)) - 5.);
    }
    if (!accepted) std::snprintf(bound, sizeof bound, "%.17g", most);
    std::snprintf(text, sizeof text,
                  "the stripe frequency must be greater than 0 and at most %s for this mesh "
                  "(frequency times its longest edge, %g, at most %.0f radians), not %g",
                  bound, kMaxEdgePhase / most, kMaxEdgePhase, frequency);
  }
  return text;
}

bool Session::setFrequency(double frequency) {
  if (!frequencyProblem(frequency).empty()) return false;
  finishStripes(); // a pending pass computes the frequency it was asked with
  mesh.stripeFrequency = frequency;
  mesh.vertexFrequency.clear();
  return true;
}

std::string Session::setFrequencyMap(std::vector<double> frequencies) {
  if (frequencies.size() != mesh.vertices.size())
    return "there must be one frequency per vertex: " + std::to_string(mesh.vertices.size()) +
           " for this mesh, not " + std::to_string(frequencies.size());
  const double most = maxFrequency();
  for (size_t v = 0; v < frequencies.size(); v++) {
    const double f = frequencies[v];
    if (!std::isfinite(f) || !(f >= std::numeric_limits<double>::min()))
      return "the frequency of vertex " + std::to_string(v) + " is not a positive finite number";
    if (!(f <= most)) {
      char text[160];
      std::snprintf(text, sizeof text,
                    " is above this mesh's highest stripe frequency, about %g (frequency times "
                    "its longest edge at most %.0f radians)",
                    most, kMaxEdgePhase);
      return "the frequency of vertex " + std::to_string(v) + text;
    }
  }
  finishStripes(); // a pending pass computes the frequency it was asked with
  mesh.vertexFrequency = std::move(frequencies);
  return "";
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

const char* Session::unwritableReason() const {
  const bool hasFace = std::any_of(mesh.faces.begin(), mesh.faces.end(),
                                   [](const Face& f) { return !f.isBoundary(); });
  if (!hasFace) return "the mesh has no faces";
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
  return extractStripeCurves(mesh, options);
}

void Session::adoptField(Field field) {
  currentField = field;
  isSolved = false;
  pendingStripes = false;
}

int Session::writeDrawing(const std::string& path, const ViewerState& view,
                          const StripeCurveOptions& options, double lineWidth,
                          const DrawingPage& page) const {
  if (refuseWrite("drawing", path)) return 1;
  const ViewProjection projection(view, mesh); // the view of a window showing this mesh
  DrawingOptions drawing;
  drawing.page = page;
  return writeSvg(path, drawView(mesh, extractStripeCurves(mesh, options), projection, drawing),
                  lineWidth);
}

} // namespace Korvo
