// Stripe energy, stripe coordinates, gluing and the striped OBJ output.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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
#include "LineField.h"
#include "Mesh.h"
#include "MeshExport.h"
#include "MeshImport.h"
#include "Session.h"
#include "StripePattern.h"
#include "TestMeshes.h"

using namespace Korvo;

namespace {

const double kTwoPi = 2. * M_PI;

// Keeps both standard streams in memory while alive: the field code reports
// on standard output, the stripe code on standard error.
using Console = TestMeshes::ConsoleCapture;

// A mesh with its operators, field, settings and stripes, as Session holds them.
using Pattern = TestMeshes::MeshPattern;

std::unique_ptr<Pattern> smoothestMesh(const std::string& obj, double frequency) {
  auto pattern = TestMeshes::patternOf(obj);
  pattern->settings.frequency = frequency;
  Console quiet;
  pattern->computeSmoothest();
  return pattern;
}

// The pattern's stripe matrix and one stripe pass of one coordinate.
void energyOf(Pattern& p, SparseMatrix<Real>& A) {
  buildEnergy(p.mesh, p.operators, p.field, p.settings, p.stripes, A);
}
void pass(Pattern& p, int coordinate) {
  computeParameterization(p.mesh, p.operators, p.field, p.settings, coordinate, p.cache, p.stripes);
}
std::vector<Complex> glued(const Pattern& p) {
  return glueParameterization(p.mesh, p.operators, p.field, p.stripes);
}

// An outgoing halfedge of v that lies in a real face.
HalfEdgeIter faceCorner(Vertex& v) {
  HalfEdgeIter h = v.he;
  while (h->onBoundary) h = h->flip->next;
  return h;
}

// For a mesh in the plane z = 0 facing +z: the angle in v's frame of the
// world direction at angle a, and the other way round.
double frameAngle(const FieldOperators& ops, Vertex& v, double a) {
  HalfEdgeIter h = faceCorner(v);
  Vector d = h->vector();
  return a - std::atan2(d.y, d.x) + ops.angle(h);
}
double worldAngle(const FieldOperators& ops, Vertex& v, double frame) {
  return frame - frameAngle(ops, v, 0.);
}

// Sets the line field of a planar mesh from its world value u(p) (the line at
// angle arg(u)/2, as complex number of the plane).
void setWorldLineField(Pattern& p, const std::function<Complex(const Vector&)>& u) {
  for (Vertex& v : p.mesh.vertices) {
    double turn = 2. * frameAngle(p.operators, v, 0.);
    p.field.direction[size_t(v.index)] = u(v.position) * Complex(std::cos(turn), std::sin(turn));
  }
}

// +1 when the canonical vector at v points along +x in the world, -1 along -x.
double sheetAlongX(const Pattern& p, Vertex& v) {
  return std::cos(worldAngle(p.operators, v, canonicalVector(p.field, v).arg())) > 0. ? 1. : -1.;
}

std::unique_ptr<Pattern> gridWithFieldAlongX(int n, double frequency) {
  auto pattern = TestMeshes::patternOf(Generators::flatGrid(n));
  pattern->settings.frequency = frequency;
  setWorldLineField(*pattern, [](const Vector&) { return Complex(1., 0.); });
  return pattern;
}

// A flat disk whose field has a zero of each sign inside the two faces of one
// interior edge, so that both faces are singular. Each zero sits near the
// corner opposite the edge, which keeps the field's turn along every edge of
// the two faces below half a turn. The edge is returned.
std::unique_ptr<Pattern> diskWithSingularPair(EdgeIter& shared) {
  auto pattern = TestMeshes::patternOf(Generators::flatDisk(3));
  shared = nullptr;
  for (Edge& e : pattern->mesh.edges) {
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
  setWorldLineField(*pattern, [a, b](const Vector& p) {
    Complex z(p.x, p.y);
    return (z - a) * (z - b).bar();
  });
  return pattern;
}

// One side's share of an edge weight: the cotangent opposite h, or 0 in a
// singular face.
double cornerSide(const Pattern& p, HalfEdgeCIter h) {
  return fieldIndex(p.operators, p.field, *h->face) == 0. ? h->cotan() : 0.;
}

// sum_e w_e |psi_j' - e^{i omega_e} psi_i|^2 + 1e-4 |x|^2 from the edges'
// stored 1-forms and sheet flags, psi_j' the conjugate on crossing edges.
double edgeSum(const Pattern& p, const DenseMatrix<Real>& x) {
  double sum = 0.;
  for (const Edge& e : p.mesh.edges) {
    int i = e.he->vertex->index, j = e.he->flip->vertex->index;
    double w = 0.5 * (cornerSide(p, e.he) + cornerSide(p, e.he->flip));
    Complex psiI(x(2 * i), x(2 * i + 1)), psiJ(x(2 * j), x(2 * j + 1));
    if (p.stripes.crossing[size_t(e.index)]) psiJ = psiJ.bar();
    const double omega = p.stripes.omega[size_t(e.index)];
    sum += w * (psiJ - Complex(std::cos(omega), std::sin(omega)) * psiI).norm2();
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
  std::function<std::unique_ptr<Pattern>()> make;
};

std::vector<EnergyCase> energyCases() {
  return {
      {"flat grid, field along x", [] { return gridWithFieldAlongX(6, 40.); }},
      {"flat disk, two singular faces",
       [] {
         EdgeIter e;
         auto pattern = diskWithSingularPair(e);
         pattern->settings.frequency = 25.;
         return pattern;
       }},
      {"icosphere, smoothest field", [] { return smoothestMesh(Generators::icosphere(2), 9.); }},
  };
}

TEST(StripeEnergy, SymmetricAndEqualToTheEdgeSum) {
  for (const EnergyCase& c : energyCases()) {
    SCOPED_TRACE(c.name);
    auto pattern = c.make();
    SparseMatrix<Real> A(3, 3);
    A(0, 2) = 7.; // stale entries must go
    energyOf(*pattern, A);
    const int n = 2 * int(pattern->mesh.vertices.size());
    ASSERT_EQ(A.nRows(), n);
    ASSERT_EQ(A.nColumns(), n);
    for (const auto& entry : A.entries()) {
      int col = entry.first.first, row = entry.first.second;
      ASSERT_TRUE(std::isfinite(double(entry.second)));
      ASSERT_EQ(A.value(col, row), double(entry.second)) << "(" << row << ", " << col << ")";
    }
    for (unsigned seed : {1u, 2u, 3u}) {
      DenseMatrix<Real> x = randomVector(n, seed);
      double expected = edgeSum(*pattern, x);
      EXPECT_NEAR(quadraticForm(A, x), expected, 1e-10 * std::fabs(expected));
    }

    // A fresh matrix gets the same entries: nothing A held before stays in it.
    SparseMatrix<Real> B;
    energyOf(*pattern, B);
    ASSERT_EQ(B.nNonZeros(), A.nNonZeros());
    for (const auto& entry : A.entries()) {
      EXPECT_EQ(B.value(entry.first.second, entry.first.first), double(entry.second));
    }
  }
}

TEST(StripeEnergy, ConstantFieldOnFlatGridGivesExactOneForm) {
  const double nu = 40.;
  auto pattern = gridWithFieldAlongX(6, nu);
  SparseMatrix<Real> A;
  energyOf(*pattern, A);
  int crossings = 0, perpendicular = 0;
  for (Edge& e : pattern->mesh.edges) {
    Vertex& i = *e.he->vertex;
    Vertex& j = *e.he->flip->vertex;
    double dx = j.position.x - i.position.x;
    const double omega = pattern->stripes.omega[size_t(e.index)];
    const bool crossing = pattern->stripes.crossing[size_t(e.index)] != 0;
    EXPECT_NEAR(omega, sheetAlongX(*pattern, i) * nu * dx, 1e-10 * nu) << "edge " << e.index;
    EXPECT_EQ(crossing, sheetAlongX(*pattern, i) != sheetAlongX(*pattern, j)) << "edge " << e.index;
    crossings += crossing;
    perpendicular += dx == 0.;
  }
  // Both kinds of edge occur, so the checks above saw both sheet cases.
  EXPECT_GT(crossings, 0);
  EXPECT_GT(perpendicular, 0);
}

TEST(StripeEnergy, EdgeBetweenTwoSingularFacesHasNoWeight) {
  EdgeIter e = nullptr;
  auto pattern = diskWithSingularPair(e);
  const Pattern& p = *pattern;
  ASSERT_NE(fieldIndex(p.operators, p.field, *e->he->face), 0.);
  ASSERT_NE(fieldIndex(p.operators, p.field, *e->he->flip->face), 0.);
  double& omega = pattern->stripes.omega[size_t(e->index)];
  omega = NAN;
  SparseMatrix<Real> A;
  energyOf(*pattern, A);

  int I = 2 * e->he->vertex->index, J = 2 * e->he->flip->vertex->index;
  for (int a : {I, I + 1})
    for (int b : {J, J + 1}) {
      EXPECT_EQ(A.value(a, b), 0.);
      EXPECT_EQ(A.value(b, a), 0.);
    }
  EXPECT_TRUE(std::isfinite(omega)); // still stored

  // The diagonal holds only the other edges' weights.
  double diagonal = 1e-4;
  HalfEdgeIter h = e->he->vertex->he;
  do {
    if (h->edge != e) diagonal += 0.5 * (cornerSide(p, h) + cornerSide(p, h->flip));
    h = h->flip->next;
  } while (h != e->he->vertex->he);
  EXPECT_NEAR(A.value(I, I), diagonal, 1e-12);
  EXPECT_EQ(A.value(I + 1, I + 1), A.value(I, I));
}

TEST(StripeEnergy, VertexWithoutFieldCountsAsCrossingEverywhere) {
  auto pattern = gridWithFieldAlongX(3, 10.);
  Vertex& v = pattern->mesh.vertices[5]; // interior vertex (1, 1)
  pattern->field.direction[5] = Complex(0., 0.);
  SparseMatrix<Real> A;
  energyOf(*pattern, A);
  HalfEdgeIter h = v.he;
  do {
    EXPECT_TRUE(pattern->stripes.crossesSheets(h)) << "edge " << h->edge->index;
    EXPECT_TRUE(std::isfinite(pattern->stripes.omegaAlong(h)));
    h = h->flip->next;
  } while (h != v.he);
}

// ---------------------------------------------------------------------------
// Integration over one triangle, and over the triangles of a pass

// Two triangles of the unit square sharing the diagonal from vertex 0 to 2:
// F = (0, 1, 2), G = (0, 2, 3).
const char* kSquare = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                      "f 1 2 3\nf 1 3 4\n";

Complex phase(double a) { return Complex(std::cos(a), std::sin(a)); }

// The corners of a face from its `he`, the vertices' values and the face's winding.
struct FaceLoop {
  HalfEdgeCIter corner[3];
  double t[3]; // the corners' coordinate k
  double n;    // the face's winding of coordinate k
};
FaceLoop faceLoop(const StripeCoordinates& stripes, const Face& f, int k) {
  FaceLoop loop;
  HalfEdgeCIter h = f.he;
  for (int c = 0; c < 3; c++, h = h->next) {
    loop.corner[c] = h;
    loop.t[c] = stripes.texcoord[size_t(h->index)][k];
  }
  loop.n = stripes.paramIndex[size_t(f.index)][size_t(k)];
  return loop;
}

// One face of a small mesh (by default the only face of a unit triangle) whose
// vertices' values and edges' 1-forms a test sets by hand; corners q (vertex i),
// r (vertex j), t (vertex l) of the face loop from the face's `he`, as faceLoop
// lists them.
struct Triangle {
  explicit Triangle(const std::string& obj = Generators::singleTriangle(), int faceIndex = 0)
      : pattern(TestMeshes::patternOf(obj)), stripes(pattern->stripes),
        face(pattern->mesh.faces[size_t(faceIndex)]), q(face.he), r(q->next), t(r->next) {}

  std::unique_ptr<Pattern> pattern;
  StripeCoordinates& stripes;
  Face& face;
  HalfEdgeIter q, r, t;

  void setOriented(HalfEdgeIter h, double omega) {
    stripes.omega[size_t(h->edge->index)] = h->isCanonical() ? omega : -omega;
  }
  // The corners' coordinate from the vertices' values and the edges' 1-forms, as a pass
  // ends.
  FaceLoop assign(int coordinate) {
    assignTextureCoordinates(pattern->mesh, pattern->operators, pattern->field, coordinate, nullptr,
                             stripes);
    return faceLoop(stripes, face, coordinate);
  }
};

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
        tri.stripes.crossing[size_t(h->edge->index)] = c.crosses[k];
        if (c.crosses[k]) {
          tri.stripes.omega[size_t(h->edge->index)] = sheet[k] * step;
        } else {
          tri.setOriented(h, sheet[k] * step);
        }
        Complex z = phase(c.phi[k]);
        tri.stripes.parameterization[size_t(h->vertex->index)] = sheet[k] < 0. ? z.bar() : z;
      }
      const FaceLoop loop = tri.assign(0);
      for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(loop.t[k], c.expected[k], 1e-12) << "corner " << k;
      }
      EXPECT_EQ(loop.n, c.n);
    }
}

