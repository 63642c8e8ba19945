// Stripe energy, stripe coordinates, gluing and the striped OBJ output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Generators.h"
#include "Mesh.h"
#include "Session.h"
#include "SingularLoop.h"
#include "TestMeshes.h"

using namespace Korvo;

namespace {

const double kTwoPi = 2. * M_PI;

// Keeps both standard streams in memory while alive: the field code reports
// on standard output, the stripe code on standard error.
using Console = TestMeshes::ConsoleCapture;

// The mesh of an OBJ text that must load, as Mesh::read would build it.
std::unique_ptr<Mesh> meshOf(const std::string& obj) {
  auto mesh = std::make_unique<Mesh>();
  std::string messages;
  EXPECT_EQ(TestMeshes::loadObj(obj, *mesh, &messages), 0) << messages;
  return mesh;
}

std::unique_ptr<Mesh> smoothestMesh(const std::string& obj, double frequency) {
  auto mesh = meshOf(obj);
  mesh->stripeFrequency = frequency;
  Console quiet;
  mesh->computeSmoothestSection();
  return mesh;
}

// An outgoing halfedge of v that lies in a real face.
HalfEdgeIter faceCorner(Vertex& v) {
  HalfEdgeIter h = v.he;
  while (h->onBoundary) h = h->flip->next;
  return h;
}

// For a mesh in the plane z = 0 facing +z: the angle in v's frame of the
// world direction at angle a, and the other way round.
double frameAngle(Vertex& v, double a) {
  HalfEdgeIter h = faceCorner(v);
  Vector d = h->vector();
  return a - std::atan2(d.y, d.x) + h->angularCoordinate;
}
double worldAngle(Vertex& v, double frame) { return frame - frameAngle(v, 0.); }

// Sets the line field of a planar mesh from its world value u(p) (the line at
// angle arg(u)/2, as complex number of the plane).
void setWorldLineField(Mesh& mesh, const std::function<Complex(const Vector&)>& u) {
  for (Vertex& v : mesh.vertices) {
    double turn = 2. * frameAngle(v, 0.);
    v.directionField = u(v.position) * Complex(std::cos(turn), std::sin(turn));
  }
}

// +1 when the canonical vector at v points along +x in the world, -1 along -x.
double sheetAlongX(Vertex& v) {
  return std::cos(worldAngle(v, v.canonicalVector().arg())) > 0. ? 1. : -1.;
}

std::unique_ptr<Mesh> gridWithFieldAlongX(int n, double frequency) {
  auto mesh = meshOf(Generators::flatGrid(n));
  mesh->stripeFrequency = frequency;
  setWorldLineField(*mesh, [](const Vector&) { return Complex(1., 0.); });
  return mesh;
}

// A flat disk whose field has a zero of each sign inside the two faces of one
// interior edge, so that both faces are singular. Each zero sits near the
// corner opposite the edge, which keeps the field's turn along every edge of
// the two faces below half a turn. The edge is returned.
std::unique_ptr<Mesh> diskWithSingularPair(EdgeIter& shared) {
  auto mesh = meshOf(Generators::flatDisk(3));
  shared = nullptr;
  for (Edge& e : mesh->edges) {
    if (!e.he->flip->onBoundary && !e.he->face->isBoundary()) {
      shared = &e;
      break;
    }
  }
  auto nearOppositeCorner = [](HalfEdgeIter h) {
    Vector o = h->next->next->vertex->position;
    Vector p = o + (h->face->barycenter() - o) * 0.3;
    return Complex(p.x, p.y);
  };
  Complex a = nearOppositeCorner(shared->he);
  Complex b = nearOppositeCorner(shared->he->flip);
  setWorldLineField(*mesh, [a, b](const Vector& p) {
    Complex z(p.x, p.y);
    return (z - a) * (z - b).bar();
  });
  return mesh;
}

// One side's share of an edge weight: the cotangent opposite h, or 0 in a
// singular face.
double cornerSide(HalfEdgeCIter h) { return h->face->fieldIndex(2.) == 0. ? h->cotan() : 0.; }

// sum_e w_e |psi_j' - e^{i omega_e} psi_i|^2 + 1e-4 |x|^2 from the edges'
// stored 1-forms and sheet flags, psi_j' the conjugate on crossing edges.
double edgeSum(const Mesh& mesh, const DenseMatrix<Real>& x) {
  double sum = 0.;
  for (const Edge& e : mesh.edges) {
    int i = e.he->vertex->index, j = e.he->flip->vertex->index;
    double w = 0.5 * (cornerSide(e.he) + cornerSide(e.he->flip));
    Complex psiI(x(2 * i), x(2 * i + 1)), psiJ(x(2 * j), x(2 * j + 1));
    if (e.crossing) psiJ = psiJ.bar();
    sum += w * (psiJ - Complex(std::cos(e.omega), std::sin(e.omega)) * psiI).norm2();
  }
  for (int k = 0; k < x.nRows(); k++) sum += 1e-4 * x(k) * x(k);
  return sum;
}

double quadraticForm(const SparseMatrix<Real>& A, const DenseMatrix<Real>& x) {
  double sum = 0.;
  for (const auto& entry : A.entries()) {
    sum += x(entry.first.second) * double(entry.second) * x(entry.first.first);
  }
  return sum;
}

DenseMatrix<Real> randomVector(int n, unsigned seed) {
  std::srand(seed);
  DenseMatrix<Real> x(n, 1);
  x.randomize();
  return x;
}

bool finite(const Complex& z) { return std::isfinite(z.re) && std::isfinite(z.im); }

// Exact equality of two points of the plane.
::testing::AssertionResult samePoint(const Complex& a, const Complex& b) {
  if (a.re == b.re && a.im == b.im) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "(" << a.re << ", " << a.im << ") != (" << b.re << ", " << b.im << ")";
}

// The corner of face f at vertex v.
HalfEdgeIter cornerAt(Face& f, VertexCIter v) {
  HalfEdgeIter h = f.he;
  while (h->vertex != v) h = h->next;
  return h;
}

// ---------------------------------------------------------------------------
// Stripe energy

struct EnergyCase {
  const char* name;
  std::function<std::unique_ptr<Mesh>()> make;
};

std::vector<EnergyCase> energyCases() {
  return {
      {"flat grid, field along x", [] { return gridWithFieldAlongX(6, 40.); }},
      {"flat disk, two singular faces",
       [] {
         EdgeIter e;
         auto mesh = diskWithSingularPair(e);
         mesh->stripeFrequency = 25.;
         return mesh;
       }},
      {"icosphere, smoothest field", [] { return smoothestMesh(Generators::icosphere(2), 9.); }},
  };
}

TEST(StripeEnergy, SymmetricAndEqualToTheEdgeSum) {
  for (const EnergyCase& c : energyCases()) {
    SCOPED_TRACE(c.name);
    auto mesh = c.make();
    SparseMatrix<Real> A(3, 3);
    A(0, 2) = 7.; // stale entries must go
    mesh->buildEnergy(A, 0);
    const int n = 2 * int(mesh->vertices.size());
    ASSERT_EQ(A.nRows(), n);
    ASSERT_EQ(A.nColumns(), n);
    for (const auto& entry : A.entries()) {
      int col = entry.first.first, row = entry.first.second;
      ASSERT_TRUE(std::isfinite(double(entry.second)));
      ASSERT_EQ(A.value(col, row), double(entry.second)) << "(" << row << ", " << col << ")";
    }
    for (unsigned seed : {1u, 2u, 3u}) {
      DenseMatrix<Real> x = randomVector(n, seed);
      double expected = edgeSum(*mesh, x);
      EXPECT_NEAR(quadraticForm(A, x), expected, 1e-10 * std::fabs(expected));
    }

    // The coordinate index does not enter the matrix.
    SparseMatrix<Real> B;
    mesh->buildEnergy(B, 1);
    ASSERT_EQ(B.nNonZeros(), A.nNonZeros());
    for (const auto& entry : A.entries()) {
      EXPECT_EQ(B.value(entry.first.second, entry.first.first), double(entry.second));
    }
  }
}

TEST(StripeEnergy, ConstantFieldOnFlatGridGivesExactOneForm) {
  const double nu = 40.;
  auto mesh = gridWithFieldAlongX(6, nu);
  SparseMatrix<Real> A;
  mesh->buildEnergy(A, 0);
  int crossings = 0, perpendicular = 0;
  for (Edge& e : mesh->edges) {
    Vertex& i = *e.he->vertex;
    Vertex& j = *e.he->flip->vertex;
    double dx = j.position.x - i.position.x;
    EXPECT_NEAR(e.omega, sheetAlongX(i) * nu * dx, 1e-10 * nu) << "edge " << e.index;
    EXPECT_EQ(e.crossing, sheetAlongX(i) != sheetAlongX(j)) << "edge " << e.index;
    crossings += e.crossing;
    perpendicular += dx == 0.;
  }
  // Both kinds of edge occur, so the checks above saw both sheet cases.
  EXPECT_GT(crossings, 0);
  EXPECT_GT(perpendicular, 0);
}

TEST(StripeEnergy, EdgeBetweenTwoSingularFacesHasNoWeight) {
  EdgeIter e = nullptr;
  auto mesh = diskWithSingularPair(e);
  ASSERT_NE(e->he->face->fieldIndex(2.), 0.);
  ASSERT_NE(e->he->flip->face->fieldIndex(2.), 0.);
  e->omega = NAN;
  SparseMatrix<Real> A;
  mesh->buildEnergy(A, 0);

  int I = 2 * e->he->vertex->index, J = 2 * e->he->flip->vertex->index;
  for (int a : {I, I + 1})
    for (int b : {J, J + 1}) {
      EXPECT_EQ(A.value(a, b), 0.);
      EXPECT_EQ(A.value(b, a), 0.);
    }
  EXPECT_TRUE(std::isfinite(e->omega)); // still stored

  // The diagonal holds only the other edges' weights.
  double diagonal = 1e-4;
  HalfEdgeIter h = e->he->vertex->he;
  do {
    if (h->edge != e) diagonal += 0.5 * (cornerSide(h) + cornerSide(h->flip));
    h = h->flip->next;
  } while (h != e->he->vertex->he);
  EXPECT_NEAR(A.value(I, I), diagonal, 1e-12);
  EXPECT_EQ(A.value(I + 1, I + 1), A.value(I, I));
}

TEST(StripeEnergy, VertexWithoutFieldCountsAsCrossingEverywhere) {
  auto mesh = gridWithFieldAlongX(3, 10.);
  Vertex& v = mesh->vertices[5]; // interior vertex (1, 1)
  v.directionField = Complex(0., 0.);
  SparseMatrix<Real> A;
  mesh->buildEnergy(A, 0);
  HalfEdgeIter h = v.he;
  do {
    EXPECT_TRUE(h->edge->crossing) << "edge " << h->edge->index;
    EXPECT_TRUE(std::isfinite(h->edge->omega));
    h = h->flip->next;
  } while (h != v.he);
}

// ---------------------------------------------------------------------------
// Integration over one triangle

// Two triangles of the unit square sharing the diagonal from vertex 0 to 2:
// F = (0, 1, 2), G = (0, 2, 3).
const char* kSquare = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                      "f 1 2 3\nf 1 3 4\n";

// One face of a small mesh (by default the only face of a unit triangle);
// corners q (vertex i), r (vertex j), t (vertex l) of the face loop from the
// face's `he`.
struct Triangle {
  explicit Triangle(const std::string& obj = Generators::singleTriangle(), int faceIndex = 0)
      : mesh(meshOf(obj)), face(mesh->faces[faceIndex]), q(face.he), r(q->next), t(r->next) {}

