// lineweave-batch --solver: the option, its refusal in a build without MUMPS, and in a
// build with it the MUMPS backend against CHOLMOD, in this process (MPI as a singleton,
// one rank) and across 2 and 4 ranks under mpirun.
#include "Batch.h"
#include "LinearSolver.h"
#include "TestMeshes.h"
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>
#ifdef LW_MUMPS
#include "DistributedSolver.h"
#endif

using namespace Korvo;
using TestMeshes::TempDir;

namespace {

struct RunResult {
  int status = -1;
  std::string out, err;
};

std::string batchExe() { return std::string(LW_BINARY_DIR) + "/lineweave-batch"; }

// "env -u NAME ..." for the variables by which this process's own MPI (started as a
// singleton by the in-process tests) would tell a child that it belongs to it.
std::string withoutOwnMpi() {
  std::string command = "env";
  for (char** e = environ; *e; e++) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if ((name.rfind("OMPI_", 0) == 0 && name.rfind("OMPI_ALLOW_", 0) != 0) ||
        name.rfind("PMIX_", 0) == 0)
      command += " -u " + name;
  }
  return command;
}

// Runs `prefix` lineweave-batch `args` (shell-safe) in dir.
RunResult runBatch(const TempDir& dir, const std::string& args, const std::string& prefix = "") {
  RunResult r;
  const std::string out = dir.file("stdout.txt"), err = dir.file("stderr.txt");
  const std::string cmd = "cd '" + dir.path() + "' && " + withoutOwnMpi() + " " + prefix + " '" +
                          batchExe() + "' " + args + " >'" + out + "' 2>'" + err + "'";
  const int s = std::system(cmd.c_str());
  r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  r.out = TestMeshes::readText(out);
  r.err = TestMeshes::readText(err);
  return r;
}

} // namespace

TEST(SolverOption, NamesTheBackendAndRefusesOtherNames) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
    BatchOptions::Solver solver;
  };
  const std::vector<Case> cases = {
      {{"a.obj", "b.obj"}, "", BatchOptions::Solver::Cholmod},
      {{"a.obj", "b.obj", "--solver", "cholmod"}, "", BatchOptions::Solver::Cholmod},
      {{"a.obj", "b.obj", "--solver=mumps"}, "", BatchOptions::Solver::Mumps},
      {{"a.obj", "b.obj", "--solver", "pardiso"},
       "--solver must be 'cholmod' or 'mumps', not 'pardiso'",
       BatchOptions::Solver::Cholmod},
      {{"a.obj", "b.obj", "--solver"}, "--solver needs a value", BatchOptions::Solver::Cholmod},
  };
  for (const Case& c : cases) {
    BatchOptions options;
    EXPECT_EQ(parseBatchArguments(c.args, options), c.error) << c.args.back();
    if (c.error.empty()) {
      EXPECT_EQ(options.solver, c.solver) << c.args.back();
    }
  }
}

TEST(SolverOption, SummaryGivesTheRanksAndTheLargestPeakOnlyWhenThereAreSome) {
  BatchSummary s;
  s.file = "in.obj";
  s.vertices = 162;
  s.faces = 320;
  s.components = 1;
  s.singularFaces = 4;
  s.seconds = 0.25;
  const std::string plain = formatSummary(s);
  EXPECT_EQ(plain, "in.obj: 162 vertices, 320 faces, 1 component, 4 singular faces, 0.250 s");
  const std::string plainJson = formatJsonSummary(s);
  EXPECT_EQ(plainJson.find("ranks"), std::string::npos);
  s.rankPeakMiB = {812.4, 1403.04};
  EXPECT_EQ(formatSummary(s), plain + ", 2 ranks, peak memory 1403 MiB (rank 0 812, rank 1 1403)");
  const std::string json = formatJsonSummary(s);
  EXPECT_EQ(json.substr(json.size() - 76),
            ", \"ranks\": {\"count\": 2, \"peak_mib\": [812.4, 1403.0], \"largest_mib\": 1403.0}}");
}

#ifndef LW_MUMPS

TEST(SolverOption, ABuildWithoutMumpsRefusesItBeforeReadingAnything) {
  TempDir dir;
  ASSERT_TRUE(TestMeshes::writeText(dir.file("in.obj"), TestMeshes::icosphere(1)));
  const RunResult r = runBatch(dir, "in.obj out.obj --solver mumps");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "lineweave-batch: --solver mumps is unavailable in this build (it was built "
                   "without MUMPS)\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(TestMeshes::readText(dir.file("out.obj")), "");
}

