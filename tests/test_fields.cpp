// Direction fields: smooth structure, field operators, smoothest, curvature-
// aligned and trivial-connection fields, singularities, and the per-component
// eigen-solver.
#include "ComponentEigensolve.h"
#include "Generators.h"
#include "InverseIteration.h"
#include "LineField.h"
#include "Mesh.h"
#include "MeshIO.h"
#include "StripePattern.h"
#include "TestMeshes.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace Korvo;
namespace G = Korvo::Generators;

namespace {

constexpr double kTwoPi = 2. * M_PI;

using PositionEdit = std::function<void(std::vector<Vertex>&)>;
// A mesh with its field operators and a field (zero until computed).
using Pattern = TestMeshes::MeshPattern;

// Loads OBJ text the way readMeshFile does once the file is open, then builds the
// field operators on it. `edit` may move positions before they are built.
std::unique_ptr<Pattern> load(const std::string& obj, const PositionEdit& edit = nullptr) {
  auto p = std::make_unique<Pattern>();
  std::istringstream in(obj);
  TestMeshes::StreamCapture quiet; // builder warnings are not under test here
  int result = MeshIO::read(in, p->mesh);
  // A fatal assertion returns without a value, so it can't be used in a function that returns a
  // pointer. After a failed read this records the failure and the remaining steps still run on
  // whatever the mesh holds.
  EXPECT_EQ(result, 0);
  if (edit) edit(p->mesh.vertices);
  p->rebuild();
  return p;
}

using TestMeshes::bowtie;
using TestMeshes::triangleWithIsolatedVertex;

std::unique_ptr<Pattern> degenerateGrid() { return load(TestMeshes::degenerateGrid()); }

// Holds a factory rather than a mesh, so a test can ask for a fresh one per degree or per case
// without inheriting changes. The name is a plain pointer and must outlive the struct.
struct NamedMesh {
  const char* name;
  std::function<std::unique_ptr<Pattern>()> make;
};

// The shared hard cases (TestMeshes::hardCases), each loaded afresh.
std::vector<NamedMesh> hardCases() {
  std::vector<NamedMesh> cases;
  // The name pointer and the captured reference both point into the list's elements, not into
  // copies, so those elements have to outlive the returned vector.
  for (const TestMeshes::HardCase& c : TestMeshes::hardCases())
    cases.push_back({c.name.c_str(), [&c] { return load(c.obj); }});
  return cases;
}

bool finite(const Complex& z) { return std::isfinite(z.re) && std::isfinite(z.im); }

// There is no stored back link, so this walks around the face until it meets the halfedge whose
// next is h. A loop of n sides takes n - 1 steps, and the walk ends only because next pointers
// form a closed cycle.
HalfEdgeCIter previous(HalfEdgeCIter h) {
  HalfEdgeCIter g = h;
  while (g->next != h) g = g->next;
  return g;
}

// The next outgoing halfedge counter-clockwise around h's tail.
HalfEdgeCIter ccwNext(HalfEdgeCIter h) { return previous(h)->flip; }

// Corner angle of h's face at h's tail, from the positions.
double cornerAngle(HalfEdgeCIter h) {
  Vector p = h->vertex->position;
  Vector u = h->flip->vertex->position - p;
  Vector w = previous(h)->vertex->position - p;
  // With a zero-length side the unit vectors below would have no direction. In a triangle h->next
  // is the side facing this corner, so the angle is taken from there instead.
  if (u.norm() == 0. || w.norm() == 0.) return h->next->angle();
  // Rounding can push the dot product of two nearly parallel unit vectors just past 1, where acos
  // gives NaN, hence the clamp to [-1, 1].
  return std::acos(std::max(-1., std::min(1., dot(u.unit(), w.unit()))));
}

// Fans of a vertex: maximal counter-clockwise chains of its outgoing
// halfedges, each from a face halfedge whose flip is a loop halfedge to a loop
// halfedge, or a closed cycle.
std::vector<std::vector<HalfEdgeCIter>> fansOf(const Mesh& mesh, const Vertex& v) {
  // Scans the whole mesh instead of circulating from v.he, because at a vertex where several fans
  // meet a circulation reaches just the fan it starts in. An isolated vertex ends up with no fans.
  std::vector<HalfEdgeCIter> out;
  for (const HalfEdge& h : mesh.halfedges)
    if (h.vertex == &v) out.push_back(&h);
  std::vector<std::vector<HalfEdgeCIter>> fans;
  std::vector<HalfEdgeCIter> seen;
  auto isSeen = [&](HalfEdgeCIter h) {
    return std::find(seen.begin(), seen.end(), h) != seen.end();
  };
  // Collects halfedges counter-clockwise from start. It ends at a loop halfedge, which is kept as
  // the last element, or when it comes back to one already seen, which closes the cycle. An open
  // fan with k corners therefore has k + 1 halfedges: at a corner of a single triangle, the face
  // halfedge and then the loop halfedge.
  auto sweep = [&](HalfEdgeCIter start) {
    std::vector<HalfEdgeCIter> fan;
    HalfEdgeCIter h = start;
    while (!isSeen(h)) {
      fan.push_back(h);
      seen.push_back(h);
      if (h->onBoundary) break;
      h = ccwNext(h);
    }
    fans.push_back(fan);
  };
  // Open fans must be swept first, from their clockwise end. Started in the middle, a sweep would
  // stop at the loop halfedge and leave the earlier part behind as a separate, false fan.
  for (HalfEdgeCIter h : out)
    if (!h->onBoundary && h->flip->onBoundary) sweep(h);
  // What is still unseen now belongs to closed cycles, where it doesn't matter which halfedge
  // comes first.
  for (HalfEdgeCIter h : out)
    if (!isSeen(h)) sweep(h);
  return fans;
}

// A second route to the dual area, for checking the mass matrix: it adds a face's area for each
// corner the face has at v and takes a third of the total. Boundary loops are skipped, since they
// are not real surface, and an isolated vertex gets 0.
double dualAreaByFaces(const Mesh& mesh, const Vertex& v) {
  double sum = 0.;
  for (const Face& f : mesh.faces) {
    if (f.isBoundary()) continue;
    HalfEdgeCIter h = f.he;
    do {
      if (h->vertex == &v) sum += f.area();
      h = h->next;
    } while (h != f.he);
  }
  return sum / 3.;
}

DenseMatrix<Complex> randomField(int n, unsigned seed) {
  srand(seed);
  DenseMatrix<Complex> x(n);
  x.randomize();
  return x;
}

// x^H A x computed from the stored entries.
Complex quadraticForm(const SparseMatrix<Complex>& A, const DenseMatrix<Complex>& x) {
  Complex sum;
  // Entry keys are read as (column, row): key.second picks the conjugated factor and key.first the
  // plain one. Swapping them would evaluate the transposed matrix, which for a Hermitian A with
  // complex entries is a different form.
  for (const auto& [key, a] : A.entries()) sum += x(key.second).bar() * a * x(key.first);
  return sum;
}

// Angle that carries a direction from the frame at h's tail to the frame at its head. The same
// edge lies at angle(h) in the first frame and, since the flip points backwards, at angle(flip) +
// pi in the second. With angle(h) = 0 and angle(flip) = pi the result is 2 pi, so no turn. The
// value is not wrapped, which is harmless where it goes through expi with a whole-number degree.
double transportAngle(const FieldOperators& ops, HalfEdgeCIter h) {
  return ops.angle(h->flip) + M_PI - ops.angle(h);
}

Complex expi(double a) { return Complex(std::cos(a), std::sin(a)); }

// A face is assigned to the component of one of its vertices, which is enough because the vertices
// of a face are connected. Entries of boundary loops are included in the sum.
double indexSum(const Pattern& p, const std::vector<int>& componentOf, int component) {
  double s = 0.;
  for (const Face& f : p.mesh.faces) {
    if (componentOf[f.he->vertex->index] == component) s += p.field.singularityIndex[f.index];
  }
  return s;
}

int singularFaces(const LineField& field) {
  int count = 0;
  for (double index : field.singularityIndex) count += index != 0.;
  return count;
}

// The field's value at v.
const Complex& at(const LineField& field, const Vertex& v) { return field.direction[v.index]; }
Complex& at(LineField& field, const Vertex& v) { return field.direction[v.index]; }

} // namespace