// The same integration as a real pass ends it. A flat disk whose field circles its
// centre: the number of stripes grows outwards, so stripes end inside faces (windings),
// and at this frequency every edge carries more than a quarter turn, where a step taken
// modulo 2 pi would lose whole turns. In every triangle the pass integrates the
// vertices' values along the edges' 1-forms on the sheet of its first corner and spreads
// the winding n over the corners by n (0, 2 pi/3, 4 pi/3): with the spread taken back
// each corner lands on its vertex's value (its cosine, whatever the sheet), each step
// stays within half a turn of its edge's 1-form, and the loop closes n whole turns later.
TEST(StripeCoordinates, PassIntegrationLandsOnTheVerticesAndSpreadsWindings) {
  auto pattern = TestMeshes::patternOf(Generators::flatDisk(16));
  pattern->settings.frequency = 40.;
  setWorldLineField(*pattern, [](const Vector& p) {
    const Complex around(-p.y, p.x);
    return around.norm2() > 0. ? around * around / around.norm2() : Complex(1., 0.);
  });
  {
    Console quiet;
    pass(*pattern, 0);
  }
  const StripeCoordinates& stripes = pattern->stripes;
  const double third = kTwoPi / 3.;
  int regular = 0, winding = 0;
  double largest = 0.;
  for (const Face& f : pattern->mesh.faces) {
    if (f.isBoundary() || fieldIndex(pattern->operators, pattern->field, f) != 0.) continue;
    const FaceLoop loop = faceLoop(stripes, f, 0);
    int crossings = 0;
    for (HalfEdgeCIter h : loop.corner) crossings += stripes.crossesSheets(h);
    if (crossings % 2 != 0) continue;
    regular++;
    winding += loop.n != 0.;
    SCOPED_TRACE("face " + std::to_string(f.index) + " winding " + std::to_string(loop.n));
    double unspread[4];
    for (int c = 0; c < 3; c++) unspread[c] = loop.t[c] + loop.n * c * third;
    unspread[3] = unspread[0] + loop.n * kTwoPi;
    for (int c = 0; c < 3; c++) {
      HalfEdgeCIter h = loop.corner[c];
      EXPECT_NEAR(std::cos(unspread[c]), stripes.parameterization[size_t(h->vertex->index)].re,
                  1e-9)
          << "corner " << c;
      const double omega = std::fabs(stripes.omegaAlong(h));
      EXPECT_LE(std::fabs(std::fabs(unspread[c + 1] - unspread[c]) - omega), M_PI + 1e-9)
          << "corner " << c;
      largest = std::max(largest, omega);
    }
  }
  EXPECT_GT(regular, 0);
  EXPECT_GT(winding, 0) << "the case must end stripes";
  EXPECT_GT(largest, M_PI / 2.);
}

