// Scalar and vector types, dense and sparse matrices, their library records.
#include "DenseMatrix.h"
#include "LinearContext.h"
#include "Quaternion.h"
#include "SparseAssembly.h"
#include "SparseMatrix.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace Korvo;
using KorvoConstants::ii;

namespace {

// Formats through a new stream on each call. Printing a DenseMatrix leaves its number format set
// on the stream, and a shared one would carry that into the next value.
template <class T>
std::string text(const T& value) {
  std::ostringstream os;
  os << value;
  return os.str();
}

// The tolerance is absolute and applies to each component separately. Passing 0 demands equal
// values, though 0 and -0 still count as equal; sameBits is for telling those apart.
void expectNear(const Complex& a, const Complex& b, double tol, const std::string& what) {
  EXPECT_NEAR(a.re, b.re, tol) << what;
  EXPECT_NEAR(a.im, b.im, tol) << what;
}

void expectNear(const Quaternion& a, const Quaternion& b, double tol, const std::string& what) {
  for (int c = 0; c < 4; c++) EXPECT_NEAR(a[c], b[c], tol) << what << " component " << c;
}

// Compares representations: unlike ==, it tells 0 from -0 and accepts two NaNs with the same bits.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The pseudo-random real that randomize() draws from the next rand() value.
double nextDraw() { return 2. * (std::rand() * 4.656612875245797e-10) - 1.; }

// The value after one compound operation, for tables of cases.
template <class T, class Op>
T after(T value, Op op) {
  // The operation changes the local copy, so a compound operator can be written as a single
  // expression inside a table of cases.
  op(value);
  return value;
}

// Objects the library currently has allocated through the global context.
size_t libraryObjects() {
  // malloc_count is CHOLMOD's number of blocks allocated and not yet freed. Other objects may hold
  // some, so the tests compare with a count taken beforehand and never with a fixed number.
  cholmod_common* common = context;
  return common->malloc_count;
}

// Library objects that one dense (sparse) record takes: the header and its
// arrays.
size_t denseRecordObjects() {
  // Measured rather than written as a constant, so the ownership tests do not depend on how the
  // library divides a record into blocks. The trial record is freed again, which restores the
  // count.
  const size_t before = libraryObjects();
  cholmod_dense* X = cholmod_l_allocate_dense(2, 1, 2, CHOLMOD_REAL, context);
  const size_t count = libraryObjects() - before;
  cholmod_l_free_dense(&X, context);
  return count;
}

size_t sparseRecordObjects() {
  const size_t before = libraryObjects();
  // The trial record is packed, as the converted ones are. An unpacked record has one more array,
  // for the column lengths, and would not match this count.
  cholmod_sparse* S = cholmod_l_allocate_sparse(2, 2, 1, true, true, 0, CHOLMOD_REAL, context);
  const size_t count = libraryObjects() - before;
  cholmod_l_free_sparse(&S, context);
  return count;
}

} // namespace

// ---------------------------------------------------------------- scalars

TEST(Complex, ClosedFormCases) {
  struct Case {
    const char* name;
    Complex got, want;
  };
  // The product is 3 - i + 6i + 2 = 5 + 5i. The inverse is the conjugate over the squared modulus,
  // (3 - 4i) / 25 = 0.12 - 0.16i.
  const Case cases[] = {
      {"product", Complex(1., 2.) * Complex(3., -1.), Complex(5., 5.)},
      {"compound product", after(Complex(1., 2.), [](Complex& x) { x *= Complex(3., -1.); }),
       Complex(5., 5.)},
      {"i squared", ii * ii, Complex(-1., 0.)},
      {"inverse", Complex(3., 4.).inv(), Complex(0.12, -0.16)},
      {"self quotient", Complex(3., 4.) / Complex(3., 4.), Complex(1., 0.)},
      {"unit", Complex(3., -4.).unit(), Complex(0.6, -0.8)},
      {"bar", Complex(1., 2.).bar(), Complex(1., -2.)},
      {"scalar left", 2. * Complex(1., -3.), Complex(2., -6.)},
      {"divide by real", Complex(1., -3.) / 2., Complex(0.5, -1.5)},
      {"negate", -Complex(1., -3.), Complex(-1., 3.)},
  };
  for (const Case& c : cases) expectNear(c.got, c.want, 1e-14, c.name);

  // Zero has no direction, and its angle is defined as 0 here. The negative real axis gives +pi,
  // not -pi.
  EXPECT_EQ(Complex(0., 0.).arg(), 0.);
  EXPECT_EQ(Complex(-1., 0.).arg(), M_PI);
  EXPECT_NEAR(Complex(0., -1.).arg(), -M_PI / 2., 1e-15);
  EXPECT_EQ(Complex(3., 4.).norm(), 5.);
  EXPECT_EQ(Complex(3., 4.).norm2(), 25.);
  // Moduli whose squares overflow or underflow are still returned.
  for (double s : {1e200, 1e-200}) {
    // At s = 1e200 the square of 3s is 9e400, beyond the largest double, and at 1e-200 the squares
    // vanish to 0. A plain square root of norm2() would give infinity or 0 instead of 5s.
    EXPECT_NEAR(Complex(3. * s, 4. * s).norm() / s, 5., 1e-15) << s;
    expectNear(Complex(3. * s, -4. * s).unit(), Complex(0.6, -0.8), 1e-15, "unit at scale");
  }
  // The dot product is 1 * 3 + 2 * 4 = 11, taking both numbers as plane vectors; no complex
  // product is involved.
  EXPECT_EQ(dot(Complex(1., 2.), Complex(3., 4.)), 11.);
  EXPECT_EQ(cross(Complex(1., 0.), Complex(0., 1.)), 1.) << "counter-clockwise is positive";
  EXPECT_EQ(cross(Complex(0., 1.), Complex(1., 0.)), -1.);
  const Complex z(1., -2.);
  EXPECT_EQ(z[0], 1.);
  EXPECT_EQ(z[1], -2.);
}

TEST(Complex, QuotientGoesThroughTheInverse) {
  // Bit for bit z * w.inv(), not the common-denominator formula.
  std::srand(11);
  for (int k = 0; k < 50; k++) {
    const Complex z(nextDraw(), nextDraw()), w(nextDraw(), nextDraw());
    // The two formulas for a quotient can differ in the last bit, so a tolerance would not tell
    // them apart. The compound form must take the same route as the operator.
    const Complex q = z / w, viaInverse = z * w.inv();
    EXPECT_TRUE(sameBits(q.re, viaInverse.re) && sameBits(q.im, viaInverse.im)) << k;
    Complex c = z;
    c /= w;
    EXPECT_TRUE(sameBits(c.re, viaInverse.re) && sameBits(c.im, viaInverse.im)) << k;
  }
}

TEST(Complex, TextForm) {
  EXPECT_EQ(text(Complex(1., 2.)), "1 + 2i");
  EXPECT_EQ(text(Complex(1., -2.)), "1 - 2i");
  EXPECT_EQ(text(Complex(0., -0.5)), "0 - 0.5i");
  // A zero imaginary part is left out. NaN is neither above nor below zero, so it is left out as
  // well and only the real part appears.
  EXPECT_EQ(text(Complex(2., 0.)), "2");
  EXPECT_EQ(text(Complex(2., std::numeric_limits<double>::quiet_NaN())), "2");
}