// ---------------------------------------------------------------- structure

TEST(SmoothStructure, CoordinatesGrowByCornerAnglesInEveryFan) {
  for (const NamedMesh& c : hardCases()) {
    SCOPED_TRACE(c.name);
    auto p = c.make();
    const FieldOperators& ops = p->operators;
    for (const Vertex& v : p->mesh.vertices) {
      if (v.isIsolated()) continue;
      for (const auto& fan : fansOf(p->mesh, v)) {
        SCOPED_TRACE("vertex " + std::to_string(v.index));
        // A fan that ends in a loop halfedge is open; otherwise the sweep came back to its start.
        const bool closed = !fan.back()->onBoundary;
        double sum = 0.;
        for (HalfEdgeCIter h : fan)
          if (!h->onBoundary) sum += cornerAngle(h);
        // A closed fan is stretched to a full turn. Five corners of pi/3 add up to 5 pi/3, so the
        // scale is 6/5 and each corner counts as 2 pi/5. Open fans keep their true angles, and a
        // zero sum keeps scale 1 rather than dividing by zero.
        const double scale = closed && sum > 0. ? kTwoPi / sum : 1.;
        // Each fan starts at 0 and grows by the (scaled) corner angles.
        double expected = 0.;
        bool startsAtZero = false;
        for (HalfEdgeCIter h : fan) startsAtZero |= ops.angle(h) == 0.;
        EXPECT_TRUE(startsAtZero);
        HalfEdgeCIter start = fan.front();
        // fansOf begins a closed fan at whichever halfedge comes first in the mesh, which need not
        // be the one at coordinate 0, so that one is searched for. An open fan already starts at
        // its clockwise end.
        if (closed) {
          for (HalfEdgeCIter h : fan)
            if (ops.angle(h) == 0.) start = h;
        }
        HalfEdgeCIter h = start;
        for (size_t k = 0; k < fan.size(); k++) {
          EXPECT_NEAR(ops.angle(h), expected, 1e-12);
          // A loop halfedge has no corner of its own, so nothing may be added after it and there
          // is no counter-clockwise successor to visit.
          if (h->onBoundary) break;
          expected += cornerAngle(h) * scale;
          h = ccwNext(h);
        }
        if (closed) {
          // Having gone once around, the running sum must arrive at exactly one full turn, not at
          // the raw angle sum.
          EXPECT_NEAR(expected, kTwoPi, 1e-12);
        }
        if (!closed) {
          EXPECT_NEAR(ops.angle(fan.back()), sum, 1e-12);
        }
      }
    }
  }
}

TEST(SmoothStructure, InteriorVertexStartsAtItsHalfedgeAndStaysBelowFullTurn) {
  auto p = load(G::icosphere(1));
  const FieldOperators& ops = p->operators;
  for (const Vertex& v : p->mesh.vertices) {
    EXPECT_EQ(ops.angle(v.he), 0.);
    HalfEdgeCIter h = v.he;
    do {
      EXPECT_GE(ops.angle(h), 0.);
      EXPECT_LT(ops.angle(h), kTwoPi);
      // Steps clockwise, the reverse of ccwNext. This needs no boundary test because the sphere is
      // closed.
      h = h->flip->next;
    } while (h != v.he);
  }
}

TEST(SmoothStructure, BoundaryVertexOfSingleTriangle) {
  // Each corner is pi/3: the face halfedge starts at 0, the loop halfedge
  // leaving the same vertex carries the unscaled sum pi/3.
  auto p = load(G::singleTriangle());
  // Loop halfedges carry coordinates too, so the triangle has six: three inside and three on its
  // loop.
  ASSERT_EQ(p->operators.angularCoordinate.size(), p->mesh.halfedges.size());
  for (const HalfEdge& h : p->mesh.halfedges)
    EXPECT_NEAR(p->operators.angle(&h), h.onBoundary ? M_PI / 3. : 0., 1e-15);
}

// ---------------------------------------------------------------- operators

TEST(MassMatrix, DiagonalHoldsDualAreasAndNothingElse) {
  for (const NamedMesh& c : hardCases()) {
    SCOPED_TRACE(c.name);
    auto p = c.make();
    const FieldOperators& ops = p->operators;
    const int V = static_cast<int>(p->mesh.vertices.size());
    ASSERT_EQ(ops.massMatrix.nRows(), V);
    ASSERT_EQ(ops.realMassMatrix.nRows(), 2 * V);
    // Exactly V stored entries also means that a vertex with zero dual area, such as an isolated
    // one, keeps its diagonal entry.
    EXPECT_EQ(ops.massMatrix.nNonZeros(), V);
    EXPECT_EQ(ops.realMassMatrix.nNonZeros(), 2 * V);
    for (const Vertex& v : p->mesh.vertices) {
      const int i = v.index;
      const double A = dualAreaByFaces(p->mesh, v);
      EXPECT_NEAR(ops.massMatrix.value(i, i).re, A, 1e-15);
      EXPECT_EQ(ops.massMatrix.value(i, i).im, 0.);
      // The real matrix repeats each area for the two real parts of a complex unknown: vertex i
      // owns rows 2i and 2i + 1, so vertex 3 owns rows 6 and 7.
      EXPECT_NEAR(ops.realMassMatrix.value(2 * i, 2 * i), A, 1e-15);
      EXPECT_NEAR(ops.realMassMatrix.value(2 * i + 1, 2 * i + 1), A, 1e-15);
    }
  }
}