#else

namespace {

// MPI for this process: a singleton, one rank, started on first use and finished
// when the tests are done (before the MPI library's own clean-up at exit).
class MpiEnvironment : public ::testing::Environment {
public:
  DistributedRun& run() {
    if (!mpi) {
      static int argc = 0;
      static char** argv = nullptr;
      mpi = std::make_unique<DistributedRun>(&argc, &argv);
    }
    return *mpi;
  }
  void TearDown() override { mpi.reset(); }

private:
  std::unique_ptr<DistributedRun> mpi;
};

MpiEnvironment* const environment =
    static_cast<MpiEnvironment*>(::testing::AddGlobalTestEnvironment(new MpiEnvironment));

DistributedRun& mpi() { return environment->run(); }

// Factorisations on MUMPS for the life of the object, on CHOLMOD afterwards.
struct OnMumps {
  OnMumps() { mpi().lead(); }
  ~OnMumps() { setFactorBackend(nullptr); }
};

// A Hermitian positive-definite ring with a flux: A(k, k+1) = -z, |z| = 1, 2.5 on
// the diagonal; entries off the real axis test the real form's signs.
SparseMatrix<Complex> fluxRing(int n, double turn) {
  const Complex z(std::cos(turn), std::sin(turn));
  SparseMatrix<Complex> A(n, n);
  for (int k = 0; k < n; k++) {
    const int next = (k + 1) % n;
    A(k, k) = Complex(2.5, 0.);
    A(k, next) = Complex(-1., 0.) * z;
    A(next, k) = Complex(-1., 0.) * z.bar();
  }
  return A;
}

template <class T>
SparseMatrix<T> weights(int n) {
  SparseMatrix<T> B(n, n);
  for (int k = 0; k < n; k++) B(k, k) = T(1. + 0.5 * std::sin(k));
  return B;
}

template <class T>
double largestResidual(SparseMatrix<T>& A, const DenseMatrix<T>& x, const DenseMatrix<T>& b) {
  DenseMatrix<T> Ax = A * x;
  double r = 0.;
  for (int k = 0; k < b.nRows() * b.nColumns(); k++) r = std::fmax(r, T(Ax(k) - b(k)).norm());
  return r;
}

double rayleighQuotient(SparseMatrix<Real>& A, SparseMatrix<Real>& B, const DenseMatrix<Real>& x) {
  DenseMatrix<Real> Ax = A * x, Bx = B * x;
  return double(inner(x, Ax)) / double(inner(x, Bx));
}

double rayleighQuotient(SparseMatrix<Complex>& A, SparseMatrix<Complex>& B,
                        const DenseMatrix<Complex>& x) {
  DenseMatrix<Complex> Ax = A * x, Bx = B * x;
  return inner(x, Ax).re / inner(x, Bx).re;
}

} // namespace

TEST(MumpsBackend, SolvesRealAndHermitianSystemsFromTheUpperTriangle) {
  // A 3-D grid Laplacian (the lower triangle garbled: only the upper one is the
  // matrix) with two right-hand sides, and the flux ring.
  SparseMatrix<Real> A = TestSupport::gridLaplacian3d(6, 6.5);
  SparseMatrix<Real> garbled = A;
  garbled(5, 0) = 100.;
  DenseMatrix<Real> b(A.nRows(), 2);
  for (int k = 0; k < b.nRows() * 2; k++) b(k) = std::sin(1. + k);
  SparseMatrix<Complex> H = fluxRing(40, 0.3);
  DenseMatrix<Complex> c(40, 1);
  for (int k = 0; k < 40; k++) c(k) = Complex(k - 2., 1. / (k + 1.));

  DenseMatrix<Real> x, reference;
  DenseMatrix<Complex> z, zReference;
  ASSERT_TRUE(solvePositiveDefinite(A, reference, b));
  ASSERT_TRUE(solvePositiveDefinite(H, zReference, c));
  {
    OnMumps mumps;
    ASSERT_TRUE(solvePositiveDefinite(garbled, x, b));
    ASSERT_TRUE(solvePositiveDefinite(H, z, c));
  }
  ASSERT_EQ(x.nRows(), A.nRows());
  ASSERT_EQ(x.nColumns(), 2);
  EXPECT_LT(largestResidual(A, x, b), 1e-12);
  EXPECT_LT(largestResidual(H, z, c), 1e-12);
  double apart = 0.;
  for (int k = 0; k < x.nRows() * 2; k++)
    apart = std::fmax(apart, std::fabs(double(x(k)) - double(reference(k))));
  for (int k = 0; k < 40; k++) apart = std::fmax(apart, (z(k) - zReference(k)).norm());
  EXPECT_LT(apart, 1e-12);
}