  std::unique_ptr<Mesh> mesh;
  Face& face;
  HalfEdgeIter q, r, t;

  static void setOriented(HalfEdgeIter h, double omega) {
    h->edge->omega = h->isCanonical() ? omega : -omega;
  }
};

Complex phase(double a) { return Complex(std::cos(a), std::sin(a)); }

struct WindingCase {
  const char* name;
  double phi[3];      // phases at i, j, l on the sheet of i
  bool crosses[3];    // sheet change along q, r, t
  double expected[3]; // corner values before and after spreading
  double n;
};

TEST(StripeCoordinates, TriangleIntegrationFollowsSheetsAndSpreadsWinding) {
  const double third = kTwoPi / 3.;
  const WindingCase cases[] = {
      // Steps of more than a quarter turn, so that a wrong sign on any 1-form
      // moves a corner by a whole turn instead of vanishing in the
      // correction term.
      {"regular", {0.2, 2.4, 4.1}, {false, false, false}, {0.2, 2.4, 4.1}, 0.},
      {"crossing on i-j and j-l", {0.2, 2.4, 4.1}, {true, true, false}, {0.2, 2.4, 4.1}, 0.},
      {"crossing on j-l and l-i", {0.2, 2.4, 4.1}, {false, true, true}, {0.2, 2.4, 4.1}, 0.},
      {"crossing on i-j and l-i", {0.2, 2.4, 4.1}, {true, false, true}, {0.2, 2.4, 4.1}, 0.},
      // No 1-form, phases turning once around: the values 0, 2pi/3, 4pi/3
      // are moved back by 2pi/3 and 4pi/3.
      {"winding +1", {0., third, 2. * third}, {false, false, false}, {0., 0., 0.}, 1.},
      {"winding -1", {0., -third, -2. * third}, {false, false, false}, {0., 0., 0.}, -1.},
  };
  // In the square's second face the halfedge from j to l runs against its
  // edge, so the orientation signs of the integration are exercised too.
  const std::pair<const char*, int> faces[] = {{"single triangle", -1}, {"square, face G", 1}};
  for (const auto& where : faces)
    for (const WindingCase& c : cases) {
      SCOPED_TRACE(std::string(where.first) + ", " + c.name);
      Triangle tri = where.second < 0 ? Triangle() : Triangle(kSquare, where.second);
      if (where.second >= 0) {
        ASSERT_FALSE(tri.r->isCanonical());
      }
      HalfEdgeIter corners[3] = {tri.q, tri.r, tri.t};
      // The sheet of each corner relative to i. A vertex stores its phase on
      // its own sheet (conjugated on the other one), and the 1-form of a
      // halfedge is the phase step as seen on its tail's sheet; on a crossing
      // edge that value is the same from both ends.
      double sheet[3] = {1., c.crosses[0] ? -1. : 1., c.crosses[2] ? -1. : 1.};
      ASSERT_EQ(c.crosses[1], sheet[1] != sheet[2]);
      for (int k = 0; k < 3; k++) {
        HalfEdgeIter h = corners[k];
        double step = c.n != 0. ? 0. : c.phi[(k + 1) % 3] - c.phi[k];
        h->edge->crossing = c.crosses[k];
        if (c.crosses[k]) {
          h->edge->omega = sheet[k] * step;
        } else {
          Triangle::setOriented(h, sheet[k] * step);
        }
        Complex z = phase(c.phi[k]);
        h->vertex->parameterization = sheet[k] < 0. ? z.bar() : z;
      }
      tri.mesh->assignTextureCoordinates(0);
      for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(corners[k]->texcoord.re, c.expected[k], 1e-12) << "corner " << k;
      }
      EXPECT_EQ(tri.face.paramIndex[0], c.n);
    }
}