// Writing coordinate 1 over corners preset to (5, 6) and windings preset to {3, 7}, for
// inputs without winding: component 0 and winding 0 of every face stay as they were,
// winding 1 becomes 0, and no corner of a boundary loop is written. The caller checks
// component 1 of the faces' corners.
void presetForCoordinateOne(StripeCoordinates& stripes) {
  for (Complex& corner : stripes.texcoord) corner = Complex(5., 6.);
  for (std::array<double, 2>& n : stripes.paramIndex) n = {3., 7.};
}
void expectOnlyCoordinateOneWritten(const Mesh& mesh, const StripeCoordinates& stripes) {
  for (const Face& f : mesh.faces) {
    if (f.isBoundary()) continue;
    SCOPED_TRACE("face " + std::to_string(f.index));
    EXPECT_EQ(stripes.paramIndex[size_t(f.index)][0], 3.);
    EXPECT_EQ(stripes.paramIndex[size_t(f.index)][1], 0.);
    for (HalfEdgeCIter h : faceLoop(stripes, f, 1).corner) {
      EXPECT_EQ(stripes.texcoord[size_t(h->index)].re, 5.);
    }
  }
  for (const HalfEdge& h : mesh.halfedges) {
    if (h.onBoundary) {
      EXPECT_TRUE(samePoint(stripes.texcoord[size_t(h.index)], Complex(5., 6.)));
    }
  }
}