TEST(Quaternion, HamiltonProductTable) {
  const Quaternion one(1., 0., 0., 0.), i(0., 1., 0., 0.), j(0., 0., 1., 0.), k(0., 0., 0., 1.);
  const Quaternion minusOne(-1., 0., 0., 0.), minusK(0., 0., 0., -1.);
  struct Case {
    const char* name;
    Quaternion got, want;
  };
  // Products depend on the order of the factors, so ij and ji are both listed. In the general case
  // the real part is 5 - 12 - 21 - 32 = -60, and a quaternion times its bar leaves only the
  // squared norm, 1 + 4 + 9 + 16 = 30.
  const Case cases[] = {
      {"ij = k", i * j, k},
      {"ji = -k", j * i, minusK},
      {"jk = i", j * k, i},
      {"ki = j", k * i, j},
      {"ii = -1", i * i, minusOne},
      {"ijk = -1", i * j * k, minusOne},
      {"general", Quaternion(1., 2., 3., 4.) * Quaternion(5., 6., 7., 8.),
       Quaternion(-60., 12., 30., 24.)},
      {"bar", Quaternion(1., 2., 3., 4.).bar(), Quaternion(1., -2., -3., -4.)},
      {"times its bar", Quaternion(1., 2., 3., 4.) * Quaternion(1., 2., 3., 4.).bar(),
       Quaternion(30., 0., 0., 0.)},
      {"sum", Quaternion(1., 2., 3., 4.) + Quaternion(0.5, -2., 1., 0.),
       Quaternion(1.5, 0., 4., 4.)},
      {"real", Quaternion(2.), Quaternion(2., 0., 0., 0.)},
      {"from real and vector", Quaternion(1., Vector(2., 3., 4.)), Quaternion(1., 2., 3., 4.)},
      {"assign real", after(Quaternion(1., 2., 3., 4.), [](Quaternion& x) { x = 7.; }),
       Quaternion(7., 0., 0., 0.)},
      {"unit", Quaternion(0., 3., 0., 4.).unit(), Quaternion(0., 0.6, 0., 0.8)},
      {"normalize", after(Quaternion(0., 3., 0., 4.), [](Quaternion& x) { x.normalize(); }),
       Quaternion(0., 0.6, 0., 0.8)},
      {"divide by real", Quaternion(2., 4., 6., 8.) / 2., Quaternion(1., 2., 3., 4.)},
      {"scalar left", 2. * Quaternion(1., 2., 3., 4.), Quaternion(2., 4., 6., 8.)},
  };
  for (const Case& c : cases) expectNear(c.got, c.want, 1e-14, c.name);
  EXPECT_EQ(Quaternion(1., 2., 2., 4.).norm(), 5.);
  Quaternion q(1., 2., 3., 4.);
  // im() gives access to the stored vector part, not a copy. Index 0 is the real part and 1 to 3
  // are x, y and z, so writing im().y shows up as q[2] and writing q[3] as v.z.
  q.im().y = -1.;
  q[3] = 9.;
  EXPECT_EQ(q.re(), 1.);
  EXPECT_EQ(q[2], -1.);
  EXPECT_EQ(q.v.z, 9.);
}

TEST(Quaternion, TextForm) { EXPECT_EQ(text(Quaternion(1., 2., 3., 4.)), "( 1, [ 2 3 4 ] )"); }

TEST(Vector, OperationsAndTextForm) {
  const Vector v(-3., 2., 1.);
  EXPECT_EQ(text(cross(Vector(1., 0., 0.), Vector(0., 1., 0.))), "[ 0 0 1 ]");
  // By components: 2 * (-2) - 1 * 4 = -8, 1 * 1 - (-3) * (-2) = -5 and -3 * 4 - 2 * 1 = -14.
  EXPECT_EQ(text(cross(v, Vector(1., 4., -2.))), "[ -8 -5 -14 ]");
  EXPECT_EQ(dot(v, Vector(1., 4., -2.)), 3.);
  EXPECT_EQ(Vector(2., 3., 6.).norm(), 7.);
  EXPECT_EQ(Vector(2., 3., 6.).norm2(), 49.);
  // The terms add up to 2v - 3v - v = -2v, which exercises both scalar orders, subtraction,
  // negation and addition in one expression.
  EXPECT_EQ(text(2. * v - v * 3. + -v), "[ 6 -4 -2 ]");
  EXPECT_EQ(v[0], -3.);
  EXPECT_EQ(v[2], 1.);

  // Division multiplies by the reciprocal, bit for bit.
  const Vector w(1., 10., 0.7);
  // None of these divisors has an exact binary reciprocal, so w / d and w * (1 / d) can round
  // differently. The compound operator must give the same bits as the plain one.
  for (double d : {3., 7., 0.3, 49.}) {
    const Vector q = w / d;
    Vector c = w;
    c /= d;
    for (int k = 0; k < 3; k++) {
      EXPECT_TRUE(sameBits(q[k], w[k] * (1. / d))) << d << " " << k;
      EXPECT_TRUE(sameBits(c[k], q[k])) << d << " " << k;
    }
  }
  EXPECT_NEAR(Vector(0., 3., 4.).unit().y, 0.6, 2e-16);
}

// Real offers the same operations as Complex, which lets the matrix templates work with either.
// For a real number bar() changes nothing and unit() is its sign.
TEST(Real, ScalarInterface) {
  EXPECT_EQ(Real(-2.).bar(), -2.);
  EXPECT_EQ(Real(-4.).inv(), -0.25);
  EXPECT_EQ(Real(-4.).norm(), 4.);
  EXPECT_EQ(Real(-4.).norm2(), 16.);
  EXPECT_EQ(Real(-4.).unit(), -1.);
  // Step by step: 3 + 1 = 4, times 3 is 12, minus 2 is 10, divided by 5 is 2.
  Real x(3.);
  x += 1.;
  x *= 3.;
  x -= 2.;
  x /= 5.;
  EXPECT_EQ(static_cast<double>(x), 2.);
}

// ---------------------------------------------------------------- matrices

TEST(DenseMatrix, RandomizeDrawsInElementAndComponentOrder) {
  // The seed is set once before filling and again before replaying, so the second pass sees the
  // same sequence. Any other use of rand() in between would break the comparison.
  std::srand(17);
  DenseMatrix<Complex> z(2, 2);
  z.randomize();
  DenseMatrix<Real> r(3, 1);
  r.randomize();
  DenseMatrix<Real> empty(0, 1);
  empty.randomize(); // draws nothing
  // Four complex entries take two draws each and three real ones take one, so this is the twelfth
  // value. One draw too many or too few anywhere above changes it.
  const int after = std::rand();

  std::srand(17);
  for (int k = 0; k < 4; k++) {
    // Two declarators in one statement are evaluated in order, so the real part is drawn first. As
    // two arguments of one call the order would be unspecified.
    const double re = nextDraw(), im = nextDraw();
    EXPECT_TRUE(sameBits(z(k).re, re) && sameBits(z(k).im, im)) << k;
  }
  for (int k = 0; k < 3; k++) EXPECT_TRUE(sameBits(r(k), nextDraw())) << k;
  EXPECT_EQ(after, std::rand());
}