TEST(FieldEnergy, HermitianWithTheEdgeSumAsQuadraticForm) {
  for (const NamedMesh& c : hardCases()) {
    for (unsigned degree : {1u, 2u, 4u}) {
      SCOPED_TRACE(std::string(c.name) + ", degree " + std::to_string(degree));
      auto p = c.make();
      buildFieldEnergy(p->mesh, p->operators, degree);
      const SparseMatrix<Complex>& E = p->operators.fieldEnergy;
      const int V = static_cast<int>(p->mesh.vertices.size());
      ASSERT_EQ(E.nRows(), V);
      ASSERT_EQ(E.nColumns(), V);

      // Cotangents grow very large in thin triangles, so the symmetry tolerance is taken relative
      // to the largest entry. The finite check has to be fatal, as an infinite or NaN scale would
      // make the later comparisons meaningless.
      double scale = 0.;
      for (const auto& [key, a] : E.entries()) {
        ASSERT_TRUE(finite(a));
        scale = std::max(scale, a.norm());
      }
      for (const auto& [key, a] : E.entries()) {
        // The key is (column, row), so passing it in this order reads the mirrored entry, whose
        // conjugate must equal a.
        Complex t = E.value(key.first, key.second).bar();
        EXPECT_NEAR(a.re, t.re, 1e-14 * scale);
        EXPECT_NEAR(a.im, t.im, 1e-14 * scale);
      }
      // The energy carries a diagonal shift of 1e-4, the same amount added to the expected value
      // further down. At an isolated vertex, which no edge touches, the shift is the whole
      // diagonal entry.
      for (int i = 0; i < V; i++) EXPECT_GE(E.value(i, i).re, 1e-4);

      DenseMatrix<Complex> x = randomField(V, 7);
      double expected = 0.;
      for (const Face& f : p->mesh.faces) {
        if (f.isBoundary()) continue;
        HalfEdgeCIter h = f.he;
        do {
          const Complex xi = x(h->vertex->index), xj = x(h->flip->vertex->index);
          // A side contributes half the cotangent of its own face, so an interior edge gets its
          // full weight from two visits, one from either face. Both visits measure the same
          // mismatch: the flip's transport is the opposite turn, and multiplying by a unit complex
          // number doesn't change a length.
          const double w = 0.5 * h->cotan();
          expected += w * (xj - expi(degree * transportAngle(p->operators, h)) * xi).norm2();
          h = h->next;
        } while (h != f.he);
      }
      // Matches the diagonal shift, without which the sum would fall short of the quadratic form
      // by 1e-4 times the squared length of x.
      for (int i = 0; i < V; i++) expected += 1e-4 * x(i).norm2();
      Complex q = quadraticForm(E, x);
      // The tolerance is relative for energies above 1 and absolute below, so a tiny expected
      // value doesn't demand impossible precision.
      EXPECT_NEAR(q.re, expected, 1e-12 * std::max(1., expected));
      // A Hermitian matrix gives a real quadratic form for any x, so an imaginary part here would
      // point to a broken conjugate pair.
      EXPECT_NEAR(q.im, 0., 1e-12 * std::max(1., expected));
    }
  }
}

TEST(DualLaplacian, SingleTriangleAgainstItsLoop) {
  // The triangle and its loop share three edges: [[3, -3], [-3, 3]] + 1e-10.
  auto p = load(G::singleTriangle());
  buildDualLaplacian(p->mesh, p->operators);
  const SparseMatrix<Real>& L = p->operators.dualLaplacian;
  ASSERT_EQ(L.nRows(), 2);
  EXPECT_EQ(L.nNonZeros(), 4);
  EXPECT_EQ(double(L.value(0, 0)), 3. + 1e-10);
  EXPECT_EQ(double(L.value(1, 1)), 3. + 1e-10);
  EXPECT_EQ(double(L.value(0, 1)), -3.);
  EXPECT_EQ(double(L.value(1, 0)), -3.);
}

TEST(DualLaplacian, SymmetricRowsSumToTheShift) {
  for (const NamedMesh& c : hardCases()) {
    SCOPED_TRACE(c.name);
    auto p = c.make();
    buildDualLaplacian(p->mesh, p->operators);
    const SparseMatrix<Real>& L = p->operators.dualLaplacian;
    const int F = static_cast<int>(p->mesh.faces.size());
    ASSERT_EQ(L.nRows(), F);
    std::vector<double> rowSum(F, 0.);
    for (const auto& [key, a] : L.entries()) {
      // key.second is the row, as in quadraticForm.
      rowSum[key.second] += a;
      EXPECT_EQ(double(a), double(L.value(key.first, key.second)));
    }
    for (const Face& f : p->mesh.faces) {
      int sides = 0;
      HalfEdgeCIter h = f.he;
      do {
        sides++;
        h = h->next;
      } while (h != f.he);
      // The diagonal counts the sides of the face with weight 1, and for a boundary loop that is
      // its full length.
      EXPECT_NEAR(double(L.value(f.index, f.index)), sides + 1e-10, 1e-15);
      // The off-diagonal entries cancel the side count and leave the shift: 3 + 1e-10 - 3 for a
      // triangle. Without that shift a constant vector would be mapped to zero and the matrix
      // would be singular.
      EXPECT_NEAR(rowSum[f.index], 1e-10, 1e-14);
    }
  }
}