// Hand-set values: every vertex at phase 0 and no 1-form give coordinate 1 = 0 at
// every corner.
TEST(StripeCoordinates, OnlyTheRequestedComponentIsWritten) {
  Triangle tri;
  for (Complex& z : tri.stripes.parameterization) z = Complex(1., 0.);
  presetForCoordinateOne(tri.stripes);
  const FaceLoop loop = tri.assign(1);
  for (int c = 0; c < 3; c++) EXPECT_EQ(loop.t[c], 0.) << "corner " << c;
  expectOnlyCoordinateOneWritten(tri.pattern->mesh, tri.stripes);
}

// A real pass of coordinate 1 with a constant field on the unit square: its values
// follow the field exactly (as on the larger grid below), without winding.
TEST(StripeCoordinates, PassWritesOnlyTheRequestedComponent) {
  const double nu = 2.;
  auto pattern = gridWithFieldAlongX(1, nu);
  StripeCoordinates& stripes = pattern->stripes;
  presetForCoordinateOne(stripes);
  {
    Console quiet;
    pass(*pattern, 1);
  }
  for (Face& f : pattern->mesh.faces) {
    if (f.isBoundary()) continue;
    SCOPED_TRACE("face " + std::to_string(f.index));
    const FaceLoop loop = faceLoop(stripes, f, 1);
    Vertex& i = *f.he->vertex;
    for (int c = 0; c < 3; c++) {
      const double dx = loop.corner[c]->vertex->position.x - i.position.x;
      EXPECT_NEAR(loop.t[c] - loop.t[0], sheetAlongX(*pattern, i) * nu * dx, 1e-10 * nu);
    }
  }
  expectOnlyCoordinateOneWritten(pattern->mesh, stripes);
}

// ---------------------------------------------------------------------------
// Whole passes