TEST(StripeCoordinates, OnlyTheRequestedComponentIsWritten) {
  Triangle tri;
  for (Vertex& v : tri.mesh->vertices) v.parameterization = Complex(1., 0.);
  for (HalfEdge& h : tri.mesh->halfedges) h.texcoord = Complex(5., 6.);
  tri.face.paramIndex[0] = 3.;
  tri.mesh->assignTextureCoordinates(1);
  for (HalfEdgeIter h : {tri.q, tri.r, tri.t}) {
    EXPECT_EQ(h->texcoord.re, 5.);
    EXPECT_EQ(h->texcoord.im, 0.);
  }
  EXPECT_EQ(tri.face.paramIndex[0], 3.);
  EXPECT_EQ(tri.face.paramIndex[1], 0.);
  // The boundary loop's corners are not written by a pass.
  for (HalfEdge& h : tri.mesh->halfedges) {
    if (h.onBoundary) {
      EXPECT_TRUE(samePoint(h.texcoord, Complex(5., 6.)));
    }
  }
}

// ---------------------------------------------------------------------------
// Whole passes

TEST(StripeCoordinates, ConstantFieldGivesLinearCoordinateOnFlatGrid) {
  const double nu = Mesh().stripeFrequency;
  auto mesh = gridWithFieldAlongX(8, nu);
  {
    Console console;
    mesh->computeParameterization(0);
    EXPECT_EQ(console.err(), "Computing stripe pattern...\n");
  }
  for (Face& f : mesh->faces) {
    if (f.isBoundary()) continue;
    EXPECT_EQ(f.paramIndex[0], 0.) << "face " << f.index;
    Vertex& i = *f.he->vertex;
    // On the sheet of the face's first corner the coordinate is
    // +-nu x + constant: the 1-form is exact, so the smallest eigenvector
    // has exactly its phases (the shift only changes the moduli).
    HalfEdgeIter h = f.he;
    do {
      double dx = h->vertex->position.x - i.position.x;
      EXPECT_NEAR(h->texcoord.re - f.he->texcoord.re, sheetAlongX(i) * nu * dx, 1e-10 * nu)
          << "face " << f.index;
      h = h->next;
    } while (h != f.he);
  }
  for (Vertex& v : mesh->vertices) EXPECT_NEAR(v.parameterization.norm(), 1., 1e-12);
}