TEST(FaceCurvature, EqualsScaledCornerAnglesMinusPi) {
  // Around a triangle the transport turns by the corner angles in the frames
  // of its vertices (scaled by 2 pi / angle sum at interior vertices) minus a
  // half turn: flat triangles have no holonomy, the icosahedron pi / 5.
  for (const NamedMesh& c : hardCases()) {
    SCOPED_TRACE(c.name);
    auto p = c.make();
    for (const Face& f : p->mesh.faces) {
      if (f.isBoundary()) continue;
      double K = -M_PI;
      HalfEdgeCIter h = f.he;
      do {
        const Vertex& v = *h->vertex;
        // Only a vertex with a single fan and no boundary has its angles rescaled here; at the
        // others the corner angle enters as measured.
        const bool interior = fansOf(p->mesh, v).size() == 1 && !v.onBoundary();
        K += cornerAngle(h) * (interior ? kTwoPi / v.angleSum() : 1.);
        h = h->next;
      } while (h != f.he);
      // Brings K into [-pi, pi), the range required of faceCurvature. For K = 3.5 the quotient is
      // about 1.06, its floor is 1, and the result is 3.5 - 2 pi, about -2.78.
      const double wrapped = K - kTwoPi * std::floor((K + M_PI) / kTwoPi);
      const double k = faceCurvature(p->operators, f);
      EXPECT_GE(k, -M_PI);
      EXPECT_LT(k, M_PI);
      // Compared modulo a full turn, because rounding can put one value at -pi and the other just
      // below pi. They describe the same rotation although they differ by nearly 2 pi.
      EXPECT_NEAR(std::remainder(k - wrapped, kTwoPi), 0., 1e-9);
    }
  }
  // Five equilateral corners meet at a vertex, so each is stretched from pi/3 to 2 pi/5. Three of
  // them minus pi leave pi/5, and over twenty faces that adds up to 4 pi, the total curvature of a
  // sphere.
  auto ico = load(G::icosphere(0));
  for (const Face& f : ico->mesh.faces)
    EXPECT_NEAR(faceCurvature(ico->operators, f), M_PI / 5., 1e-12);
  auto disk = load(G::flatDisk(3));
  for (const Face& f : disk->mesh.faces)
    if (!f.isBoundary()) {
      EXPECT_NEAR(faceCurvature(disk->operators, f), 0., 1e-12);
    }
}

// ---------------------------------------------------------------- fields

TEST(SmoothestSection, FlatDiskGetsAParallelFieldWithoutSingularities) {
  auto p = load(G::flatDisk(4));
  p->computeSmoothest();
  const LineField& field = p->field;
  double largest = 0., defect = 0.;
  for (const Vertex& v : p->mesh.vertices) largest = std::max(largest, at(field, v).norm());
  for (const HalfEdge& h : p->mesh.halfedges) {
    Complex ui = at(field, *h.vertex), uj = at(field, *h.flip->vertex);
    // Measures how far the value at the head is from the transported value at the tail. The
    // transport angle is doubled because a line field stores twice the angle of its direction.
    defect = std::max(defect, (uj - expi(2. * transportAngle(p->operators, &h)) * ui).norm());
  }
  // Must be fatal and come before the division: a field of zeros has no defect either and would
  // otherwise pass as parallel.
  ASSERT_GT(largest, 0.);
  EXPECT_LT(defect / largest, 1e-3);
  extractSingularities(p->mesh, p->operators, p->field);
  EXPECT_EQ(singularFaces(field), 0);

  // Drawn in space, a parallel field on a plane is one direction everywhere,
  // at boundary vertices too.
  const Vector d0 = fieldVector(p->operators, field, p->mesh.vertices[0], 0.).unit();
  for (const Vertex& v : p->mesh.vertices) {
    // The cross product vanishes for opposite vectors as well as equal ones, which is what a line
    // needs, since it has no preferred end. A distance between the unit vectors would reject a
    // flipped representative.
    EXPECT_NEAR(cross(fieldVector(p->operators, field, v, 0.).unit(), d0).norm(), 0., 1e-3)
        << "vertex " << v.index << (v.onBoundary() ? " (boundary)" : "");
  }
}