TEST(StripeCoordinates, ConstantFieldGivesLinearCoordinateOnFlatGrid) {
  const double nu = StripeSettings().frequency;
  auto pattern = gridWithFieldAlongX(8, nu);
  {
    Console console;
    pass(*pattern, 0);
    EXPECT_EQ(console.err(), "Computing stripe pattern...\n");
  }
  const StripeCoordinates& stripes = pattern->stripes;
  for (Face& f : pattern->mesh.faces) {
    if (f.isBoundary()) continue;
    EXPECT_EQ(stripes.paramIndex[size_t(f.index)][0], 0.) << "face " << f.index;
    Vertex& i = *f.he->vertex;
    // On the sheet of the face's first corner the coordinate is
    // +-nu x + constant: the 1-form is exact, so the smallest eigenvector
    // has exactly its phases (the shift only changes the moduli).
    const double first = stripes.texcoord[size_t(f.he->index)].re;
    HalfEdgeIter h = f.he;
    do {
      double dx = h->vertex->position.x - i.position.x;
      EXPECT_NEAR(stripes.texcoord[size_t(h->index)].re - first, sheetAlongX(*pattern, i) * nu * dx,
                  1e-10 * nu)
          << "face " << f.index;
      h = h->next;
    } while (h != f.he);
  }
  for (const Complex& z : stripes.parameterization) EXPECT_NEAR(z.norm(), 1., 1e-12);
}

TEST(StripeCoordinates, ParameterizeRestoresFieldAndIsSeeded) {
  auto pattern = smoothestMesh(Generators::icosphere(2), 8.);
  const std::vector<Complex> field = pattern->field.direction;
  std::vector<Complex>& corners = pattern->stripes.texcoord;

  pattern->settings.coordinates = 2;
  {
    Console console;
    pattern->computeStripes();
    EXPECT_EQ(console.err(), "Computing stripe pattern...\nComputing stripe pattern...\n");
  }
  EXPECT_EQ(pattern->stripes.computed, 2u);
  ASSERT_EQ(pattern->field.direction.size(), field.size());
  for (size_t k = 0; k < field.size(); k++) {
    EXPECT_EQ(std::memcmp(&field[k], &pattern->field.direction[k], sizeof(Complex)), 0);
  }
  const std::vector<Complex> first = corners;

  std::srand(99); // the passes seed the generator themselves
  for (HalfEdge& h : pattern->mesh.halfedges)
    if (!h.onBoundary) corners[size_t(h.index)] = Complex(0., 0.);
  {
    Console quiet;
    pattern->computeStripes();
  }
  ASSERT_EQ(corners.size(), first.size());
  for (size_t k = 0; k < first.size(); k++) {
    ASSERT_EQ(corners[k].re, first[k].re);
    ASSERT_EQ(corners[k].im, first[k].im);
  }

  // One coordinate: one pass, component 1 keeps what it held.
  pattern->settings.coordinates = 1;
  for (Complex& corner : corners) corner.im = 42.;
  {
    Console console;
    pattern->computeStripes();
    EXPECT_EQ(console.err(), "Computing stripe pattern...\n");
  }
  EXPECT_EQ(pattern->stripes.computed, 1u);
  for (const Complex& corner : corners) EXPECT_EQ(corner.im, 42.);
}

TEST(StripeCoordinates, ReleasedFieldOperatorsChangeNoStripeBit) {
  // What the batch tool does between its field and its stripes: the field's matrices
  // and analyses go, the stripes' mass matrix stays, and the stripes keep their bits.
  for (unsigned coordinates : {1u, 2u}) {
    auto kept = smoothestMesh(Generators::icosphere(3), 8.);
    auto released = smoothestMesh(Generators::icosphere(3), 8.);
    releaseFieldOperators(released->operators);
    released->cache.clear();
    EXPECT_EQ(released->operators.fieldEnergy.nNonZeros(), 0);
    EXPECT_EQ(released->operators.massMatrix.nNonZeros(), 0);
    EXPECT_EQ(released->operators.realMassMatrix.nNonZeros(),
              kept->operators.realMassMatrix.nNonZeros());
    for (Pattern* p : {kept.get(), released.get()}) {
      p->settings.coordinates = coordinates;
      Console quiet;
      p->computeStripes();
    }
    const std::vector<Complex>& a = kept->stripes.texcoord;
    const std::vector<Complex>& b = released->stripes.texcoord;
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); k++)
      ASSERT_EQ(std::memcmp(&a[k], &b[k], sizeof(Complex)), 0)
          << coordinates << " coordinate(s), halfedge " << k;
  }
}

// Coordinate 0's winding plus three times coordinate 1's, per face record.
std::vector<double> windings(const StripeCoordinates& stripes) {
  std::vector<double> w;
  for (const std::array<double, 2>& n : stripes.paramIndex) w.push_back(n[0] + 3. * n[1]);
  return w;
}