TEST(StripeCoordinates, ParameterizeRestoresFieldAndIsSeeded) {
  auto mesh = smoothestMesh(Generators::icosphere(2), 8.);
  std::vector<Complex> field;
  for (Vertex& v : mesh->vertices) field.push_back(v.directionField);

  mesh->nCoordinateFunctions = 2;
  std::vector<Complex> first;
  {
    Console console;
    mesh->parameterize();
    EXPECT_EQ(console.err(), "Computing stripe pattern...\nComputing stripe pattern...\n");
  }
  EXPECT_EQ(mesh->nComputedCoordinateFunctions, 2u);
  for (size_t k = 0; k < field.size(); k++) {
    EXPECT_EQ(std::memcmp(&field[k], &mesh->vertices[k].directionField, sizeof(Complex)), 0);
  }
  for (HalfEdge& h : mesh->halfedges) first.push_back(h.texcoord);

  std::srand(99); // the passes seed the generator themselves
  for (HalfEdge& h : mesh->halfedges)
    if (!h.onBoundary) h.texcoord = Complex(0., 0.);
  {
    Console quiet;
    mesh->parameterize();
  }
  for (size_t k = 0; k < first.size(); k++) {
    ASSERT_EQ(mesh->halfedges[k].texcoord.re, first[k].re);
    ASSERT_EQ(mesh->halfedges[k].texcoord.im, first[k].im);
  }

  // One coordinate: one pass, component 1 keeps what it held.
  mesh->nCoordinateFunctions = 1;
  for (HalfEdge& h : mesh->halfedges) h.texcoord.im = 42.;
  {
    Console console;
    mesh->parameterize();
    EXPECT_EQ(console.err(), "Computing stripe pattern...\n");
  }
  EXPECT_EQ(mesh->nComputedCoordinateFunctions, 1u);
  for (HalfEdge& h : mesh->halfedges) EXPECT_EQ(h.texcoord.im, 42.);
}