TEST(SmoothestSection, IndicesSumToEulerCharacteristic) {
  struct Case {
    const char* name;
    std::string obj;
  };
  const Case cases[] = {{"icosphere(2)", G::icosphere(2)},
                        {"bumpySphere", G::bumpySphere(2, 0.3)},
                        {"torus", G::torus(24, 12, 2., 0.7)},
                        {"doubleTorus", G::doubleTorus(2, 10)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = load(c.obj);
    p->computeSmoothest();
    extractSingularities(p->mesh, p->operators, p->field);
    ASSERT_EQ(p->field.singularityIndex.size(), p->mesh.faces.size());
    double sum = 0.;
    for (double index : p->field.singularityIndex) {
      // A line looks the same after half a turn, so indices come in halves. Larger ones would also
      // be possible in principle but are not expected on these smooth fields.
      EXPECT_TRUE(index == 0. || std::fabs(index) == 0.5);
      sum += index;
    }
    // Exact comparison is justified because multiples of 0.5 and their sums are represented in
    // binary without rounding.
    EXPECT_EQ(sum, p->mesh.eulerCharacteristic());
    // A zero sum alone would also allow pairs of +0.5 and -0.5 that cancel, so the torus is
    // additionally required to have no singular face.
    if (std::string(c.name) == "torus") {
      EXPECT_EQ(singularFaces(p->field), 0);
    }
  }
}

TEST(SmoothestSection, SeededRunsAreBitIdentical) {
  auto a = load(G::icosphere(2));
  auto b = load(G::icosphere(2));
  a->computeSmoothest();
  srand(99); // whatever the generator held before must not matter
  b->computeSmoothest();
  // The second run begins with a field already in place, which must not influence the result.
  b->computeSmoothest();
  const std::vector<Complex>&ua = a->field.direction, &ub = b->field.direction;
  ASSERT_EQ(ua.size(), ub.size());
  // Comparing bytes is stricter than comparing values: it also tells 0 from -0.
  EXPECT_EQ(std::memcmp(ua.data(), ub.data(), ua.size() * sizeof(Complex)), 0);
}

TEST(SmoothestSection, SingleComponentMatchesThePlainSolverBitForBit) {
  auto p = load(G::bumpySphere(2, 0.2));
  p->computeSmoothest();
  SparseMatrix<Complex> E = p->operators.fieldEnergy;
  DenseMatrix<Complex> x(static_cast<int>(p->mesh.vertices.size()));
  // The seed has to be the one computeSmoothest uses, because the two solves can agree to the last
  // bit only if they begin from the same start vector.
  srand(1234325);
  ASSERT_TRUE(smallestEigPositiveDefinite(E, p->operators.massMatrix, x));
  for (const Vertex& v : p->mesh.vertices) {
    EXPECT_EQ(at(p->field, v).re, x(v.index).re);
    EXPECT_EQ(at(p->field, v).im, x(v.index).im);
  }
}

TEST(SmoothestSection, EveryComponentOfTwoSpheresGetsItsOwnField) {
  auto p = load(G::twoSpheres(2));
  p->computeSmoothest();
  extractSingularities(p->mesh, p->operators, p->field);
  std::vector<int> componentOf;
  ASSERT_EQ(p->mesh.connectedComponents(componentOf), 2);
  for (int c = 0; c < 2; c++) {
    SCOPED_TRACE("component " + std::to_string(c));
    // The mass norm is accumulated separately per sphere. One eigenvector for the whole mesh,
    // normalised once, would share a norm of 1 between the spheres or leave one of them at almost
    // zero.
    double massNorm = 0., smallest = INFINITY;
    for (const Vertex& v : p->mesh.vertices) {
      if (componentOf[v.index] != c) continue;
      const Complex& u = at(p->field, v);
      ASSERT_TRUE(finite(u));
      massNorm += p->operators.massMatrix.value(v.index, v.index).re * u.norm2();
      smallest = std::min(smallest, u.norm());
    }
    EXPECT_NEAR(massNorm, 1., 1e-9);
    EXPECT_GT(smallest, 0.01); // converged: no vertex is left near zero
    // Each sphere must reach its own Euler characteristic of 2; a correct total of 4 could hide an
    // error in one made up for by the other.
    EXPECT_EQ(indexSum(*p, componentOf, c), 2.);
  }
}

TEST(CurvatureAlignedSection, FiniteUnitFieldWithAFlatRegion) {
  // A flat 8 x 8 grid with a bump over its middle: the flat rim has no
  // principal direction, the field there comes from smoothing alone.
  auto p = load(G::flatGrid(8), [](std::vector<Vertex>& vs) {
    for (Vertex& v : vs) {
      double dx = v.position.x - 0.5, dy = v.position.y - 0.5;
      // The cap reaches out to a radius of 0.2, since 0.04 is 0.2 squared, and rises to 0.2 in the
      // middle. A point 0.1 from the centre gets (0.04 - 0.01) * 5 = 0.15, and beyond the radius
      // max keeps the height at 0.
      v.position.z = std::max(0., 0.04 - dx * dx - dy * dy) * 5.;
    }
  });
  TestMeshes::StreamCapture stderrCapture;
  p->field = computeCurvatureAlignedSection(p->mesh, p->operators, 2, p->solve());
  // The whole captured text is compared, so a solver warning after the progress line fails the
  // test as well.
  EXPECT_EQ(stderrCapture.text(), "Computing curvature-aligned direction field...\n");
  for (const Vertex& v : p->mesh.vertices) {
    ASSERT_TRUE(finite(at(p->field, v)));
    EXPECT_NEAR(at(p->field, v).norm(), 1., 1e-12);
  }
}

TEST(CurvatureAlignedSection, FollowsThePrincipalDirectionsOfATorus) {
  // On a torus of revolution the principal directions are the parallels and
  // the meridians; the field lines must run along one of them.
  auto p = load(G::torus(48, 24, 2., 0.7));
  TestMeshes::StreamCapture quiet;
  p->field = computeCurvatureAlignedSection(p->mesh, p->operators, 2, p->solve());
  int aligned = 0;
  for (const Vertex& v : p->mesh.vertices) {
    // Tangent of the circle around the z axis through the vertex, at right angles to its radius
    // (x, y). A vertex at (2.7, 0, 0) gives (0, 1, 0).
    Vector parallel = Vector(-v.position.y, v.position.x, 0.).unit();
    Vector d = fieldVector(p->operators, p->field, v, 0.).unit();
    double c = std::fabs(dot(parallel, d));
    // c is the cosine of the angle to the parallel, with the sign dropped because a line has two
    // ends. Above 0.99 the field is within about 8 degrees of the parallel, and below 0.14 it is
    // within about 8 degrees of the meridian, so the two limits are equally strict.
    aligned += c > 0.99 || c < 0.14;
  }
  EXPECT_EQ(aligned, static_cast<int>(p->mesh.vertices.size()));
}

TEST(TrivialSection, ReproducesFourPrescribedSingularities) {
  auto p = load(G::icosphere(2));
  const int F = static_cast<int>(p->mesh.faces.size());
  // Spreads the faces over the index range, with small offsets to break the regular spacing. For F
  // = 320 they would be 0, 83, 165 and 247.
  const std::vector<int> picked = {0, F / 4 + 3, F / 2 + 5, 3 * F / 4 + 7};
  p->field.singularityIndex.assign(F, 0.);
  // Four halves add up to 2, the Euler characteristic of the sphere, so the request can be met and
  // no warning may appear.
  for (int a : picked) p->field.singularityIndex[a] = 0.5;

  TestMeshes::StreamCapture stderrCapture;
  LineField trivial = computeTrivialSection(p->mesh, p->operators, p->field, 0., p->solve());
  EXPECT_EQ(stderrCapture.text(), "");
  for (const Vertex& v : p->mesh.vertices) EXPECT_NEAR(at(trivial, v).norm(), 1., 1e-12);

  // Recomputes the indices from the directions, so the comparison below tests the field itself and
  // not the numbers that were prescribed.
  extractSingularities(p->mesh, p->operators, trivial);
  for (const Face& f : p->mesh.faces) {
    bool isPicked = std::find(picked.begin(), picked.end(), f.index) != picked.end();
    EXPECT_EQ(trivial.singularityIndex[f.index], isPicked ? 0.5 : 0.) << "face " << f.index;
  }
}

TEST(TrivialSection, UnbalancedIndicesWarnWithTheirSumAndTheSumTheyNeedButStillGiveAField) {
  struct Case {
    const char* name;
    std::string obj;
    std::vector<std::pair<int, double>> indices;
    const char* rest; // of the line after "... Poincaré-Hopf! "
  };
  const Case cases[] = {
      {"three half turns on a sphere (chi 2)",
       G::icosphere(1),
       {{0, 0.5}, {20, 0.5}, {40, 0.5}},
       "They add up to 1.5, but must add up to 2, the Euler characteristic V - E + F of this "
       "mesh."},
      {"one half turn on a torus (chi 0)",
       G::torus(12, 8, 2., 0.7),
       {{5, 0.5}},
       "They add up to 0.5, but must add up to 0, the Euler characteristic V - E + F of this "
       "mesh."},
      {"a half turn on a flat disk",
       G::flatDisk(3),
       {{2, -0.5}},
       "They add up to -0.5, but must add up to 0 on this mesh with boundary (its total "
       "curvature over 2 pi, boundary loops included)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = load(c.obj);
    // Sized to all faces, boundary loops included, before single entries are set by face number.
    p->field.singularityIndex.assign(p->mesh.faces.size(), 0.);
    for (auto [face, index] : c.indices) p->field.singularityIndex[face] = index;
    TestMeshes::StreamCapture stderrCapture;
    const LineField trivial =
        computeTrivialSection(p->mesh, p->operators, p->field, 0., p->solve());
    // Equality of the full text also checks that the warning is printed once and that nothing
    // follows it.
    EXPECT_EQ(stderrCapture.text(),
              std::string("WARNING: singularity indices do not satisfy Poincaré-Hopf! ") + c.rest +
                  "\n");
    for (const Vertex& v : p->mesh.vertices) EXPECT_NEAR(at(trivial, v).norm(), 1., 1e-9);
  }
}

TEST(TrivialSection, ReachesEveryComponentAndFan) {
  const NamedMesh cases[] = {
      {"twoSpheres", [] { return load(G::twoSpheres(1)); }},
      {"bowtie", [] { return load(bowtie()); }},
      {"isolatedVertex", [] { return load(triangleWithIsolatedVertex()); }},
      {"degenerateGrid", [] { return degenerateGrid(); }},
  };
  for (const NamedMesh& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = c.make();
    p->computeSmoothest();
    // Taking the indices from an existing field gives the trivial connection a set that some field
    // on this mesh really has, instead of an arbitrary one.
    extractSingularities(p->mesh, p->operators, p->field);
    TestMeshes::StreamCapture quiet;
    const LineField trivial =
        computeTrivialSection(p->mesh, p->operators, p->field, 0., p->solve());
    for (const Vertex& v : p->mesh.vertices) {
      ASSERT_TRUE(finite(at(trivial, v)));
      // An isolated vertex has no face or edge through which a direction could reach it, so its
      // value is expected to stay zero, while the others must be unit length.
      EXPECT_NEAR(at(trivial, v).norm(), v.isIsolated() ? 0. : 1., 1e-9);
    }
  }
}

TEST(AlignTrivialSection, TurnsTheNewFieldTowardsThePreviousOne) {
  auto p = load(G::icosphere(2));
  p->computeSmoothest();
  extractSingularities(p->mesh, p->operators, p->field);
  LineField trivial = computeTrivialSection(p->mesh, p->operators, p->field, 0., p->solve());
  const double startAngle = alignTrivialSection(p->mesh, trivial);
  Complex z;
  // For a unit value the inverse is the conjugate, so each term's argument is the turn from the
  // new field to the previous one at that vertex, weighted by the previous length. The argument of
  // the sum is the best common rotation. Once the field has been aligned no rotation is left, so z
  // must lie on the positive real axis.
  for (const Vertex& v : p->mesh.vertices) z += at(trivial, v).inv() * trivial.previous[v.index];
  EXPECT_GT(z.re, 0.);
  EXPECT_NEAR(z.im, 0., 1e-9 * z.norm());
  Complex u0 = trivial.direction[0];
  // The start angle is the angle of the drawn line, and the stored value has twice that argument:
  // a start angle of pi/2 corresponds to -1.
  Complex expected = expi(2. * startAngle);
  EXPECT_NEAR(u0.re, expected.re, 1e-12);
  EXPECT_NEAR(u0.im, expected.im, 1e-12);

  // A later recomputation from that start angle starts vertex 0 at the aligned value.
  const LineField again =
      computeTrivialSection(p->mesh, p->operators, trivial, startAngle, p->solve());
  EXPECT_NEAR(again.direction[0].re, u0.re, 1e-12);
  EXPECT_NEAR(again.direction[0].im, u0.im, 1e-12);
}

TEST(AlignTrivialSection, ZeroSumKeepsTheFieldUnrotated) {
  auto p = load(G::icosphere(1));
  p->field.singularityIndex.assign(p->mesh.faces.size(), 0.);
  p->field.singularityIndex[0] = 2.; // passes the Poincare-Hopf check
  LineField trivial = computeTrivialSection(p->mesh, p->operators, p->field, 0., p->solve());
  // With a zero previous field the alignment sum is 0 and has no meaningful argument, so there is
  // no rotation to choose.
  trivial.previous.assign(p->mesh.vertices.size(), Complex(0., 0.));
  const std::vector<Complex> before = trivial.direction;
  const double startAngle = alignTrivialSection(p->mesh, trivial);
  const std::vector<Complex>& after = trivial.direction;
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); i++) {
    // Exact equality, because leaving the field unrotated must not even introduce rounding.
    EXPECT_EQ(after[i].re, before[i].re);
    EXPECT_EQ(after[i].im, before[i].im);
  }
  EXPECT_TRUE(std::isfinite(startAngle));
}