TEST(StripeCoordinates, VertexOrderingGivesTheSameStripesUpToRounding) {
  // Another ordering only moves last bits: the same eigenvector, the same windings,
  // coordinates within rounding; the field's solves are not affected, and the
  // mesh's later solves go back to the library's ordering.
  auto pattern = smoothestMesh(Generators::icosphere(3), 8.);
  pattern->settings.coordinates = 2;
  {
    Console quiet;
    pattern->computeStripes();
  }
  const std::vector<Complex> library = pattern->stripes.texcoord;
  const std::vector<double> before = windings(pattern->stripes);
  // The library-ordered analysis is kept, so a pass that ignored the setting would
  // reuse it twice; the vertex-ordered pass analyses once and reuses that once.
  const size_t reused = pattern->cache.reused();
  pattern->settings.vertexOrdering = true;
  {
    Console quiet;
    pattern->computeStripes();
  }
  if (pattern->cache.reuseOn()) {
    EXPECT_EQ(pattern->cache.reused(), reused + 1);
  }
  EXPECT_EQ(pattern->cache.blockOrdering(), 0);
  const std::vector<Complex>& corners = pattern->stripes.texcoord;
  ASSERT_EQ(corners.size(), library.size());
  double largest = 0.;
  for (size_t k = 0; k < library.size(); k++) {
    largest = std::max(largest, std::fabs(corners[k].re - library[k].re));
    largest = std::max(largest, std::fabs(corners[k].im - library[k].im));
  }
  EXPECT_LT(largest, 1e-6);
  const std::vector<double> after = windings(pattern->stripes);
  ASSERT_EQ(after.size(), before.size());
  for (size_t k = 0; k < before.size(); k++) EXPECT_EQ(after[k], before[k]) << k;
}

// Fraction of the real faces with a stripe winding among those whose first
// corner satisfies `where`.
double windingFraction(const Pattern& p, int coordinate,
                       const std::function<bool(const Vector&)>& where) {
  int faces = 0, winding = 0;
  for (const Face& f : p.mesh.faces) {
    if (f.isBoundary() || !where(f.he->vertex->position)) continue;
    faces++;
    winding += p.stripes.paramIndex[size_t(f.index)][size_t(coordinate)] != 0.;
  }
  return faces ? double(winding) / faces : 1.;
}

TEST(StripeCoordinates, SmoothestFieldOnSphereGivesFewWindingsAndFiniteCoordinates) {
  auto pattern = smoothestMesh(Generators::icosphere(3), 10.);
  pattern->settings.coordinates = 2;
  {
    Console quiet;
    pattern->computeStripes();
  }
  auto anywhere = [](const Vector&) { return true; };
  for (int k : {0, 1})
    EXPECT_LT(windingFraction(*pattern, k, anywhere), 0.03) << "coordinate " << k;
  ASSERT_EQ(pattern->stripes.texcoord.size(), pattern->mesh.halfedges.size());
  for (const Complex& corner : pattern->stripes.texcoord) ASSERT_TRUE(finite(corner));
  for (const Complex& z : pattern->stripes.parameterization) EXPECT_NEAR(z.norm(), 1., 1e-12);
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
  auto pattern =
      smoothestMesh(twoSurfaces(Generators::icosphere(3), Generators::flatDisk(6), 3.), 10.);
  {
    Console quiet;
    pass(*pattern, 0);
  }
  EXPECT_LT(windingFraction(*pattern, 0, [](const Vector& p) { return p.x < 1.5; }), 0.03);
  EXPECT_LT(windingFraction(*pattern, 0, [](const Vector& p) { return p.x > 1.5; }), 0.03);
}

// ---------------------------------------------------------------------------
// Loops of singular faces

