// Placeholder bodies so the library links while the field code is written.
#include "Mesh.h"

namespace Korvo {

void Mesh::initializeSmoothStructure() {}
void Mesh::buildMassMatrix() {}
void Mesh::buildFieldEnergy() {}
void Mesh::buildDualLaplacian() {}
void Mesh::computeSmoothestSection() {}
void Mesh::computeCurvatureAlignedSection() {}
void Mesh::computeTrivialSection() {}
void Mesh::alignTrivialSection() {}
void Mesh::extractSingularities() {}

double Face::curvature() const { return 0.; }
double Face::fieldIndex(double) const { return 0.; }
Vector Vertex::fieldVector(double, double) const { return Vector(); }
Complex Vertex::canonicalVector() const { return Complex(); }
Complex Vertex::principalDirection() const { return Complex(); }

} // namespace Korvo