// ---------------------------------------------------------------- views

TEST(FieldIndex, BoundaryLoopIsZeroAndIndicesAreWholeNumbers) {
  auto p = load(G::flatDisk(3));
  srand(3);
  for (Vertex& v : p->mesh.vertices) {
    // The product with kTwoPi is formed first and is a double, so the division is not an integer
    // division that would give 0 for nearly every draw.
    at(p->field, v) = expi(kTwoPi * rand() / RAND_MAX); // a rough field
  }
  for (const Face& f : p->mesh.faces) {
    double k = fieldIndex(p->operators, p->field, f);
    // fieldIndex counts in whole steps, unlike the halves that extractSingularities stores for a
    // line field.
    EXPECT_EQ(k, std::round(k));
    if (f.isBoundary()) {
      EXPECT_EQ(k, 0.);
    }
  }
}

TEST(FieldIndex, EveryFaceAtOnceMatchesFaceByFace) {
  // A rough field gives many singular faces; the hard cases add boundaries, several
  // components, isolated and nonmanifold vertices and degenerate triangles.
  std::vector<NamedMesh> cases = hardCases();
  cases.push_back({"flat disk", [] { return load(G::flatDisk(3)); }});
  for (const NamedMesh& c : cases) {
    auto p = c.make();
    // Seeding per mesh keeps the values of a case independent of the cases that ran before it.
    srand(11);
    for (Vertex& v : p->mesh.vertices) at(p->field, v) = expi(kTwoPi * rand() / RAND_MAX);
    int singular = 0;
    for (unsigned n : {1u, 2u, 4u}) {
      // The directions stay the same and are merely reinterpreted with another degree, which
      // changes how the transport enters the index.
      p->field.degree = n;
      const std::vector<double> all = faceFieldIndices(p->mesh, p->operators, p->field);
      ASSERT_EQ(all.size(), p->mesh.faces.size()) << c.name;
      for (size_t f = 0; f < all.size(); f++) {
        const double one = fieldIndex(p->operators, p->field, p->mesh.faces[f]);
        EXPECT_EQ(std::memcmp(&all[f], &one, sizeof one), 0)
            << c.name << ", n " << n << ", face " << f;
        singular += one != 0.;
      }
    }
    // Guards against an empty success: if both routes returned zeros throughout, their agreement
    // would prove nothing.
    if (std::string(c.name) == "flat disk") {
      EXPECT_GT(singular, 0) << "the rough field must wind";
    }
  }
}

