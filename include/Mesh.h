#pragma once
#include <string>
#include <vector>
#include "DenseMatrix.h"
#include "Edge.h"
#include "Face.h"
#include "HalfEdge.h"
#include "SparseMatrix.h"
#include "Vertex.h"

namespace Korvo {

// The halfedge mesh with the settings and operators of the direction-field
// and stripe computations. Its algorithms are spread over a few files:
//   Mesh.cpp        model, copy, indexing, load and store
//   MeshFields.cpp  smooth structure, field operators, direction fields
//   MeshStripes.cpp stripe energy and stripe coordinates
class Mesh {
public:
  Mesh();
  Mesh(const Mesh& mesh);
  const Mesh& operator=(const Mesh& mesh);
  ~Mesh();

  // Load and store. read() returns 0 on success and 1 on failure (one line
  // on standard error); on failure the previously loaded mesh is kept.
  int read(const std::string& filename);
  bool reload(); // true when the reload failed
  int write(const std::string& filename);
  void normalize();

  void indexElements();
  int eulerCharacteristic() const; // V - E + F, boundary loops counted as faces

  // Connected components of the surface: componentOf[v] for every vertex
  // (-1 for isolated vertices); returns the number of components.
  int connectedComponents(std::vector<int>& componentOf) const;

  // Field operators.
  void initializeSmoothStructure();
  void buildMassMatrix();
  void buildFieldEnergy();
  void buildDualLaplacian();

  // Direction fields.
  void computeSmoothestSection();
  void computeCurvatureAlignedSection();
  void computeTrivialSection();
  void alignTrivialSection();
  void extractSingularities();

  // Stripe pattern.
  void buildEnergy(SparseMatrix<Real>& A, int coordinate);
  void buildDirichletEnergy(SparseMatrix<Real>& A);
  double energy(const SparseMatrix<Real>& A, const DenseMatrix<Real>& x, double eps);
  void parameterize();
  void computeParameterization(int coordinate);
  void assignTextureCoordinates(int coordinate);
  void glueParameterization();

  std::vector<HalfEdge> halfedges;
  std::vector<Vertex> vertices;
  std::vector<Edge> edges;
  std::vector<Face> faces;

  unsigned int fieldDegree;
  double fieldStartAngle;
  double stripeFrequency;
  unsigned int nCoordinateFunctions;
  std::string inputFilename;

  SparseMatrix<Complex> massMatrix;
  SparseMatrix<Real> realMassMatrix;
  SparseMatrix<Complex> fieldEnergy;
  SparseMatrix<Real> dualLaplacian;

  unsigned int nComputedCoordinateFunctions;
};

} // namespace Korvo
