#pragma once
#include "Complex.h"
#include "InverseIteration.h"
#include "Mesh.h"
#include "SparseMatrix.h"
#include "SymbolicCache.h"
#include "Vector.h"
#include <vector>

namespace Korvo {

// What the field computations need of a surface beyond its connectivity and positions:
// the smooth structure (each halfedge's direction in its tail's angular frame) and the
// operators built on it. Built once per mesh (buildFieldOperators); the field energy
// and the dual Laplacian are built by the computations that use them.
struct FieldOperators {
  // Per halfedge (Mesh::halfedges order): radians from the frame's angle 0 at the tail.
  std::vector<double> angularCoordinate;
  SparseMatrix<Complex> massMatrix;  // V x V, the vertices' dual areas
  SparseMatrix<Real> realMassMatrix; // 2V x 2V, each dual area twice
  SparseMatrix<Complex> fieldEnergy; // V x V, buildFieldEnergy
  SparseMatrix<Real> dualLaplacian;  // F x F over face records, buildDualLaplacian

  double angle(HalfEdgeCIter h) const { return angularCoordinate[size_t(h->index)]; }
  // rho(h): the angle by which the transport along h turns a tangent direction from the
  // frame of h's tail into the frame of its head.
  double transportAngle(HalfEdgeCIter h) const { return angle(h->flip) + M_PI - angle(h); }
};

// The smooth structure and the two mass matrices of an indexed mesh.
FieldOperators buildFieldOperators(const Mesh& mesh);
void initializeSmoothStructure(const Mesh& mesh, FieldOperators& ops);
void buildMassMatrix(const Mesh& mesh, FieldOperators& ops);
// The field energy of fields of this degree (2 for line fields).
void buildFieldEnergy(const Mesh& mesh, FieldOperators& ops, unsigned degree);
void buildDualLaplacian(const Mesh& mesh, FieldOperators& ops);
// Frees what only the field computations use (the field energy, the complex mass matrix,
// the dual Laplacian); the stripe passes keep realMassMatrix. For a caller that computes
// no further field: a later field computation needs buildMassMatrix first.
void releaseFieldOperators(FieldOperators& ops);

// An n-direction field on the vertices (n = degree; 2 for the line fields the stripes
// follow), with the singularities of the faces.
struct LineField {
  unsigned degree = 2;
  // Per vertex: the field's value in the vertex's angular frame, the n-th power of a
  // direction (zero at isolated vertices and before any field).
  std::vector<Complex> direction;
  // Per vertex: the field that the last trivial section replaced (alignTrivialSection).
  std::vector<Complex> previous;
  // Per face record: the index in turns (+-0.5 for line fields) that a trivial section
  // prescribes; extractSingularities fills it from the field.
  std::vector<double> singularityIndex;
  // What the iteration reached (steps 0 for a field that is not an eigenproblem).
  IterationReport iteration;
  // Solves that failed while computing this field (each with its own report); a failed
  // solve leaves zeros where its values would be.
  unsigned failedSolves = 0;
};

// A field of zeros of this degree, sized for the mesh: the field before any computation.
LineField zeroField(const Mesh& mesh, unsigned degree);

// How the computations solve: the analyses they may reuse (SymbolicCache.h, changes no
// result) and how the eigenproblems iterate (InverseIteration.h).
struct FieldSolve {
  SymbolicCache* cache = nullptr;
  InverseIteration iteration;
};

// The globally smoothest field (each component's smallest eigenvector of the field
// energy; builds the energy into ops first).
LineField computeSmoothestSection(const Mesh& mesh, FieldOperators& ops, unsigned degree,
                                  const FieldSolve& solve);
// The field aligned with the principal curvature directions (one linear solve).
LineField computeCurvatureAlignedSection(const Mesh& mesh, FieldOperators& ops, unsigned degree,
                                         const FieldSolve& solve);
// The trivial-connection field with from.singularityIndex prescribed, transported from
// the first vertex of every component at startAngle; `previous` becomes from.direction.
// Warns when the indices do not add up as Poincare-Hopf requires.
LineField computeTrivialSection(const Mesh& mesh, FieldOperators& ops, const LineField& from,
                                double startAngle, const FieldSolve& solve);
// Turns a trivial section so that it leans on the field it replaced (field.previous) as
// much as possible; returns the start angle that reproduces the turned field.
double alignTrivialSection(const Mesh& mesh, LineField& field);
// Every face's singularityIndex becomes the field's index there in turns
// (fieldIndex / degree); a boundary loop's becomes the field's winding around its hole, so
// that a trivial section prescribed these indices reproduces the field's singularities.
void extractSingularities(const Mesh& mesh, const FieldOperators& ops, LineField& field);

// The integer index of the field around a real face (0 on a boundary loop), as a double.
double fieldIndex(const FieldOperators& ops, const LineField& field, const Face& f);
// fieldIndex of every face record in order, each vertex's argument computed once.
std::vector<double> faceFieldIndices(const Mesh& mesh, const FieldOperators& ops,
                                     const LineField& field);
// The face's holonomy angle in [-pi, pi).
double faceCurvature(const FieldOperators& ops, const Face& f);

// Views of the field at a vertex.
// Direction k (0 .. degree-1) of the field's lines as a tangent vector, scaled by the
// field's magnitude; zero at an isolated or degenerate vertex.
Vector fieldVector(const FieldOperators& ops, const LineField& field, const Vertex& v, double k);
// The square root of the line field's value taken on the first sheet: |u| e^{i arg(u) / 2}.
Complex canonicalVector(const LineField& field, const Vertex& v);
// The principal curvature direction of the vertex in its frame, doubled (a line field
// value), weighted by how much the surface bends.
Complex principalDirection(const FieldOperators& ops, const Vertex& v);
// The tangent frame in which fieldVector draws: e1 along the frame's angle 0, projected
// into the plane of the vertex normal, e2 = normal x e1. False (and the zero vectors) for
// an isolated vertex; the vectors are not finite at a degenerate vertex.
bool vertexDrawingFrame(const FieldOperators& ops, const Vertex& v, Vector& e1, Vector& e2);

} // namespace Korvo