// Checks the faces' loopPhase[k] against the current pass: the loop lands on
// the corners' stripe values (their cosines, whatever the sheet) and, being
// unwrapped, each step stays within half a turn of its edge's 1-form,
// however large that is. Returns the largest |1-form| met.
double expectLoopFollowsThePass(const PatternView& pattern, int k) {
  const StripeCoordinates& stripes = pattern.stripes;
  double largest = 0.;
  int singular = 0;
  for (const Face& f : pattern.mesh.faces) {
    if (f.isBoundary() || fieldIndex(pattern.operators, pattern.field, f) == 0.) continue;
    singular++;
    const std::array<double, 4>& theta = stripes.loopPhase[size_t(f.index)][size_t(k)];
    HalfEdgeCIter h = f.he;
    for (int i = 0; i < 3; i++, h = h->next) {
      SCOPED_TRACE("face " + std::to_string(f.index) + " corner " + std::to_string(i));
      EXPECT_NEAR(std::cos(theta[i]), stripes.parameterization[size_t(h->vertex->index)].re, 1e-9);
      const double step = theta[i + 1] - theta[i];
      EXPECT_LE(std::fabs(std::fabs(step) - std::fabs(stripes.omegaAlong(h))), M_PI + 1e-9);
      largest = std::max(largest, std::fabs(stripes.omegaAlong(h)));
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
  auto pattern = smoothestMesh(Generators::icosphere(3), 130.);
  {
    Console quiet;
    pass(*pattern, 0);
  }
  EXPECT_GT(expectLoopFollowsThePass(pattern->view(), 0), 2. * M_PI);
}

TEST(SingularLoop, EachCoordinateKeepsItsLoopThroughAnAnimationFrame) {
  TestMeshes::TempDir dir;
  ASSERT_TRUE(TestMeshes::writeText(dir.file("sphere.obj"), Generators::icosphere(3)));
  Session session;
  Console quiet;
  ASSERT_EQ(session.open(dir.file("sphere.obj")), 0);
  ASSERT_TRUE(session.setFrequency(40.));
  session.setCoordinates(2);
  session.processSmoothest();
  // The last pass was coordinate 1: the stripes hold its values now.
  expectLoopFollowsThePass(session.pattern(), 1);
  const auto before = session.stripes().loopPhase;

  session.animationFrame(); // coordinate 0 only, on a slightly turned field
  expectLoopFollowsThePass(session.pattern(), 0);
  const auto& after = session.stripes().loopPhase;
  ASSERT_EQ(after.size(), before.size());
  int moved = 0;
  for (size_t f = 0; f < after.size(); f++) {
    for (int i = 0; i < 4; i++) {
      EXPECT_EQ(after[f][1][i], before[f][1][i]) << "face " << f;
      moved += after[f][0][i] != before[f][0][i];
    }
  }
  EXPECT_GT(moved, 0) << "coordinate 0 should have been recomputed";
}

// ---------------------------------------------------------------------------
// Gluing

// kSquare with a field along x and two coordinates computed, the corners set by the
// test.
std::unique_ptr<Pattern> squareToGlue() {
  auto pattern = TestMeshes::patternOf(kSquare);
  setWorldLineField(*pattern, [](const Vector&) { return Complex(1., 0.); });
  pattern->stripes.computed = 2;
  return pattern;
}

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
    auto pattern = squareToGlue();
    Mesh& mesh = pattern->mesh;
    std::vector<Complex>& corners = pattern->stripes.texcoord;
    Face& F = mesh.faces[0];
    Face& G = mesh.faces[1];
    ASSERT_EQ(fieldIndex(pattern->operators, pattern->field, F), 0.);
    ASSERT_EQ(fieldIndex(pattern->operators, pattern->field, G), 0.);
    // A coordinate pair per vertex, the same in both faces, then G moved.
    const Complex point[4] = {{0.3, 0.1}, {2.0, 0.4}, {1.7, 2.2}, {-0.2, 1.6}};
    for (HalfEdge& h : mesh.halfedges) corners[size_t(h.index)] = point[h.vertex->index];
    HalfEdgeIter g = G.he;
    do {
      corners[size_t(g->index)] = c.move(corners[size_t(g->index)]);
      g = g->next;
    } while (g != G.he);
    std::vector<Complex> before;
    for (int v : {0, 2, 3})
      before.push_back(corners[size_t(cornerAt(G, &mesh.vertices[v])->index)]);
    const std::vector<Complex> unglued = corners;

    const std::vector<Complex> result = glued(*pattern);
    ASSERT_EQ(result.size(), corners.size());
    const int gVertices[3] = {0, 2, 3};
    for (int k = 0; k < 3; k++) {
      int v = gVertices[k];
      Complex p = result[size_t(cornerAt(G, &mesh.vertices[v])->index)];
      Complex expected = c.aligned ? point[v] : before[k];
      EXPECT_NEAR(p.re, expected.re, 1e-12) << "vertex " << v;
      EXPECT_NEAR(p.im, expected.im, 1e-12) << "vertex " << v;
    }
    // F is the start face and keeps its coordinates.
    for (int v : {0, 1, 2})
      EXPECT_TRUE(samePoint(result[size_t(cornerAt(F, &mesh.vertices[v])->index)], point[v]));
    // The stripes themselves stay as the pass left them.
    for (size_t k = 0; k < corners.size(); k++) EXPECT_TRUE(samePoint(corners[k], unglued[k]));
  }
}

TEST(Gluing, GluesAgainOnSecondCallAndSkipsWhenNothingQualifies) {
  auto pattern = squareToGlue();
  Mesh& mesh = pattern->mesh;
  std::vector<Complex>& corners = pattern->stripes.texcoord;
  Face& G = mesh.faces[1];
  for (HalfEdge& h : mesh.halfedges) corners[size_t(h.index)] = Complex(h.vertex->index, 0.5);
  auto moveG = [&](const Complex& by) {
    HalfEdgeIter g = G.he;
    do {
      corners[size_t(g->index)] += by;
      g = g->next;
    } while (g != G.he);
  };
  auto cornerOfG = [&](int v) { return corners[size_t(cornerAt(G, &mesh.vertices[v])->index)]; };
  // Glued coordinates, moved again, glue again.
  moveG(Complex(10., 0.));
  corners = glued(*pattern);
  moveG(Complex(0., -7.));
  corners = glued(*pattern);
  for (int v : {0, 2, 3}) {
    EXPECT_NEAR(cornerOfG(v).re, v, 1e-12);
    EXPECT_NEAR(cornerOfG(v).im, 0.5, 1e-12);
  }

  // With a stripe winding on every face no traversal starts.
  for (std::array<double, 2>& n : pattern->stripes.paramIndex) n[1] = 1.;
  moveG(Complex(1., 1.));
  const std::vector<Complex> result = glued(*pattern);
  ASSERT_EQ(result.size(), corners.size());
  for (size_t k = 0; k < corners.size(); k++) EXPECT_TRUE(samePoint(result[k], corners[k]));
}