TEST(StripeCoordinates, ReleasedFieldOperatorsChangeNoStripeBit) {
  // What the batch tool does between its field and its stripes: the field's matrices
  // and analyses go, the stripes' mass matrix stays, and the stripes keep their bits.
  for (unsigned coordinates : {1u, 2u}) {
    auto kept = smoothestMesh(Generators::icosphere(3), 8.);
    auto released = smoothestMesh(Generators::icosphere(3), 8.);
    released->releaseFieldOperators();
    EXPECT_EQ(released->fieldEnergy.nNonZeros(), 0);
    EXPECT_EQ(released->massMatrix.nNonZeros(), 0);
    EXPECT_EQ(released->realMassMatrix.nNonZeros(), kept->realMassMatrix.nNonZeros());
    for (Mesh* m : {kept.get(), released.get()}) {
      m->nCoordinateFunctions = coordinates;
      Console quiet;
      m->parameterize();
    }
    for (size_t k = 0; k < kept->halfedges.size(); k++)
      ASSERT_EQ(std::memcmp(&kept->halfedges[k].texcoord, &released->halfedges[k].texcoord,
                            sizeof(Complex)),
                0)
          << coordinates << " coordinate(s), halfedge " << k;
  }
}

TEST(StripeCoordinates, VertexOrderingGivesTheSameStripesUpToRounding) {
  // Another ordering only moves last bits: the same eigenvector, the same windings,
  // coordinates within rounding; the field's solves are not affected, and the
  // mesh's later solves go back to the library's ordering.
  auto mesh = smoothestMesh(Generators::icosphere(3), 8.);
  mesh->nCoordinateFunctions = 2;
  std::vector<Complex> library;
  std::vector<double> windings;
  {
    Console quiet;
    mesh->parameterize();
  }
  for (const HalfEdge& h : mesh->halfedges) library.push_back(h.texcoord);
  for (const Face& f : mesh->faces) windings.push_back(f.paramIndex[0] + 3. * f.paramIndex[1]);
  // The library-ordered analysis is kept, so a pass that ignored the setting would
  // reuse it twice; the vertex-ordered pass analyses once and reuses that once.
  const size_t reused = mesh->symbolicCache.reused();
  mesh->vertexOrdering = true;
  {
    Console quiet;
    mesh->parameterize();
  }
  if (mesh->symbolicCache.reuseOn()) {
    EXPECT_EQ(mesh->symbolicCache.reused(), reused + 1);
  }
  EXPECT_EQ(mesh->symbolicCache.blockOrdering(), 0);
  double largest = 0.;
  for (size_t k = 0; k < library.size(); k++) {
    largest = std::max(largest, std::fabs(mesh->halfedges[k].texcoord.re - library[k].re));
    largest = std::max(largest, std::fabs(mesh->halfedges[k].texcoord.im - library[k].im));
  }
  EXPECT_LT(largest, 1e-6);
  for (size_t k = 0; k < windings.size(); k++)
    EXPECT_EQ(mesh->faces[k].paramIndex[0] + 3. * mesh->faces[k].paramIndex[1], windings[k]) << k;
}

// Fraction of the real faces with a stripe winding among those whose first
// corner satisfies `where`.
double windingFraction(const Mesh& mesh, int coordinate,
                       const std::function<bool(const Vector&)>& where) {
  int faces = 0, winding = 0;
  for (const Face& f : mesh.faces) {
    if (f.isBoundary() || !where(f.he->vertex->position)) continue;
    faces++;
    winding += f.paramIndex[coordinate] != 0.;
  }
  return faces ? double(winding) / faces : 1.;
}