TEST(DenseMatrix, ElementAccessIsColumnMajor) {
  DenseMatrix<Real> A(2, 3);
  EXPECT_EQ(A.nRows(), 2);
  EXPECT_EQ(A.nColumns(), 3);
  // A new matrix starts out filled with zeros.
  for (int k = 0; k < 6; k++) EXPECT_EQ(static_cast<double>(A(k)), 0.);
  A(1, 2) = 7.;
  // The single index is row + rows * column, so (1, 2) in a matrix of two rows is element 1 + 2 *
  // 2 = 5, the last one.
  EXPECT_EQ(static_cast<double>(A(1 + 2 * 2)), 7.);
}

TEST(DenseMatrix, InnerConjugatesTheFirstArgument) {
  DenseMatrix<Complex> x(2, 1), y(2, 1);
  x(0) = ii;
  x(1) = Complex(1., 1.);
  y(0) = Complex(1., 0.);
  y(1) = Complex(0., 2.);
  const Complex s = inner(x, y); // -i + (1 - i)(2i) = 2 + i
  EXPECT_EQ(s.re, 2.);
  EXPECT_EQ(s.im, 1.);
  // Row shapes work as well: the product runs over all elements, here 2 * 3 + (-1) * 4 = 2.
  DenseMatrix<Real> a(1, 2), b(1, 2);
  a(0) = 2.;
  a(1) = -1.;
  b(0) = 3.;
  b(1) = 4.;
  EXPECT_EQ(static_cast<double>(inner(a, b)), 2.);
}

TEST(DenseMatrix, RecordRoundTripsForEveryEntryType) {
  std::srand(3);
  DenseMatrix<Complex> z(3, 2);
  z.randomize();
  // The matrix keeps ownership of the record it returns, so the test never frees it.
  cholmod_dense* record = z.to_cholmod();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->nrow, 3u);
  EXPECT_EQ(record->ncol, 2u);
  EXPECT_EQ(record->d, 3u);
  EXPECT_EQ(record->xtype, CHOLMOD_COMPLEX);
  const double* values = static_cast<const double*>(record->x);
  // Complex values are stored as pairs of doubles, real part first, column after column. Entry (1,
  // 1) is element 1 + 3 * 1 = 4, so its parts are at 8 and 9.
  EXPECT_EQ(values[2 * 4], z(1, 1).re);
  EXPECT_EQ(values[2 * 4 + 1], z(1, 1).im);
  DenseMatrix<Complex> back;
  // Assigning a record hands it over to the matrix. A copy is passed because z still owns the
  // original, and two owners would free it twice.
  back = cholmod_l_copy_dense(record, context);
  ASSERT_EQ(back.nRows(), 3);
  ASSERT_EQ(back.nColumns(), 2);
  for (int k = 0; k < 6; k++) EXPECT_TRUE(z(k).re == back(k).re && z(k).im == back(k).im) << k;

  DenseMatrix<Real> r(2, 2);
  r(1, 0) = -5.;
  // Starts with a different shape to show that the assignment takes the dimensions from the
  // record.
  DenseMatrix<Real> rback(7, 7);
  rback = cholmod_l_copy_dense(r.to_cholmod(), context);
  EXPECT_EQ(rback.nRows(), 2);
  EXPECT_EQ(static_cast<double>(rback(1, 0)), -5.);
}

TEST(DenseMatrix, CachedRecordsAreOwnedAndFreed) {
  // Both counts are taken before the inner block. The block ends before the last check, so the
  // destructors have run and anything still allocated would be a leak.
  const size_t before = libraryObjects(), rec = denseRecordObjects();
  {
    DenseMatrix<Real> A(4, 1);
    cholmod_dense* first = A.to_cholmod();
    A.to_cholmod(); // frees the first before allocating the second
    EXPECT_EQ(libraryObjects(), before + 1 * rec);
    DenseMatrix<Real> B(A); // a copy never shares the record
    B = A;
    EXPECT_EQ(libraryObjects(), before + 1 * rec);
    EXPECT_NE(B.to_cholmod(), first);
    EXPECT_EQ(libraryObjects(), before + 2 * rec);
    // The matrix gives up its own record and takes over the new one, so the number stays at two:
    // A's and the adopted one.
    B = cholmod_l_allocate_dense(2, 1, 2, CHOLMOD_REAL, context); // adopts, frees its own
    EXPECT_EQ(libraryObjects(), before + 2 * rec);
    A = B; // copy assignment frees A's record
    EXPECT_EQ(libraryObjects(), before + 1 * rec);
    // Complex values lie interleaved in one array, so such a record takes as many library objects
    // as the real one that was measured.
    DenseMatrix<Complex> Q(2, 1);
    Q.to_cholmod();
    Q.to_cholmod();
    EXPECT_EQ(libraryObjects(), before + 2 * rec);
    A = std::move(B); // A frees its record, B keeps its own and becomes 0 x 1
    EXPECT_EQ(libraryObjects(), before + 2 * rec);
    EXPECT_EQ(A.nRows(), 2);
    EXPECT_EQ(B.nRows(), 0);
    // Moving neither allocates a record nor loses one, and the dimensions go along with the
    // entries.
    DenseMatrix<Complex> moved(std::move(Q));
    EXPECT_EQ(moved.nRows(), 2);
    EXPECT_EQ(libraryObjects(), before + 2 * rec);
  }
  EXPECT_EQ(libraryObjects(), before);
}

TEST(DenseMatrix, TextForm) {
  DenseMatrix<Real> R(2, 2);
  R(0, 1) = 1.5;
  R(1, 0) = -2.;
  // An own stream is used instead of text() because its format is looked at after printing.
  std::ostringstream os;
  os << R;
  // Zeros are printed as a bare 0 padded to the width of the other entries, which keeps the
  // columns aligned and makes the pattern visible.
  EXPECT_EQ(os.str(), "[  0          1.500e+00 ]\n"
                      "[ -2.000e+00  0         ]\n");
  EXPECT_TRUE(os.flags() & std::ios::scientific) << "the stream keeps the settings";
  EXPECT_EQ(os.precision(), 3);

  DenseMatrix<Complex> Z(1, 3);
  Z(0) = Complex(1., -2.);
  Z(1) = Complex(0., 0.);
  Z(2) = Complex(-0.5, 3.);
  EXPECT_EQ(text(Z), "[  1.00e+00 -2.00e+00i  0                  -5.00e-01 +3.00e+00i  ]\n");
}