TEST(MumpsBackend, ConvergedEigenvaluesAgreeWithCholmodToTheTolerance) {
  const double tolerance = 1e-8;
  SparseMatrix<Real> A = TestSupport::gridLaplacian3d(7, 6.01), B = weights<Real>(343);
  SparseMatrix<Complex> H = fluxRing(60, 0.05), M = weights<Complex>(60);
  double lambda[2][2];
  for (int backend = 0; backend < 2; backend++) {
    std::unique_ptr<OnMumps> mumps;
    if (backend == 1) mumps = std::make_unique<OnMumps>();
    DenseMatrix<Real> x(343, 1);
    DenseMatrix<Complex> z(60, 1);
    IterationReport real, complex;
    std::srand(5);
    ASSERT_TRUE(smallestEigPositiveDefinite(A, B, x, nullptr,
                                            InverseIteration::converged(tolerance), &real));
    std::srand(5);
    ASSERT_TRUE(smallestEigPositiveDefinite(H, M, z, nullptr,
                                            InverseIteration::converged(tolerance), &complex));
    EXPECT_TRUE(real.converged) << backend;
    EXPECT_TRUE(complex.converged) << backend;
    lambda[backend][0] = rayleighQuotient(A, B, x);
    lambda[backend][1] = rayleighQuotient(H, M, z);
  }
  for (int k = 0; k < 2; k++)
    EXPECT_NEAR(lambda[1][k], lambda[0][k], tolerance * lambda[0][k]) << (k ? "complex" : "real");
}

TEST(MumpsBackend, AFailedFactorisationSaysSoAndTheNextOneWorks) {
  SparseMatrix<Real> singular(3, 3); // the zero matrix with an empty diagonal entry
  singular(0, 0) = 1.;
  singular(1, 1) = 1.;
  singular(2, 2) = 0.;
  SparseMatrix<Real> good = TestSupport::gridLaplacian3d(3, 6.5);
  DenseMatrix<Real> b(3, 1), x;
  b(0) = 1.;
  OnMumps mumps;
  std::string said =
      TestMeshes::captureStderr([&] { EXPECT_FALSE(solvePositiveDefinite(singular, x, b)); });
  EXPECT_EQ(said.rfind("Distributed factorization failed: ", 0), 0u) << said;
  DenseMatrix<Real> c(27, 1), y;
  c(4) = 1.;
  ASSERT_TRUE(solvePositiveDefinite(good, y, c));
  EXPECT_LT(largestResidual(good, y, c), 1e-13);
}

namespace {

// A written OBJ's faces as corner texture coordinates (u, v, 2 pi periods), and its
// "f" lines.
struct WrittenStripes {
  std::vector<std::array<double, 6>> corners; // u0 v0 u1 v1 u2 v2 per face
  std::vector<std::string> faceLines;
};

WrittenStripes readStripes(const std::string& text) {
  WrittenStripes w;
  std::vector<std::pair<double, double>> vt;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string key;
    ls >> key;
    if (key == "vt") {
      double u = 0., v = 0.;
      ls >> u >> v;
      vt.push_back({2. * M_PI * (u - 0.5), 2. * M_PI * (v - 0.5)});
    } else if (key == "f") {
      w.faceLines.push_back(line);
      std::array<double, 6> face{};
      std::string corner;
      for (int k = 0; k < 3 && ls >> corner; k++) {
        const size_t slash = corner.find('/');
        const size_t t = slash == std::string::npos ? 0 : std::stoul(corner.substr(slash + 1));
        if (t >= 1 && t <= vt.size()) {
          face[2 * k] = vt[t - 1].first;
          face[2 * k + 1] = vt[t - 1].second;
        }
      }
      w.corners.push_back(face);
    }
  }
  return w;
}