TEST(StripeCoordinates, SmoothestFieldOnSphereGivesFewWindingsAndFiniteCoordinates) {
  auto mesh = smoothestMesh(Generators::icosphere(3), 10.);
  mesh->nCoordinateFunctions = 2;
  {
    Console quiet;
    mesh->parameterize();
  }
  auto anywhere = [](const Vector&) { return true; };
  for (int k : {0, 1}) EXPECT_LT(windingFraction(*mesh, k, anywhere), 0.03) << "coordinate " << k;
  for (HalfEdge& h : mesh->halfedges) ASSERT_TRUE(finite(h.texcoord));
  for (Vertex& v : mesh->vertices) EXPECT_NEAR(v.parameterization.norm(), 1., 1e-12);
}

// Two surfaces in one OBJ text, the second moved by dx along x.
std::string twoSurfaces(const std::string& first, const std::string& second, double dx) {
  std::ostringstream out;
  out.precision(17);
  out << first;
  int offset = 0;
  std::istringstream a(first), b(second);
  std::string line;
  while (std::getline(a, line)) offset += line.rfind("v ", 0) == 0;
  while (std::getline(b, line)) {
    std::istringstream ls(line);
    std::string key;
    ls >> key;
    if (key == "v") {
      double x, y, z;
      ls >> x >> y >> z;
      out << "v " << x + dx << " " << y << " " << z << "\n";
    } else if (key == "f") {
      out << "f";
      int k;
      while (ls >> k) out << " " << k + offset;
      out << "\n";
    }
  }
  return out.str();
}

TEST(StripeCoordinates, EveryComponentGetsConvergedStripes) {
  // A unit sphere around the origin and a flat disk around (3, 0, 0).
  auto mesh =
      smoothestMesh(twoSurfaces(Generators::icosphere(3), Generators::flatDisk(6), 3.), 10.);
  {
    Console quiet;
    mesh->computeParameterization(0);
  }
  EXPECT_LT(windingFraction(*mesh, 0, [](const Vector& p) { return p.x < 1.5; }), 0.03);
  EXPECT_LT(windingFraction(*mesh, 0, [](const Vector& p) { return p.x > 1.5; }), 0.03);
}

// ---------------------------------------------------------------------------
// Loops of singular faces

// Checks face.loopPhase[k] against the mesh's current pass: the loop lands on
// the corners' stripe values (their cosines, whatever the sheet) and, being
// unwrapped, each step stays within half a turn of its edge's 1-form,
// however large that is. Returns the largest |1-form| met.
double expectLoopFollowsThePass(const Mesh& mesh, int k) {
  double largest = 0.;
  int singular = 0;
  for (const Face& f : mesh.faces) {
    if (f.isBoundary() || f.fieldIndex(2.) == 0.) continue;
    singular++;
    const double* theta = f.loopPhase[k];
    HalfEdgeCIter h = f.he;
    for (int i = 0; i < 3; i++, h = h->next) {
      SCOPED_TRACE("face " + std::to_string(f.index) + " corner " + std::to_string(i));
      EXPECT_NEAR(std::cos(theta[i]), h->vertex->parameterization.re, 1e-9);
      const double step = theta[i + 1] - theta[i];
      EXPECT_LE(std::fabs(std::fabs(step) - std::fabs(h->omega())), M_PI + 1e-9);
      largest = std::max(largest, std::fabs(h->omega()));
    }
    EXPECT_NEAR(std::cos(theta[3]), std::cos(theta[0]), 1e-9);
    EXPECT_NEAR(std::sin(theta[3]), -std::sin(theta[0]), 1e-9) << "the loop comes back negated";
  }
  EXPECT_GT(singular, 0);
  return largest;
}

TEST(SingularLoop, FollowsLargeOneFormsUnwrapped) {
  // Frequency 130 on a unit sphere of 1280 triangles: edges carry several
  // radians, so a step wrapped into (-pi, pi] would lose whole periods.
  auto mesh = smoothestMesh(Generators::icosphere(3), 130.);
  {
    Console quiet;
    mesh->computeParameterization(0);
  }
  EXPECT_GT(expectLoopFollowsThePass(*mesh, 0), 2. * M_PI);
}