TEST(SparseMatrix, ConversionLayout) {
  // 3 x 4: column 0 empty, column 1 holds rows 2 and 0 (inserted out of
  // order, one of them a stored zero), column 2 holds row 1, column 3 empty.
  SparseMatrix<Real> A(3, 4);
  A(2, 1) = 5.;
  // Just naming an element of a non-const matrix inserts it with the value 0, so this line creates
  // the stored zero. Reading without inserting needs value().
  A(0, 1);
  A(1, 2) = -1.;
  EXPECT_EQ(A.nNonZeros(), 3);
  cholmod_sparse* record = A.to_cholmod();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->nrow, 3u);
  EXPECT_EQ(record->ncol, 4u);
  EXPECT_EQ(record->nzmax, 3u);
  // 0 marks the matrix as unsymmetric with all its entries stored; other values make CHOLMOD use
  // one triangle only.
  EXPECT_EQ(record->stype, 0);
  EXPECT_TRUE(record->sorted);
  EXPECT_TRUE(record->packed);
  const SuiteSparse_long* p = static_cast<const SuiteSparse_long*>(record->p);
  const SuiteSparse_long* i = static_cast<const SuiteSparse_long*>(record->i);
  const double* x = static_cast<const double*>(record->x);
  // Column c holds the entries from p[c] up to, but not including, p[c + 1]. Column 1 is entries 0
  // and 1, column 2 is entry 2, and an empty column shows as a repeated number.
  const SuiteSparse_long wantP[] = {0, 0, 2, 3, 3};
  for (int k = 0; k < 5; k++) EXPECT_EQ(p[k], wantP[k]) << k;
  // Row 0 comes first although row 2 was inserted before it: the conversion puts rows in
  // increasing order.
  EXPECT_EQ(i[0], 0);
  EXPECT_EQ(x[0], 0.);
  EXPECT_EQ(i[1], 2);
  EXPECT_EQ(x[1], 5.);
  EXPECT_EQ(i[2], 1);
  EXPECT_EQ(x[2], -1.);
  EXPECT_TRUE(cholmod_l_check_sparse(record, context));

  SparseMatrix<Complex> empty(2, 3);
  cholmod_sparse* e = empty.to_cholmod();
  ASSERT_NE(e, nullptr);
  // A matrix without entries still needs a full set of column starts, one more than it has
  // columns, here four zeros.
  for (int k = 0; k <= 3; k++) EXPECT_EQ(static_cast<const SuiteSparse_long*>(e->p)[k], 0);
  EXPECT_EQ(e->xtype, CHOLMOD_COMPLEX);
}

TEST(SparseMatrix, ComplexRecordRoundTripOverwritesDuplicates) {
  SparseMatrix<Complex> A(3, 2);
  A(0, 0) = Complex(1., 2.);
  A(2, 0) = Complex(0., -1.);
  A(1, 1) = Complex(3., 0.);
  SparseMatrix<Complex> B(9, 9);
  B(5, 5) = Complex(1., 1.); // replaced by the record's entries
  B = cholmod_l_copy_sparse(A.to_cholmod(), context);
  EXPECT_EQ(B.nRows(), 3);
  EXPECT_EQ(B.nColumns(), 2);
  ASSERT_EQ(B.nNonZeros(), 3);
  // Keys are (column, row), so walking through the entries goes column by column. value() takes
  // the row first, hence the swapped arguments.
  for (const auto& [key, z] : A.entries()) {
    const Complex w = B.value(key.second, key.first);
    EXPECT_TRUE(w.re == z.re && w.im == z.im);
  }

  // A hand-made record with row 1 twice in column 0: the later value wins.
  cholmod_sparse* dup = cholmod_l_allocate_sparse(2, 1, 2, false, true, 0, CHOLMOD_REAL, context);
  SuiteSparse_long* p = static_cast<SuiteSparse_long*>(dup->p);
  SuiteSparse_long* i = static_cast<SuiteSparse_long*>(dup->i);
  double* x = static_cast<double*>(dup->x);
  p[0] = 0;
  p[1] = 2;
  i[0] = i[1] = 1;
  x[0] = 4.;
  x[1] = 6.;
  SparseMatrix<Real> R;
  R = dup;
  EXPECT_EQ(R.nNonZeros(), 1);
  EXPECT_EQ(static_cast<double>(R.value(1, 0)), 6.);
}

TEST(SparseMatrix, ArithmeticOnEntrySets) {
  SparseMatrix<Real> S(3, 3);
  S(0, 0) = 1.;
  S(2, 1) = 4.;
  S.shift(0.5); // (1, 1) and (2, 2) are missing and get inserted
  // Three diagonal entries and the one at (2, 1): the shift adds to what exists, 1 + 0.5 = 1.5,
  // and inserts what is missing.
  EXPECT_EQ(S.nNonZeros(), 4);
  EXPECT_EQ(static_cast<double>(S.value(0, 0)), 1.5);
  EXPECT_EQ(static_cast<double>(S.value(1, 1)), 0.5);
  EXPECT_EQ(static_cast<double>(S.value(2, 2)), 0.5);

  // The operands differ in size on purpose. The entries of B lie within the 2 x 2 range of A,
  // which gives the sum its shape.
  SparseMatrix<Complex> A(2, 2), B(5, 5);
  A(0, 0) = Complex(1., 1.);
  A(1, 0) = Complex(2., 0.);
  B(0, 0) = Complex(0., 1.);
  B(0, 1) = Complex(-1., 0.);
  const SparseMatrix<Complex> C = A + B;
  EXPECT_EQ(C.nRows(), 2) << "the first operand's dimensions";
  EXPECT_EQ(C.nColumns(), 2);
  ASSERT_EQ(C.nNonZeros(), 3);
  expectNear(C.value(0, 0), Complex(1., 2.), 0., "sum where keys coincide");
  expectNear(C.value(1, 0), Complex(2., 0.), 0., "only in A");
  expectNear(C.value(0, 1), Complex(-1., 0.), 0., "only in B");

  const SparseMatrix<Complex> D = ii * A;
  ASSERT_EQ(D.nNonZeros(), 2);
  // i (1 + i) = -1 + i, and the pattern of A stays as it was.
  expectNear(D.value(0, 0), Complex(-1., 1.), 0., "scaled");
  expectNear(D.value(1, 0), Complex(0., 2.), 0., "scaled");

  SparseMatrix<Complex> self = A;
  // An assignment that cleared its target before copying would lose everything here.
  self = self; // self-assignment keeps the entries
  EXPECT_EQ(self.nNonZeros(), 2);
  // Resizing discards the entries even when the new size would have room for them.
  self.resize(4, 4);
  EXPECT_EQ(self.nNonZeros(), 0);
  EXPECT_EQ(self.nRows(), 4);
  EXPECT_EQ(self.value(0, 0).re, 0.);
  EXPECT_EQ(self.nNonZeros(), 0) << "value() never inserts";
}

TEST(SparseMatrix, TimesDenseMatchesEntrywiseProduct) {
  // A = [1 0 2; 0 -1 0] times B = [1 2; 3 4; 5 6].
  SparseMatrix<Real> A(2, 3);
  A(0, 0) = 1.;
  A(0, 2) = 2.;
  A(1, 1) = -1.;
  DenseMatrix<Real> B(3, 2);
  // The row is k % 3 and the column k / 3, with integer division. For k = 5 that is row 2, column
  // 1, and the value 1 + 4 + 1 = 6.
  for (int k = 0; k < 6; k++) B(k % 3, k / 3) = 1. + 2. * (k % 3) + k / 3;
  const DenseMatrix<Real> C = A * B;
  ASSERT_EQ(C.nRows(), 2);
  ASSERT_EQ(C.nColumns(), 2);
  // The entry in row 0, column 1 is 1 * 2 + 2 * 6 = 14.
  const double want[2][2] = {{11., 14.}, {-3., -4.}};
  for (int r = 0; r < 2; r++)
    for (int c = 0; c < 2; c++) EXPECT_EQ(static_cast<double>(C(r, c)), want[r][c]);

  SparseMatrix<Complex> Z(1, 1);
  Z(0, 0) = ii;
  DenseMatrix<Complex> z(1, 1);
  z(0) = Complex(2., 3.);
  expectNear((Z * z)(0), Complex(-3., 2.), 0., "complex product");
}