TEST(FieldViews, DrawingVectorsAndCanonicalVector) {
  auto p = load(G::icosphere(1));
  p->computeSmoothest();
  const FieldOperators& ops = p->operators;
  LineField& field = p->field;
  for (const Vertex& v : p->mesh.vertices) {
    // The last argument selects one of the two ends of the line, so the two vectors must cancel.
    Vector a = fieldVector(ops, field, v, 0.), b = fieldVector(ops, field, v, 1.);
    EXPECT_NEAR((a + b).norm(), 0., 1e-12);
    EXPECT_NEAR(a.norm(), at(field, v).norm(), 1e-12);
    EXPECT_NEAR(dot(a, v.normal()), 0., 1e-9 * a.norm());
    Complex c = canonicalVector(field, v);
    EXPECT_NEAR(c.norm(), at(field, v).norm(), 1e-15);
    // Squaring also squares the length, and dividing by the norm brings it back to that of the
    // stored value.
    Complex back = c * c / c.norm(); // squaring undoes the halved argument
    EXPECT_NEAR(back.re, at(field, v).re, 1e-12);
    EXPECT_NEAR(back.im, at(field, v).im, 1e-12);
  }
  // u = -1 points at angle pi/2 in the frame, drawn a quarter turn further:
  // against the direction of `he` projected into the tangent plane.
  const Vertex& v = p->mesh.vertices[0];
  at(field, v) = Complex(-1., 0.);
  Vector N = v.normal(), e1 = v.he->vector();
  // Subtracting the normal part leaves the tangential direction of the edge, the reference from
  // which the frame's angles are measured. Here pi/2 plus the quarter turn makes pi, hence the dot
  // product of -1.
  e1 = (e1 - dot(e1, N) * N).unit();
  EXPECT_NEAR(dot(fieldVector(ops, field, v, 0.), e1), -1., 1e-12);

  // A zero value has no direction, and the views must return zero rather than a NaN from
  // normalising it.
  at(field, v) = Complex(0., 0.);
  EXPECT_EQ(fieldVector(ops, field, v, 0.).norm(), 0.);
  EXPECT_EQ(fieldVector(ops, field, v, 1.).norm(), 0.);
  EXPECT_EQ(canonicalVector(field, v).norm(), 0.);
}

// ---------------------------------------------------------------- solver

namespace {

// Two independent path Laplacians (sizes 5 and 7) with a row of no component
// between them, and a diagonal B with positive weights (0 on that row).
struct TwoBlocks {
  SparseMatrix<Complex> A{13, 13}, B{13, 13};
  std::vector<int> component = {0, 0, 0, 0, 0, -1, 1, 1, 1, 1, 1, 1, 1};
  TwoBlocks() {
    for (int i = 0; i < 13; i++) {
      // The diagonal is slightly larger than the 2 of a path Laplacian, which keeps the matrix
      // positive definite as the solver requires.
      A(i, i) = Complex(2.01, 0.);
      // The weights differ from row to row, from 1.0 in row 0 to 2.2 in row 12, so a solver that
      // mixed up rows of B would give different numbers.
      B(i, i) = Complex(component[i] < 0 ? 0. : 1. + 0.1 * i, 0.);
      // Neighbours are coupled only inside a component. Rows 4 and 5 and rows 5 and 6 stay
      // unconnected, which makes the two blocks truly independent.
      if (i + 1 < 13 && component[i] >= 0 && component[i] == component[i + 1]) {
        A(i, i + 1) = Complex(-1., 0.);
        A(i + 1, i) = Complex(-1., 0.);
      }
    }
  }
};

} // namespace

TEST(ComponentEigensolve, EachBlockIsSolvedOnItsOwn) {
  TwoBlocks m;
  DenseMatrix<Complex> x;
  ASSERT_TRUE(smallestEigPerComponent(m.A, m.B, x, m.component, 2, 77u));
  ASSERT_EQ(x.nRows(), 13);
  // The row without a component takes part in neither solve and must come back as zero, although
  // its B weight is zero too.
  EXPECT_EQ(x(5).norm(), 0.);
  for (int c = 0; c < 2; c++) {
    SCOPED_TRACE("block " + std::to_string(c));
    // The same block solved alone with the same seed.
    std::vector<int> rows;
    // Maps local to global rows: for block 1, local row 0 is row 6 and local row 6 is row 12.
    for (int i = 0; i < 13; i++)
      if (m.component[i] == c) rows.push_back(i);
    const int n = static_cast<int>(rows.size());
    SparseMatrix<Complex> A(n, n), B(n, n);
    for (int a = 0; a < n; a++)
      for (int b = 0; b < n; b++) {
        Complex va = m.A.value(rows[a], rows[b]), vb = m.B.value(rows[a], rows[b]);
        // Writing through A(a, b) would store explicit zeros and could change the sparsity
        // pattern, and with it the order of the arithmetic, which matters for a bit-for-bit
        // comparison.
        if (va.norm() != 0.) A(a, b) = va;
        if (vb.norm() != 0.) B(a, b) = vb;
      }
    DenseMatrix<Complex> alone(n);
    // Reseeded for each block, so the second block matches only if the component solver also
    // restarts the generator instead of carrying on from the first.
    srand(77u);
    ASSERT_TRUE(smallestEigPositiveDefinite(A, B, alone));
    double bNorm = 0.;
    for (int a = 0; a < n; a++) {
      EXPECT_EQ(x(rows[a]).re, alone(a).re);
      EXPECT_EQ(x(rows[a]).im, alone(a).im);
      bNorm += B.value(a, a).re * x(rows[a]).norm2();
    }
    EXPECT_NEAR(bNorm, 1., 1e-12);
  }
}

