// Placeholder bodies so the library links while the stripe code is written.
#include "Mesh.h"

namespace Korvo {

void Mesh::buildEnergy(SparseMatrix<Real>&, int) {}
void Mesh::buildDirichletEnergy(SparseMatrix<Real>&) {}
double Mesh::energy(const SparseMatrix<Real>&, const DenseMatrix<Real>&, double) { return 0.; }
void Mesh::parameterize() {}
void Mesh::computeParameterization(int) {}
void Mesh::assignTextureCoordinates(int) {}
void Mesh::glueParameterization() {}

void HalfEdge::updateTexCoord(int) {}
void HalfEdge::updateTexCoordFromIToJ(int, HalfEdgeIter) {}
void Face::orientTexCoords() {}
void Face::getLocalSheet(std::vector<Complex>&, std::vector<double>&) {}

} // namespace Korvo