TEST(SparseMatrix, CachedRecordsAreOwnedAndFreed) {
  const size_t before = libraryObjects(), rec = sparseRecordObjects();
  {
    SparseMatrix<Complex> A(3, 3);
    A(0, 0) = Complex(1., 0.);
    A.to_cholmod();
    // A second conversion replaces the record of the first, so one matrix never accounts for more
    // than one.
    A.to_cholmod();
    EXPECT_EQ(libraryObjects(), before + 1 * rec);
    SparseMatrix<Complex> B(A);
    B.to_cholmod();
    EXPECT_EQ(libraryObjects(), before + 2 * rec);
    B = A; // frees B's record
    EXPECT_EQ(libraryObjects(), before + 1 * rec);
    // A's conversion replaces its own record and B, which has none at this point, takes over the
    // copy. That makes two.
    B = cholmod_l_copy_sparse(A.to_cholmod(), context);
    EXPECT_EQ(libraryObjects(), before + 2 * rec);
    B = cholmod_l_copy_sparse(A.to_cholmod(), context); // the adopted one is freed
    EXPECT_EQ(libraryObjects(), before + 2 * rec);
    SparseMatrix<Real> Q(1, 1);
    Q(0, 0) = 4.;
    Q.to_cholmod();
    Q.to_cholmod(); // frees the first before allocating the second
    EXPECT_EQ(libraryObjects(), before + 3 * rec);
    const SparseMatrix<Complex> C = ii * A; // a copy: no record
    EXPECT_EQ(libraryObjects(), before + 3 * rec);
    // Three records before the move: A's, B's and Q's. A's old one goes and B's changes hands,
    // which leaves two.
    A = std::move(B); // A frees its record and takes B's adopted one with the entries
    EXPECT_EQ(libraryObjects(), before + 2 * rec);
    EXPECT_EQ(A.nNonZeros(), 1);
    EXPECT_EQ(B.nNonZeros(), 0);
    EXPECT_EQ(B.nRows(), 0);
  }
  EXPECT_EQ(libraryObjects(), before);
}

namespace {

// A Real compressed-column record made by hand; nz (when given) makes it
// unpacked.
cholmod_sparse* handRecord(int nrow, int ncol, const std::vector<SuiteSparse_long>& p,
                           const std::vector<SuiteSparse_long>& i, const std::vector<double>& x,
                           const std::vector<SuiteSparse_long>& nz = {}) {
  // The record is marked unsorted because a caller may pass rows in any order. p needs ncol + 1
  // entries, and i and x must be equally long, since the length of i sets the space for both. The
  // caller owns the result until a matrix adopts it.
  cholmod_sparse* R =
      cholmod_l_allocate_sparse(nrow, ncol, i.size(), false, nz.empty(), 0, CHOLMOD_REAL, context);
  std::copy(p.begin(), p.end(), static_cast<SuiteSparse_long*>(R->p));
  std::copy(i.begin(), i.end(), static_cast<SuiteSparse_long*>(R->i));
  std::copy(x.begin(), x.end(), static_cast<double*>(R->x));
  // The array of column lengths exists only in an unpacked record, so it may be filled only when
  // nz was given.
  if (!nz.empty()) std::copy(nz.begin(), nz.end(), static_cast<SuiteSparse_long*>(R->nz));
  return R;
}

// Same shape, layout flags, pattern and value bits.
void expectSameRecord(const cholmod_sparse* a, const cholmod_sparse* b, const std::string& what) {
  // A fatal failure leaves only this function, not the test that called it. These checks come
  // first because the comparisons below dereference both records and rely on equal sizes.
  ASSERT_NE(a, nullptr) << what;
  ASSERT_NE(b, nullptr) << what;
  ASSERT_EQ(a->nrow, b->nrow) << what;
  ASSERT_EQ(a->ncol, b->ncol) << what;
  EXPECT_EQ(a->stype, b->stype) << what;
  EXPECT_EQ(a->xtype, b->xtype) << what;
  EXPECT_EQ(bool(a->sorted), bool(b->sorted)) << what;
  EXPECT_EQ(bool(a->packed), bool(b->packed)) << what;
  const auto* ap = static_cast<const SuiteSparse_long*>(a->p);
  const auto* bp = static_cast<const SuiteSparse_long*>(b->p);
  // The column starts must agree before anything else is compared, because the last one is the
  // number of entries and sets how many bytes are read from both records. This counting holds for
  // packed records.
  ASSERT_EQ(0, std::memcmp(ap, bp, (a->ncol + 1) * sizeof(SuiteSparse_long))) << what;
  const size_t nnz = static_cast<size_t>(ap[a->ncol]);
  // A complex entry takes two doubles. Comparing bytes instead of values also tells -0 from 0.
  const size_t width = a->xtype == CHOLMOD_COMPLEX ? 2 : 1;
  EXPECT_EQ(0, std::memcmp(a->i, b->i, nnz * sizeof(SuiteSparse_long))) << what;
  EXPECT_EQ(0, std::memcmp(a->x, b->x, width * nnz * sizeof(double))) << what;
}

} // namespace