TEST(SingularLoop, EachCoordinateKeepsItsLoopThroughAnAnimationFrame) {
  TestMeshes::TempDir dir;
  ASSERT_TRUE(TestMeshes::writeText(dir.file("sphere.obj"), Generators::icosphere(3)));
  Session session;
  Console quiet;
  ASSERT_EQ(session.open(dir.file("sphere.obj")), 0);
  session.mesh.stripeFrequency = 40.;
  session.setCoordinates(2);
  session.processSmoothest();
  // The last pass was coordinate 1: the mesh holds its values now.
  expectLoopFollowsThePass(session.mesh, 1);
  std::vector<std::vector<double>> before;
  for (const Face& f : session.mesh.faces) {
    before.emplace_back(f.loopPhase[0], f.loopPhase[0] + 4);
    before.back().insert(before.back().end(), f.loopPhase[1], f.loopPhase[1] + 4);
  }

  session.animationFrame(); // coordinate 0 only, on a slightly turned field
  expectLoopFollowsThePass(session.mesh, 0);
  int moved = 0;
  for (const Face& f : session.mesh.faces) {
    const std::vector<double>& b = before[f.index];
    for (int i = 0; i < 4; i++) {
      EXPECT_EQ(f.loopPhase[1][i], b[4 + i]) << "face " << f.index;
      moved += f.loopPhase[0][i] != b[i];
    }
  }
  EXPECT_GT(moved, 0) << "coordinate 0 should have been recomputed";
}

// ---------------------------------------------------------------------------
// Gluing

struct GlueCase {
  const char* name;
  std::function<Complex(const Complex&)> move; // applied to G's coordinates
  bool aligned;                                // whether G is brought back
};

TEST(Gluing, NeighbourIsMovedRigidlyOntoSharedEdge) {
  const Complex shift(3.5, -1.25);
  const GlueCase cases[] = {
      {"translated", [=](const Complex& p) { return p + shift; }, true},
      {"half turn", [=](const Complex& p) { return -p + shift; }, true},
      {"mirrored in coordinate 1", [=](const Complex& p) { return p.bar() + shift; }, true},
      {"mirrored in coordinate 0", [=](const Complex& p) { return -p.bar() + shift; }, true},
      {"quarter turn", [=](const Complex& p) { return Complex(-p.im, p.re) + shift; }, false},
      {"collapsed edge", [=](const Complex&) { return shift; }, false},
  };
  for (const GlueCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto mesh = meshOf(kSquare);
    setWorldLineField(*mesh, [](const Vector&) { return Complex(1., 0.); });
    Face& F = mesh->faces[0];
    Face& G = mesh->faces[1];
    ASSERT_EQ(F.fieldIndex(2.), 0.);
    ASSERT_EQ(G.fieldIndex(2.), 0.);
    // A coordinate pair per vertex, the same in both faces, then G moved.
    const Complex point[4] = {{0.3, 0.1}, {2.0, 0.4}, {1.7, 2.2}, {-0.2, 1.6}};
    for (HalfEdge& h : mesh->halfedges) h.texcoord = point[h.vertex->index];
    HalfEdgeIter g = G.he;
    do {
      g->texcoord = c.move(g->texcoord);
      g = g->next;
    } while (g != G.he);
    std::vector<Complex> before;
    for (int v : {0, 2, 3}) before.push_back(cornerAt(G, &mesh->vertices[v])->texcoord);

    mesh->glueParameterization();
    EXPECT_TRUE(F.visited);
    EXPECT_TRUE(G.visited);
    const int gVertices[3] = {0, 2, 3};
    for (int k = 0; k < 3; k++) {
      int v = gVertices[k];
      Complex p = cornerAt(G, &mesh->vertices[v])->texcoord;
      Complex expected = c.aligned ? point[v] : before[k];
      EXPECT_NEAR(p.re, expected.re, 1e-12) << "vertex " << v;
      EXPECT_NEAR(p.im, expected.im, 1e-12) << "vertex " << v;
    }
    // F is the start face and keeps its coordinates.
    for (int v : {0, 1, 2})
      EXPECT_TRUE(samePoint(cornerAt(F, &mesh->vertices[v])->texcoord, point[v]));
  }
}

