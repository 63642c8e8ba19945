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

void multiplyField(LineField& field, const Complex& z) {
  for (Complex& value : field.direction) value *= z;
}

} // namespace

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
    parameterize(mesh, fieldOperators, currentLineField, settings, symbolicCache, stripeResult);
    pendingStripes = false;
    pendingFrame = false;
    return;
  }
  if (!pendingFrame) return;
  progressStage("Animation frame");
  // A frame always takes the fixed steps, whatever the chosen iteration.
  StripeSettings frame = settings;
  frame.iteration = InverseIteration();
  stripeResult.iteration = IterationReport();
  computeParameterization(mesh, fieldOperators, currentLineField, frame, 0, symbolicCache,
                          stripeResult);
  pendingFrame = false;
}

bool Session::canPreviewFrame() const {
  const int n = 2 * static_cast<int>(mesh.vertices.size());
  const StripePreview& preview = stripeResult.preview;
  return !pendingStripes && n > 0 && preview.factor.valid() &&
         static_cast<int>(preview.factor.factor->n) == n && preview.vector.nRows() == n;
}

bool Session::previewStripes(const std::function<void()>& beforeWriting) {
  if (!pendingFrame || !canPreviewFrame()) return false;
  return previewParameterization(mesh, fieldOperators, currentLineField, settings, stripeResult,
                                 beforeWriting);
}

void Session::setKeepPreviewState(bool keep) {
  settings.keepPreviewState = keep;
  if (!keep) stripeResult.preview.clear();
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
    InverseIteration& setting;
    InverseIteration chosen;
    explicit Converging(InverseIteration& s) : setting(s), chosen(s) {
      if (!(chosen.tolerance > 0.))
        setting = InverseIteration::converged(InverseIteration::kDefaultTolerance);
    }
    ~Converging() { setting = chosen; }
  } converging(settings.iteration);
  refinement.converged = !(converging.chosen.tolerance > 0.);
  const size_t budget =
      refineBudget > 0 ? refineBudget : kDefaultBudgetFactor * refinement.facesBefore;
  // The first round's split follows the converged zeros too.
  if (!isSolved || currentField == Field::Trivial || currentField == Field::Aligned ||
      currentField == Field::None || refinement.converged)
    compute();
  for (;;) {
    progressStage("Refinement");
    const std::vector<char> marked = underResolvedFaces(pattern());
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
    if (loadRefined(plan.soup) != 0) break; // the builder said why; the mesh stays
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
  prepareFieldOperators();
  takeField(computeSmoothestSection(mesh, fieldOperators, currentLineField.degree, fieldSolve()));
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
  prepareFieldOperators();
  takeField(computeAlignedSection(mesh, fieldOperators, constraints, weight,
                                  currentLineField.degree, fieldSolve()));
  currentField = Field::Aligned;
  isSolved = false;
  return 0;
}

void Session::computeCurvatureField() {
  startComputation();
  progressStage("Curvature-aligned field");
  prepareFieldOperators();
  takeField(
      computeCurvatureAlignedSection(mesh, fieldOperators, currentLineField.degree, fieldSolve()));
  currentField = Field::Curvature;
  isSolved = false;
}

int Session::prescribeSingularities(const std::vector<std::pair<int, double>>& singularities) {
  const double n = currentLineField.degree;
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
  std::vector<double>& indices = currentLineField.singularityIndex;
  std::fill(indices.begin(), indices.end(), 0.);
  for (const auto& [face, index] : singularities) indices[size_t(face)] = index;
  const std::vector<double> prescribed = indices;
  LineField trivial =
      computeTrivialSection(mesh, fieldOperators, currentLineField, startAngle, fieldSolve());
  extractSingularities(mesh, fieldOperators, trivial);
  takeField(std::move(trivial));
  // Singularities of one sign close together (on faces that share a vertex) can turn the
  // field by more than its corner values can say, and unbalanced indices need others: the
  // field then has its singularities elsewhere nearby, which the caller should hear of.
  size_t moved = 0;
  for (const Face& f : mesh.faces)
    if (!f.isBoundary() &&
        currentLineField.singularityIndex[size_t(f.index)] != prescribed[size_t(f.index)])
      ++moved;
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
    const std::vector<Complex> field = currentLineField.direction;
    const double turn = currentLineField.degree * angle;
    multiplyField(currentLineField, Complex(std::cos(turn), std::sin(turn)));
    computeStripes();
    finishStripes(); // the pass needs the turned field, restored next
    currentLineField.direction = field;
  }
  isSolved = true;
}