double wrapped(double a) { return a - 2. * M_PI * std::round(a / (2. * M_PI)); }

// Coordinate `c`'s changes along the face's edges 0 -> 1 and 0 -> 2 (its gradient:
// the stripes' frequency and direction there), each wrapped to half a turn, and its
// winding around the face in whole turns.
struct FaceStep {
  double along1, along2;
  long winding;
};

FaceStep faceStep(const std::array<double, 6>& f, int c) {
  const double a = f[c], b = f[2 + c], d = f[4 + c];
  const double ab = wrapped(b - a), bd = wrapped(d - b), da = wrapped(a - d);
  return {ab, wrapped(d - a), std::lround((ab + bd + da) / (2. * M_PI))};
}

// The number after `key` in the summary ("4 singular faces" for " singular face").
std::string summaryCount(const std::string& summary, const std::string& key) {
  const size_t at = summary.find(key);
  if (at == std::string::npos) return "";
  const size_t start = summary.rfind(' ', at - 1);
  return summary.substr(start + 1, at - start - 1);
}

} // namespace

// Batch runs under mpirun: rank 0 reads and writes, the other ranks factor with it; each
// written pattern matches CHOLMOD's: the same faces written, the same faces where a
// stripe coordinate winds, the same number of singular faces in the summary, and on
// every other face the coordinates' changes along its edges (the stripes' frequency
// and direction) within 1e-3 rad (the files hold 6 digits; converged to 1e-6).
TEST(MumpsBatch, RanksWriteThePatternOfTheCholmodPath) {
  setenv("OMPI_ALLOW_RUN_AS_ROOT", "1", 1);
  setenv("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1", 1);
  TempDir dir;
  ASSERT_TRUE(TestMeshes::writeText(dir.file("sphere.obj"), TestMeshes::icosphere(4)));
  const std::string mpirun =
      std::string("'") + LW_MPIEXEC + "' --oversubscribe --bind-to none -np ";
  struct Case {
    std::string name, prefix, options;
    int ranks;
  };
  const std::vector<Case> cases = {
      {"2 ranks", mpirun + "2", "--converge", 2},
      {"2 ranks, 12 stripes", mpirun + "2", "--stripes 12 --converge", 2},
      {"4 ranks, 2 coordinates", mpirun + "4", "--stripes 12 --converge --coordinates 2", 4},
      {"no mpirun: one rank", "", "--stripes 12 --converge", 1},
  };
  std::map<std::string, std::pair<WrittenStripes, std::string>> reference;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!reference.count(c.options)) {
      const RunResult r = runBatch(dir, "sphere.obj cholmod.obj -q " + c.options);
      ASSERT_EQ(r.status, 0) << r.err;
      reference[c.options] = {readStripes(TestMeshes::readText(dir.file("cholmod.obj"))), r.out};
    }
    const auto& [expected, expectedSummary] = reference[c.options];
    const RunResult r =
        runBatch(dir, "sphere.obj mumps.obj -q --solver mumps " + c.options, c.prefix);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(summaryCount(r.out, " singular face"),
              summaryCount(expectedSummary, " singular face"));
    EXPECT_NE(summaryCount(expectedSummary, " singular face"), "0");
    EXPECT_NE(r.out.find(std::to_string(c.ranks) + (c.ranks == 1 ? " rank, " : " ranks, ") +
                         "peak memory "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("field converged"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("stripes converged"), std::string::npos) << r.out;
    const WrittenStripes got = readStripes(TestMeshes::readText(dir.file("mumps.obj")));
    ASSERT_EQ(got.faceLines, expected.faceLines);
    const int coordinates = c.options.find("--coordinates 2") == std::string::npos ? 1 : 2;
    int windings = 0;
    double largest = 0.;
    for (size_t f = 0; f < got.corners.size(); f++)
      for (int k = 0; k < coordinates; k++) {
        const FaceStep a = faceStep(got.corners[f], k), b = faceStep(expected.corners[f], k);
        EXPECT_EQ(a.winding, b.winding) << "face " << f << " coordinate " << k;
        if (b.winding != 0) {
          windings++;
          continue;
        }
        largest =
            std::max({largest, std::fabs(a.along1 - b.along1), std::fabs(a.along2 - b.along2)});
      }
    EXPECT_GT(windings, 0);
    EXPECT_LT(largest, 1e-3);
  }
}

#endif