TEST(SparseMatrix, AdoptedRecordIsTheStorageUntilKeyedAccess) {
  // 3 x 3, sorted and packed: column 0 rows 0 and 2 (a stored zero and -0),
  // column 1 empty, column 2 rows 0, 1, 2 with magnitudes that make the
  // order of the product's sums visible.
  const std::vector<SuiteSparse_long> p = {0, 2, 2, 5}, i = {0, 2, 0, 1, 2};
  const std::vector<double> x = {0., -0., 1e16, 3., -1e16};
  SparseMatrix<Real> keyed(3, 3);
  // Keyed insertion writes every entry of the record, zeros included, because an assigned zero
  // stays stored.
  for (int c = 0; c < 3; c++)
    for (SuiteSparse_long k = p[c]; k < p[c + 1]; k++) keyed(int(i[k]), c) = x[k];
  DenseMatrix<Real> v(3, 2);
  for (int k = 0; k < 6; k++) v(k % 3, k / 3) = k % 2 ? 1. : 1e-3 * (k + 1);
  const DenseMatrix<Real> wantProduct = keyed * v;
  // This record belongs to keyed, so keyed must not be converted again or changed while the
  // pointer is in use.
  const cholmod_sparse* wantRecord = keyed.to_cholmod();

  // Taken after keyed was converted, so its record is part of the starting count.
  const size_t before = libraryObjects(), rec = sparseRecordObjects();
  {
    SparseMatrix<Real> A;
    cholmod_sparse* record = handRecord(3, 3, p, i, x);
    A = record;
    // A value of 1 tells CHOLMOD that only the upper triangle counts. The matrix must go on using
    // all five entries for its count and product.
    record->stype = 1; // as a factorisation leaves it
    EXPECT_EQ(A.nRows(), 3);
    EXPECT_EQ(A.nNonZeros(), 5);
    const DenseMatrix<Real> product = A * v;
    for (int k = 0; k < 6; k++)
      EXPECT_EQ(static_cast<double>(product(k % 3, k / 3)),
                static_cast<double>(wantProduct(k % 3, k / 3)))
          << k;
    // The pointer is the same, but the flags are not: the record was made unsorted and now has
    // stype 1, while the comparison below expects both as in a fresh conversion. So to_cholmod
    // must reset them before it returns.
    EXPECT_EQ(A.to_cholmod(), record) << "an untouched canonical record is handed back";
    EXPECT_EQ(libraryObjects(), before + rec);
    expectSameRecord(record, wantRecord, "adopted against keyed");

    SparseMatrix<Real> moved(std::move(A)); // the record travels with its entries
    EXPECT_EQ(A.nNonZeros(), 0);
    EXPECT_EQ(moved.to_cholmod(), record);
    EXPECT_EQ(libraryObjects(), before + rec);

    const SparseMatrix<Real> copy(moved); // a copy has entries, never the record
    EXPECT_EQ(copy.nNonZeros(), 5);
    // The entry at (2, 0) is -0, and == would not notice if the copy had turned it into 0.
    EXPECT_EQ(std::signbit(static_cast<double>(copy.value(2, 0))), true);

    // After this write the old record no longer matches the entries, so record must not be used
    // any more. The rebuilt one has 5 + 1 = 6 entries and replaces the old one, which keeps the
    // count the same.
    moved(1, 1) = 7.; // keyed access: the next conversion is rebuilt from the entries
    cholmod_sparse* rebuilt = moved.to_cholmod();
    EXPECT_EQ(libraryObjects(), before + rec);
    EXPECT_EQ(cholmod_l_nnz(rebuilt, context), 6);
    EXPECT_EQ(rebuilt->stype, 0);

    SparseMatrix<Real> released;
    released = handRecord(3, 3, p, i, x);
    // Only the record of moved is left afterwards, hence one in the count. The values can still be
    // read, so they must be kept elsewhere before the record is freed.
    released.releaseCholmod(); // the entries outlive the record
    EXPECT_EQ(libraryObjects(), before + rec);
    EXPECT_EQ(static_cast<double>(released.value(0, 2)), 1e16);
    EXPECT_EQ(released.nNonZeros(), 5);
  }
  EXPECT_EQ(libraryObjects(), before);
}

TEST(SparseMatrix, AdoptedRecordsOutOfCanonicalFormConvertAsTheirEntries) {
  // 2 x 2 records that to_cholmod must not hand back as they are; keyed is
  // what the record's entries are (read as packed, later duplicates win).
  struct Case {
    const char* name;
    std::vector<SuiteSparse_long> p, i;
    std::vector<double> x;
    std::vector<SuiteSparse_long> nz;
    // The keyed list is in the order of insertion and holds the final value for each position, so
    // a duplicate appears once.
    std::vector<std::pair<std::pair<int, int>, double>> keyed; // ((row, col), value)
  };
  // In the duplicate case column 0 has row 1 twice, with 2 and then 5, and 5 stays. The unpacked
  // case has no gaps between its columns, so reading it as packed gives the same two entries.
  const Case cases[] = {
      {"rows out of order",
       {0, 2, 3},
       {1, 0, 1},
       {2., 1., 3.},
       {},
       {{{1, 0}, 2.}, {{0, 0}, 1.}, {{1, 1}, 3.}}},
      {"duplicate row", {0, 2, 3}, {1, 1, 0}, {2., 5., 4.}, {}, {{{1, 0}, 5.}, {{0, 1}, 4.}}},
      {"unpacked", {0, 1, 2}, {0, 1}, {6., 8.}, {1, 1}, {{{0, 0}, 6.}, {{1, 1}, 8.}}},
  };
  for (const Case& c : cases) {
    SparseMatrix<Real> keyed(2, 2);
    for (const auto& [at, value] : c.keyed) keyed(at.first, at.second) = value;
    SparseMatrix<Real> A;
    A = handRecord(2, 2, c.p, c.i, c.x, c.nz);
    EXPECT_EQ(A.nNonZeros(), keyed.nNonZeros()) << c.name;
    // Both sides are converted: what counts is that the adopted record comes out sorted, packed
    // and without duplicates, exactly like one built from keys.
    expectSameRecord(A.to_cholmod(), keyed.to_cholmod(), c.name);
  }
}

// ---------------------------------------------------------------- assembly

namespace {

// The value is real even for complex matrices; assemble multiplies it by its unit to get an entry
// of the wanted type.
struct Triplet {
  int row, col;
  double value;
};

// Both forms of the assembly on the same triplets: the triplet list and the
// column counts announced up front.
template <class T>
SparseMatrix<T> assemble(int rows, int cols, const std::vector<Triplet>& triplets, Duplicates rule,
                         bool counted, const T& unit = T(1.)) {
  SparseMatrix<T> A;
  if (counted) {
    // The announced numbers count additions, not distinct positions, so duplicates are included.
    // The length of the list also gives the number of columns.
    std::vector<long> perColumn(cols, 0);
    for (const Triplet& t : triplets) perColumn[t.col]++;
    SparseAssembly<T> assembly(rows, perColumn, rule);
    for (const Triplet& t : triplets) assembly.add(t.row, t.col, t.value * unit);
    // The finished matrix is handed to A, which also gets its dimensions from the assembly and not
    // from the caller.
    assembly.moveInto(A);
  } else {
    SparseAssembly<T> assembly(rows, cols, rule);
    assembly.reserve(triplets.size());
    for (const Triplet& t : triplets) assembly.add(t.row, t.col, t.value * unit);
    assembly.moveInto(A);
  }
  return A;
}

// Rows strictly increasing in every column of a packed record.
void expectCanonical(const cholmod_sparse* R, const std::string& what) {
  ASSERT_NE(R, nullptr) << what;
  EXPECT_TRUE(R->packed) << what;
  const auto* p = static_cast<const SuiteSparse_long*>(R->p);
  const auto* i = static_cast<const SuiteSparse_long*>(R->i);
  // Starting at the second entry of a column means that empty and single-entry columns need no
  // comparison. The strict order also excludes duplicate rows.
  for (size_t c = 0; c < R->ncol; c++)
    for (SuiteSparse_long k = p[c] + 1; k < p[c + 1]; k++)
      EXPECT_LT(i[k - 1], i[k]) << what << ": column " << c;
}

} // namespace

