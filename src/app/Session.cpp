#include "Session.h"
#include "VectorDrawing.h"
#include <algorithm>
#include <cmath>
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
  return result;
}

int Session::reload() {
  const bool failed = mesh.reload();
  isSolved = false;
  return failed ? 1 : 0;
}

void Session::computeStripes() { mesh.parameterize(); }

void Session::processSmoothest() {
  startComputation();
  mesh.computeSmoothestSection();
  computeStripes();
  currentField = Field::Smoothest;
  isSolved = true;
}

void Session::processCurvature() {
  startComputation();
  mesh.computeCurvatureAlignedSection();
  computeStripes();
  currentField = Field::Curvature;
  isSolved = true;
}

bool Session::convertToTrivialField() {
  if (editing()) return false;
  startComputation();
  // The current field's singularities become the prescribed ones.
  mesh.extractSingularities();
  mesh.computeTrivialSection();
  mesh.alignTrivialSection();
  mesh.extractSingularities();
  computeStripes();
  currentField = Field::Trivial;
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
  mesh.computeTrivialSection();
  mesh.extractSingularities();
  computeStripes();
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
  startComputation();
  multiplyField(mesh, animationStep);
  mesh.computeParameterization(0);
}

void Session::setCoordinates(unsigned count) { mesh.nCoordinateFunctions = count == 2 ? 2 : 1; }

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
  mesh.stripeFrequency = frequency;
  return true;
}

int Session::pickedFace() const {
  return lastPick < static_cast<int>(mesh.faces.size()) ? lastPick : -1;
}

int Session::write(const std::string& path) { return mesh.write(path); }

int Session::write(std::ostream& out) { return mesh.write(out); }

int Session::writeCurves(const std::string& path, const StripeCurveOptions& options) const {
  if (mesh.nComputedCoordinateFunctions == 0)
    std::cerr << "Warning: no stripes computed yet; " << path << " holds no curves" << std::endl;
  return Korvo::writeCurves(path, extractStripeCurves(mesh, options));
}

int Session::writeDrawing(const std::string& path, const ViewerState& view,
                          const StripeCurveOptions& options, double lineWidth) const {
  const ViewProjection projection(view);
  return writeSvg(path, drawView(mesh, extractStripeCurves(mesh, options), projection), lineWidth);
}

} // namespace Korvo