std::vector<std::pair<int, double>> Session::singularities() const {
  const double n = currentLineField.degree;
  std::vector<std::pair<int, double>> result;
  // Before any field every value is zero, and the indices of a zero field mean nothing.
  if (currentField == Field::None) return result;
  for (const Face& f : mesh.faces) {
    if (f.isBoundary()) continue;
    const double k = fieldIndex(fieldOperators, currentLineField, f);
    if (k != 0.) result.emplace_back(static_cast<int>(&f - mesh.faces.data()), k / n);
  }
  return result;
}

bool Session::convertToTrivialField() {
  if (editing()) return false;
  startComputation();
  progressStage("Edit field");
  // The current field's singularities become the prescribed ones.
  extractSingularities(mesh, fieldOperators, currentLineField);
  LineField trivial =
      computeTrivialSection(mesh, fieldOperators, currentLineField, startAngle, fieldSolve());
  startAngle = alignTrivialSection(mesh, trivial);
  extractSingularities(mesh, fieldOperators, trivial);
  takeField(std::move(trivial));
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
  const SingularityEdit edit =
      editSingularityPair(currentLineField.singularityIndex, previous, lastPick);
  if (edit == SingularityEdit::None) return edit;
  startComputation();
  progressStage("Edit field");
  LineField trivial =
      computeTrivialSection(mesh, fieldOperators, currentLineField, startAngle, fieldSolve());
  extractSingularities(mesh, fieldOperators, trivial);
  takeField(std::move(trivial));
  computeStripes();
  isSolved = true; // the edited field and its stripes are computed
  return edit;
}

bool Session::scaleFrequency(bool up) {
  const double frequency = up ? settings.frequency * 1.1 : settings.frequency / 1.1;
  if (!frequencyProblem(frequency).empty()) return false;
  startComputation();
  settings.frequency = frequency;
  computeStripes();
  return true;
}

void Session::turnField(bool left) {
  startComputation();
  multiplyField(currentLineField, left ? fieldStep : fieldStep.bar());
  computeStripes();
}

void Session::animationFrame() {
  // A pending whole pass needs the field as it is; a pending frame's pass is rewritten
  // entirely by this frame's.
  if (pendingStripes) finishStripes();
  startComputation();
  multiplyField(currentLineField, animationStep);
  pendingFrame = true;
  if (!deferring) finishStripes();
}

bool Session::setConvergence(double tolerance) {
  if (!(tolerance == 0. || (tolerance > 0. && tolerance < 1.))) return false;
  settings.iteration = tolerance > 0. ? InverseIteration::converged(tolerance) : InverseIteration();
  return true;
}

std::string Session::iterationSummary() const {
  if (!(settings.iteration.tolerance > 0.)) return "";
  auto describe = [](const char* what, const IterationReport& r) {
    char text[128];
    std::snprintf(text, sizeof text, "%s %s %d step%s (residual %.2g)", what,
                  r.converged ? "converged in" : "not converged after", r.steps,
                  r.steps == 1 ? "" : "s", r.residual);
    return std::string(text);
  };
  std::string text;
  if (currentLineField.iteration.steps > 0) text = describe("field", currentLineField.iteration);
  if (stripeResult.iteration.steps > 0)
    text += (text.empty() ? "" : ", ") + describe("stripes", stripeResult.iteration);
  return text;
}

void Session::setCoordinates(unsigned count) {
  finishStripes(); // a pending pass computes the count it was asked with
  settings.coordinates = count == 2 ? 2 : 1;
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
  settings.frequency = frequency;
  settings.vertexFrequency.clear();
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
  settings.vertexFrequency = std::move(frequencies);
  return "";
}

int Session::pickedFace() const {
  return lastPick < static_cast<int>(mesh.faces.size()) ? lastPick : -1;
}

void Session::adoptField(Field field, LineField value, double fieldStartAngle) {
  currentLineField = std::move(value);
  startAngle = fieldStartAngle;
  currentField = field;
  isSolved = false;
  pendingStripes = false;
}

void Session::takeField(LineField value) {
  fieldFailures += value.failedSolves;
  currentLineField = std::move(value);
}

} // namespace Korvo