TEST(SparseAssembly, DuplicateRulesInBothForms) {
  // Each case lists its triplets in the order of addition and every entry of
  // the result under both rules, compared bit for bit.
  struct Want {
    int row, col;
    double sum, last;
  };
  struct Case {
    const char* name;
    int rows, cols;
    std::vector<Triplet> triplets;
    std::vector<Want> want;
  };
  // At 1e16 neighbouring doubles are 2 apart, so 1e16 + 1 rounds back to 1e16 and the first sum is
  // 0, while cancelling first leaves 1. The single -0 shows that a sum must begin with the first
  // value itself: 0 + (-0) would be +0.
  const Case cases[] = {
      {"sum follows the order of addition",
       1,
       1,
       {{0, 0, 1e16}, {0, 0, 1.}, {0, 0, -1e16}},
       {{0, 0, 0., -1e16}}},
      {"the same values in another order",
       1,
       1,
       {{0, 0, 1e16}, {0, 0, -1e16}, {0, 0, 1.}},
       {{0, 0, 1., 1.}}},
      {"a single -0 is kept as it is", 2, 1, {{1, 0, -0.}}, {{1, 0, -0., -0.}}},
      {"unsorted rows, empty first and last columns",
       3,
       3,
       {{2, 1, 3.}, {0, 1, 1.}, {1, 1, 2.}},
       {{0, 1, 1., 1.}, {1, 1, 2., 2.}, {2, 1, 3., 3.}}},
      {"duplicates interleaved with other rows",
       3,
       2,
       {{1, 0, 5.}, {0, 0, 4.}, {1, 0, 6.}, {2, 1, 0.}, {1, 0, -2.}},
       {{0, 0, 4., 4.}, {1, 0, 9., -2.}, {2, 1, 0., 0.}}},
      {"nothing added", 2, 2, {}, {}},
  };
  for (const Case& c : cases) {
    // Each case runs under both rules and in both forms, four times in all, against the same
    // table.
    for (Duplicates rule : {Duplicates::Sum, Duplicates::LastWins}) {
      for (bool counted : {false, true}) {
        const std::string what = std::string(c.name) +
                                 (rule == Duplicates::Sum ? ", sum" : ", last wins") +
                                 (counted ? ", counted columns" : ", triplet list");
        SparseMatrix<Real> A = assemble<Real>(c.rows, c.cols, c.triplets, rule, counted);
        EXPECT_EQ(A.nRows(), c.rows) << what;
        EXPECT_EQ(A.nColumns(), c.cols) << what;
        // The result must be held as a compressed-column record straight away, even when nothing
        // was added.
        EXPECT_TRUE(A.recordBacked()) << what;
        ASSERT_EQ(A.nNonZeros(), static_cast<int>(c.want.size())) << what;
        for (const Want& w : c.want) {
          // In the interleaved case row 1 receives 5, 6 and -2: the sum is 9 and the last value is
          // -2.
          const double want = rule == Duplicates::Sum ? w.sum : w.last;
          const double got = A.value(w.row, w.col);
          EXPECT_TRUE(sameBits(got, want))
              << what << ": (" << w.row << ", " << w.col << ") is " << got << ", not " << want;
        }
        // record() looks at the stored record directly, so no conversion can tidy up the order
        // before it is checked.
        expectCanonical(A.record(), what);
      }
    }
  }
}

TEST(SparseAssembly, MatchesKeyedInsertionOnARandomPattern) {
  // Keyed insertion in the order of addition: assignment for last-wins;
  // assignment of the first value and += of the later ones for sums.
  std::mt19937 random(2026);
  std::uniform_int_distribution<int> index(0, 29);
  std::uniform_real_distribution<double> value(-1., 1.);
  std::vector<Triplet> triplets;
  // The fixed seed and the left-to-right evaluation within braces make the triplets repeatable.
  // 400 draws over 600 positions give plenty of duplicates; taking the column modulo 20 makes the
  // first ten columns twice as likely.
  for (int k = 0; k < 400; k++)
    triplets.push_back({index(random), index(random) % 20, value(random)});
  // Both parts are non-zero, so an error in summing either component would be seen.
  const Complex unit(0.6, -0.8);
  for (Duplicates rule : {Duplicates::Sum, Duplicates::LastWins}) {
    SparseMatrix<Complex> keyed(30, 20);
    // Remembers which positions already have a value, because the first one must be assigned and
    // not added to a freshly inserted zero.
    std::vector<std::vector<bool>> seen(30, std::vector<bool>(20, false));
    for (const Triplet& t : triplets) {
      const Complex z = t.value * unit;
      if (rule == Duplicates::Sum && seen[t.row][t.col])
        keyed(t.row, t.col) += z;
      else
        keyed(t.row, t.col) = z;
      seen[t.row][t.col] = true;
    }
    for (bool counted : {false, true}) {
      const std::string what = std::string(rule == Duplicates::Sum ? "sum" : "last wins") +
                               (counted ? ", counted columns" : ", triplet list");
      SparseMatrix<Complex> A = assemble<Complex>(30, 20, triplets, rule, counted, unit);
      ASSERT_TRUE(A.recordBacked()) << what;
      // A copy is converted, so keyed itself stays unchanged for the second form.
      SparseMatrix<Complex> expected = keyed;
      expectSameRecord(A.to_cholmod(), expected.to_cholmod(), what);
    }
  }
}

TEST(SparseMatrix, DropLowerTriangleKeepsTheUpperEntriesInEitherStore) {
  // A random square pattern (duplicates summed, zeros and -0 kept, some
  // columns empty) in both stores; the upper triangle must come out entry for
  // entry and bit for bit, the record still canonical and adopted.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> index(0, 11);
  std::uniform_real_distribution<double> value(-1., 1.);
  // One -0 on the diagonal and one 0 above it come first. Random triplets may still land on the
  // same positions and are then added to them.
  std::vector<Triplet> triplets = {{3, 3, -0.}, {0, 5, 0.}};
  for (int k = 0; k < 90; k++) {
    const int r = index(random), c = index(random);
    // The value is drawn only for triplets that are kept. Without column 7 there is an empty
    // column in the middle, whose start and end must stay equal when entries move up.
    if (c != 7) triplets.push_back({r, c, value(random)}); // column 7 stays empty
  }
  const Complex unit(0.8, 0.6);
  for (bool recordStore : {true, false}) {
    const std::string what = recordStore ? "record store" : "entry map";
    SparseMatrix<Complex> full = assemble<Complex>(12, 12, triplets, Duplicates::Sum, false, unit);
    // Copying gives the map store. For the other case the next line assigns a fresh assembly,
    // which brings its record along, and the assertion makes sure that each round really tests the
    // store it names.
    SparseMatrix<Complex> upper = full;
    if (recordStore) upper = assemble<Complex>(12, 12, triplets, Duplicates::Sum, false, unit);
    ASSERT_EQ(upper.recordBacked(), recordStore) << what;
    upper.dropLowerTriangle();
    EXPECT_EQ(upper.recordBacked(), recordStore) << what;
    int expected = 0;
    for (const auto& [key, z] : full.entries()) {
      const int col = key.first, row = key.second;
      // Keys are (column, row), and a row number above the column number means below the diagonal.
      // The diagonal itself is kept.
      if (row > col) {
        EXPECT_EQ(upper.value(row, col), Complex(0., 0.))
            << what << ": (" << row << ", " << col << ")";
        continue;
      }
      expected++;
      const Complex kept = upper.value(row, col);
      EXPECT_TRUE(sameBits(kept.re, z.re) && sameBits(kept.im, z.im))
          << what << ": (" << row << ", " << col << ")";
    }
    // A dropped entry and a stored zero both read as 0, so only the count shows that the lower
    // entries were removed and not just set to zero.
    EXPECT_EQ(upper.nNonZeros(), expected) << what;
    expectCanonical(upper.to_cholmod(), what);
  }
  // Real entries move one double each (the complex ones two).
  SparseMatrix<Real> real = assemble<Real>(12, 12, triplets, Duplicates::Sum, true);
  SparseMatrix<Real> keyed = real; // a copy keeps its entries in a map
  ASSERT_FALSE(keyed.recordBacked());
  real.dropLowerTriangle();
  keyed.dropLowerTriangle();
  // Both stores must convert to the same record, byte for byte, although one was shortened in
  // place and the other rebuilt from its map.
  expectSameRecord(real.to_cholmod(), keyed.to_cholmod(), "real, record against map");
}