TEST(Gluing, GluesAgainOnSecondCallAndSkipsWhenNothingQualifies) {
  auto mesh = meshOf(kSquare);
  setWorldLineField(*mesh, [](const Vector&) { return Complex(1., 0.); });
  Face& G = mesh->faces[1];
  for (HalfEdge& h : mesh->halfedges) h.texcoord = Complex(h.vertex->index, 0.5);
  auto moveG = [&](const Complex& by) {
    HalfEdgeIter g = G.he;
    do {
      g->texcoord += by;
      g = g->next;
    } while (g != G.he);
  };
  moveG(Complex(10., 0.));
  mesh->glueParameterization();
  moveG(Complex(0., -7.));
  mesh->glueParameterization();
  for (int v : {0, 2, 3}) {
    EXPECT_NEAR(cornerAt(G, &mesh->vertices[v])->texcoord.re, v, 1e-12);
    EXPECT_NEAR(cornerAt(G, &mesh->vertices[v])->texcoord.im, 0.5, 1e-12);
  }

  // With a stripe winding on every face no traversal starts.
  for (Face& f : mesh->faces) f.paramIndex[1] = 1.;
  moveG(Complex(1., 1.));
  std::vector<Complex> before;
  for (HalfEdge& h : mesh->halfedges) before.push_back(h.texcoord);
  mesh->glueParameterization();
  for (size_t k = 0; k < before.size(); k++)
    EXPECT_TRUE(samePoint(mesh->halfedges[k].texcoord, before[k]));
  for (Face& f : mesh->faces) EXPECT_FALSE(f.visited);
}

TEST(Gluing, WrittenFlatGridAgreesAcrossEdgesAndReadsBack) {
  // A field at an angle to every edge: an edge along a stripe direction
  // cannot tell a mirrored neighbour from an aligned one.
  const double nu = 12., angle = 0.3;
  auto mesh = meshOf(Generators::flatGrid(6));
  mesh->stripeFrequency = nu;
  setWorldLineField(*mesh, [=](const Vector&) { return phase(2. * angle); });
  mesh->nCoordinateFunctions = 2;
  TestMeshes::TempDir dir;
  const std::string path = dir.file("striped.obj");
  {
    Console quiet;
    mesh->parameterize();
    ASSERT_EQ(mesh->write(path), 0);
  }
  // No singularity anywhere: every face is reached and every vertex ends with
  // one point, whichever faces meet there.
  for (Face& f : mesh->faces) EXPECT_TRUE(f.visited) << "face " << f.index;
  for (Vertex& v : mesh->vertices) {
    Complex p = faceCorner(v)->texcoord;
    HalfEdgeIter h = v.he;
    do {
      if (!h->onBoundary) {
        EXPECT_NEAR(h->texcoord.re, p.re, 1e-9 * nu) << "vertex " << v.index;
        EXPECT_NEAR(h->texcoord.im, p.im, 1e-9 * nu) << "vertex " << v.index;
      }
      h = h->flip->next;
    } while (h != v.he);
  }

  std::string text = TestMeshes::readText(path);
  TestMeshes::expectStripedObj(text, *mesh);
  auto back = meshOf(text);
  ASSERT_EQ(back->faces.size(), mesh->faces.size());
  for (size_t k = 0; k < mesh->faces.size(); k++) {
    Face& f = mesh->faces[k];
    if (f.isBoundary()) continue;
    HalfEdgeIter h = f.he;
    do {
      Complex written = cornerAt(back->faces[k], &back->vertices[h->vertex->index])->texcoord;
      // Six significant digits of u = coordinate / 2pi + 0.5.
      for (int c : {0, 1}) {
        double u = h->texcoord[c] / kTwoPi + 0.5;
        EXPECT_NEAR(written[c] / kTwoPi + 0.5, u, 1e-5 * std::max(1., std::fabs(u)));
      }
      h = h->next;
    } while (h != f.he);
  }
}

// ---------------------------------------------------------------------------
// End to end through the library

TEST(StripesEndToEnd, ReadFieldStripesWrite) {
  const std::pair<const char*, std::string> inputs[] = {
      {"bumpy sphere", Generators::bumpySphere(2, 0.2)},
      {"flat disk", Generators::flatDisk(4)},
  };
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.first);
    TestMeshes::TempDir dir;
    const std::string in = dir.file("in.obj"), out1 = dir.file("out1.obj"),
                      out2 = dir.file("out2.obj");
    ASSERT_TRUE(TestMeshes::writeText(in, input.second));
    Mesh mesh;
    Console quiet;
    ASSERT_EQ(mesh.read(in), 0);
    mesh.stripeFrequency = 20.;
    mesh.computeSmoothestSection();

    mesh.parameterize();
    std::vector<Complex> before;
    for (HalfEdge& h : mesh.halfedges) before.push_back(h.texcoord);
    ASSERT_EQ(mesh.write(out1), 0);
    for (size_t k = 0; k < before.size(); k++) // one coordinate: no gluing
      ASSERT_TRUE(samePoint(mesh.halfedges[k].texcoord, before[k]));
    TestMeshes::expectStripedObj(TestMeshes::readText(out1), mesh);

    mesh.nCoordinateFunctions = 2;
    mesh.parameterize();
    ASSERT_EQ(mesh.write(out2), 0);
    TestMeshes::expectStripedObj(TestMeshes::readText(out2), mesh);
  }
}

} // namespace