TEST(Gluing, WrittenFlatGridAgreesAcrossEdgesAndReadsBack) {
  // A field at an angle to every edge: an edge along a stripe direction
  // cannot tell a mirrored neighbour from an aligned one.
  const double nu = 12., angle = 0.3;
  auto pattern = TestMeshes::patternOf(Generators::flatGrid(6));
  Mesh& mesh = pattern->mesh;
  pattern->settings.frequency = nu;
  setWorldLineField(*pattern, [=](const Vector&) { return phase(2. * angle); });
  pattern->settings.coordinates = 2;
  TestMeshes::TempDir dir;
  const std::string path = dir.file("striped.obj");
  std::vector<Complex> written;
  {
    Console quiet;
    pattern->computeStripes();
    written = writtenTexcoords(mesh, pattern->operators, pattern->field, pattern->stripes);
    ASSERT_EQ(writeMeshFile(path, mesh, written, true), 0);
  }
  // Two coordinates: the file holds them glued.
  const std::vector<Complex> glue = glued(*pattern);
  ASSERT_EQ(written.size(), glue.size());
  for (size_t k = 0; k < glue.size(); k++) EXPECT_TRUE(samePoint(written[k], glue[k])) << k;
  // No singularity anywhere: every face is reached and every vertex ends with
  // one point, whichever faces meet there.
  for (Vertex& v : mesh.vertices) {
    Complex p = written[size_t(faceCorner(v)->index)];
    HalfEdgeIter h = v.he;
    do {
      if (!h->onBoundary) {
        EXPECT_NEAR(written[size_t(h->index)].re, p.re, 1e-9 * nu) << "vertex " << v.index;
        EXPECT_NEAR(written[size_t(h->index)].im, p.im, 1e-9 * nu) << "vertex " << v.index;
      }
      h = h->flip->next;
    } while (h != v.he);
  }

  std::string text = TestMeshes::readText(path);
  TestMeshes::expectStripedObj(text, mesh);
  Mesh back = TestMeshes::meshFromObj(text);
  ASSERT_EQ(back.faces.size(), mesh.faces.size());
  ASSERT_EQ(back.inputTexcoords.size(), back.halfedges.size());
  for (size_t k = 0; k < mesh.faces.size(); k++) {
    Face& f = mesh.faces[k];
    if (f.isBoundary()) continue;
    HalfEdgeIter h = f.he;
    do {
      const Complex read = back.inputTexcoords[size_t(
          cornerAt(back.faces[k], &back.vertices[h->vertex->index])->index)];
      // Six significant digits of u = coordinate / 2pi + 0.5.
      for (int c : {0, 1}) {
        double u = written[size_t(h->index)][c] / kTwoPi + 0.5;
        EXPECT_NEAR(read[c] / kTwoPi + 0.5, u, 1e-5 * std::max(1., std::fabs(u)));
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
    Pattern pattern;
    const Mesh& mesh = pattern.mesh;
    Console quiet;
    ASSERT_EQ(readMeshFile(in, pattern.mesh), 0);
    pattern.rebuild();
    pattern.settings.frequency = 20.;
    pattern.computeSmoothest();

    pattern.computeStripes();
    auto written = [&] {
      return writtenTexcoords(mesh, pattern.operators, pattern.field, pattern.stripes);
    };
    const std::vector<Complex> one = written();
    ASSERT_EQ(one.size(), pattern.stripes.texcoord.size());
    for (size_t k = 0; k < one.size(); k++) // one coordinate: no gluing
      ASSERT_TRUE(samePoint(one[k], pattern.stripes.texcoord[k]));
    ASSERT_EQ(writeMeshFile(out1, mesh, one, true), 0);
    TestMeshes::expectStripedObj(TestMeshes::readText(out1), mesh);

    pattern.settings.coordinates = 2;
    pattern.computeStripes();
    const std::vector<Complex> two = written(), glue = glued(pattern);
    ASSERT_EQ(two.size(), glue.size());
    for (size_t k = 0; k < two.size(); k++) ASSERT_TRUE(samePoint(two[k], glue[k]));
    ASSERT_EQ(writeMeshFile(out2, mesh, two, true), 0);
    TestMeshes::expectStripedObj(TestMeshes::readText(out2), mesh);
  }
}

} // namespace