TEST(ComponentEigensolve, ComponentsAreSlicedFromTheRecordsAndMatchSlicingTheMaps) {
  // Two spheres: the mesh's assembled matrices are record-backed; solving per
  // component must read them as they are, and give the bits of the same
  // solve on map-backed copies.
  auto p = load(G::twoSpheres(1));
  FieldOperators& ops = p->operators;
  buildFieldEnergy(p->mesh, ops, 2);
  ASSERT_TRUE(ops.fieldEnergy.recordBacked());
  ASSERT_TRUE(ops.massMatrix.recordBacked());
  // The addresses are kept to check after the solve that the matrices were read in place, not
  // converted to maps and back.
  const cholmod_sparse* energyRecord = ops.fieldEnergy.record();
  const cholmod_sparse* massRecord = ops.massMatrix.record();
  // Copying gives the map-backed form with the same values.
  SparseMatrix<Complex> E = ops.fieldEnergy, M = ops.massMatrix;
  ASSERT_FALSE(E.recordBacked());
  std::vector<int> componentOf;
  ASSERT_EQ(p->mesh.connectedComponents(componentOf), 2);

  DenseMatrix<Complex> fromRecords, fromMaps;
  ASSERT_TRUE(
      smallestEigPerComponent(ops.fieldEnergy, ops.massMatrix, fromRecords, componentOf, 2, 99u));
  // Has to be checked before the fields are computed again below, since that may replace the
  // matrices.
  EXPECT_EQ(ops.fieldEnergy.record(), energyRecord) << "the energy kept its record";
  EXPECT_EQ(ops.massMatrix.record(), massRecord) << "the mass matrix kept its record";
  ASSERT_TRUE(smallestEigPerComponent(E, M, fromMaps, componentOf, 2, 99u));
  ASSERT_EQ(fromRecords.nRows(), fromMaps.nRows());
  for (int k = 0; k < fromRecords.nRows(); k++) {
    EXPECT_EQ(fromRecords(k).re, fromMaps(k).re) << k;
    EXPECT_EQ(fromRecords(k).im, fromMaps(k).im) << k;
  }

  // The stripe passes slice the real mass matrix the same way.
  p->computeSmoothest();
  p->settings.coordinates = 2;
  p->computeStripes();
  EXPECT_TRUE(ops.realMassMatrix.recordBacked());
  EXPECT_TRUE(ops.fieldEnergy.recordBacked());
}

TEST(ComponentEigensolve, OneComponentIsThePlainSolverAndNoneGivesZeros) {
  SparseMatrix<Real> A(4, 4), B(4, 4);
  for (int i = 0; i < 4; i++) {
    A(i, i) = 2.5;
    B(i, i) = 1. + i;
    if (i + 1 < 4) A(i, i + 1) = A(i + 1, i) = -1.;
  }
  DenseMatrix<Real> x, plain(4);
  ASSERT_TRUE(smallestEigPerComponent(A, B, x, {0, 0, 0, 0}, 1, 5u));
  srand(5u);
  ASSERT_TRUE(smallestEigPositiveDefinite(A, B, plain));
  for (int i = 0; i < 4; i++) EXPECT_EQ(double(x(i)), double(plain(i)));

  // Starts with the wrong size and a leftover value, so the solver has to resize the result to 4
  // rows and clear it, not just return early.
  DenseMatrix<Real> none(3);
  none(0) = 1.;
  EXPECT_TRUE(smallestEigPerComponent(A, B, none, {-1, -1, -1, -1}, 0, 5u));
  ASSERT_EQ(none.nRows(), 4);
  for (int i = 0; i < 4; i++) EXPECT_EQ(double(none(i)), 0.);
}

TEST(ComponentEigensolve, RowComponentsRepeatEachVertexValue) {
  // With two rows per vertex the labels follow the layout of the real mass matrix, where vertex i
  // owns rows 2i and 2i + 1. The -1 is repeated like any other label, so both rows of such a
  // vertex stay out of the solves.
  EXPECT_EQ(rowComponents({0, -1, 1}, 2), (std::vector<int>{0, 0, -1, -1, 1, 1}));
  EXPECT_EQ(rowComponents({2, 0}, 1), (std::vector<int>{2, 0}));
}

// ---------------------------------------------------------------- hostile

TEST(HostileTopology, EveryFieldOperationStaysFinite) {
  struct Case {
    const char* name;
    std::string obj;
  };
  const Case cases[] = {
      // Two quads sharing a side.
      {"quads", "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 0 1 0\nv 1 1 0\nv 2 1 0\nf 1 2 5 4\nf 2 3 6 5\n"},
      // A 2 x 2 grid whose second triangle runs the wrong way round.
      {"flippedFace", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 4\nf 1 3 4\n"},
      // A flipped face inside a closed surface: a tetrahedron with one face
      // turned over.
      {"flippedTetFace", "v 1 1 1\nv -1 -1 1\nv -1 1 -1\nv 1 -1 -1\n"
                         "f 1 2 3\nf 1 4 2\nf 1 3 4\nf 2 3 4\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = std::make_unique<Pattern>();
    std::istringstream in(c.obj);
    TestMeshes::StreamCapture quiet;
    // Read directly instead of through load, so that a failed read skips the field operations and
    // then ends the test at the fatal check below.
    const int result = MeshIO::read(in, p->mesh);
    double startAngle = 0.;
    if (result == 0) {
      p->rebuild();
      p->computeSmoothest();
      extractSingularities(p->mesh, p->operators, p->field);
      // The curvature-aligned field, with the smoothest field's singularities prescribed.
      LineField curvature = computeCurvatureAlignedSection(p->mesh, p->operators, 2, p->solve());
      // Replaces the indices, not the directions, so the trivial field is asked for a set that was
      // measured on this same mesh.
      curvature.singularityIndex = p->field.singularityIndex;
      p->field = computeTrivialSection(p->mesh, p->operators, curvature, startAngle, p->solve());
      startAngle = alignTrivialSection(p->mesh, p->field);
      extractSingularities(p->mesh, p->operators, p->field);
    }
    ASSERT_EQ(result, 0);
    for (double a : p->operators.angularCoordinate) EXPECT_TRUE(std::isfinite(a));
    for (const auto& [key, a] : p->operators.fieldEnergy.entries()) EXPECT_TRUE(finite(a));
    for (const Complex& u : p->field.direction) EXPECT_TRUE(finite(u));
    for (double index : p->field.singularityIndex) EXPECT_TRUE(std::isfinite(index));
    EXPECT_TRUE(std::isfinite(startAngle));
  }
}