TEST(SparseMatrix, ReadingARecordBackedMatrixKeepsItsStore) {
  // 3 x 3: column 0 rows 0 and 2, column 1 empty, column 2 rows 1 and 2.
  const std::vector<Triplet> triplets = {{2, 0, -1.5}, {0, 0, 2.}, {1, 2, 4.}, {2, 2, 0.25}};
  SparseMatrix<Real> keyed(3, 3);
  for (const Triplet& t : triplets) keyed(t.row, t.col) = t.value;
  SparseMatrix<Real> A = assemble<Real>(3, 3, triplets, Duplicates::Sum, false);
  ASSERT_TRUE(A.recordBacked());
  // The pointer and the count below are remembered so that a reader which rebuilt the record or
  // allocated another one is found out, even if its values were right.
  const cholmod_sparse* record = A.record();
  const size_t before = libraryObjects();

  // Every reader, each checked against the same reader on the keyed matrix.
  EXPECT_EQ(A.nNonZeros(), keyed.nNonZeros());
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++)
      EXPECT_TRUE(sameBits(A.value(r, c), keyed.value(r, c))) << r << " " << c;
  // Both lists are filled in iteration order and compared as sequences, so the record must be
  // walked by column and then by row, as the map is.
  std::vector<std::pair<std::pair<int, int>, double>> seenA, seenKeyed;
  for (const auto& [key, v] : A.entries()) seenA.push_back({key, v});
  for (const auto& [key, v] : keyed.entries()) seenKeyed.push_back({key, v});
  EXPECT_EQ(seenA, seenKeyed) << "entries in key order";
  EXPECT_EQ(A.entries().size(), 4u);
  DenseMatrix<Real> x(3, 1);
  for (int k = 0; k < 3; k++) x(k) = 1. + k;
  const DenseMatrix<Real> Ax = A * x, Kx = keyed * x;
  for (int k = 0; k < 3; k++) EXPECT_EQ(double(Ax(k)), double(Kx(k))) << k;
  // Each of these makes a new matrix from the record-backed A. None may switch A to a map or
  // allocate a library record, as the checks further down confirm.
  const SparseMatrix<Real> copy(A), scaled = Real(2.) * A, sum = A + keyed;
  EXPECT_FALSE(copy.recordBacked()) << "a copy holds a map";
  EXPECT_EQ(double(copy.value(2, 0)), -1.5);
  EXPECT_EQ(double(scaled.value(1, 2)), 8.);
  EXPECT_EQ(double(sum.value(0, 0)), 4.);
  EXPECT_EQ(text(A), text(keyed));
  SparseMatrix<Real> accumulated(3, 3);
  // The target starts empty, so each entry of A has to be inserted rather than added to an
  // existing one.
  accumulated += A;
  EXPECT_EQ(double(accumulated.value(2, 2)), 0.25);

  EXPECT_TRUE(A.recordBacked()) << "no reader switched the store";
  EXPECT_EQ(A.record(), record);
  EXPECT_EQ(libraryObjects(), before) << "no reader allocated a record";

  // Writing at a new position needs the map, so the four entries move there and the fifth is
  // inserted. The pointer in record must not be used from here on.
  A(1, 1) = 3.; // keyed editing: the record becomes the map
  EXPECT_FALSE(A.recordBacked());
  EXPECT_EQ(A.record(), nullptr);
  EXPECT_EQ(A.nNonZeros(), 5);
  EXPECT_EQ(double(A.value(2, 0)), -1.5);
}

TEST(SparseMatrix, DiagonalBlocksAreSlicedFromEitherStore) {
  // 7 x 7 with rows in blocks {0, 1, 0, -1, 2, 1, 0}: every pair (r, c) is
  // stored, so entries between blocks and in row 3 (no block) must be
  // dropped; values encode their position.
  const std::vector<int> block = {0, 1, 0, -1, 2, 1, 0};
  std::vector<Triplet> triplets;
  // Columns are added from last to first, so the assembly has to put them in order. The value at
  // (2, 6) is 20 + 6 + 0.5 = 26.5, which shows where an entry came from.
  for (int c = 6; c >= 0; c--)
    for (int r = 0; r < 7; r++) triplets.push_back({r, c, 10. * r + c + 0.5});
  SparseMatrix<Real> keyed(7, 7);
  for (const Triplet& t : triplets) keyed(t.row, t.col) = t.value;
  // Each position is added once, so the rule for duplicates has no effect on the values.
  const SparseMatrix<Real> assembled = assemble<Real>(7, 7, triplets, Duplicates::LastWins, true);
  ASSERT_TRUE(assembled.recordBacked());

  // The blocks as keyed insertion makes them, rows in increasing order.
  const std::vector<std::vector<int>> rowsOf = {{0, 2, 6}, {1, 5}, {4}};
  std::vector<SparseMatrix<Real>> want;
  for (const std::vector<int>& rows : rowsOf) {
    const int n = static_cast<int>(rows.size());
    want.emplace_back(n, n);
    for (int a = 0; a < n; a++)
      for (int b = 0; b < n; b++) want.back()(a, b) = 10. * rows[a] + rows[b] + 0.5;
  }

  // The list needs a single pointer type, and keyed is not const while assembled is, hence the
  // cast.
  for (const SparseMatrix<Real>* source :
       {static_cast<const SparseMatrix<Real>*>(&keyed), &assembled}) {
    const std::string what = source == &keyed ? "from the map" : "from the record";
    std::vector<SparseMatrix<Real>> parts = diagonalBlocks(*source, block, 3);
    ASSERT_EQ(parts.size(), 3u) << what;
    for (int b = 0; b < 3; b++) {
      const std::string which = what + ", block " + std::to_string(b);
      // The blocks come out as records from either source, so a map as input must not lead to maps
      // as output.
      EXPECT_TRUE(parts[b].recordBacked()) << which;
      EXPECT_EQ(parts[b].nRows(), want[b].nRows()) << which;
      EXPECT_EQ(parts[b].nColumns(), want[b].nColumns()) << which;
      expectSameRecord(parts[b].to_cholmod(), want[b].to_cholmod(), which);
    }
  }
  EXPECT_TRUE(assembled.recordBacked()) << "slicing leaves the source's store";
}
