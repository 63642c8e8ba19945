// One stripe coordinate pass on generated flat grids of about ten thousand,
// a hundred thousand and a million triangles (flatGrid(71), flatGrid(224),
// flatGrid(708)), timed stage by stage:
//   StripeAssembly  buildEnergy (the 2V x 2V stripe matrix)
//   StripeFactor    symbolic analysis and Cholesky factorisation of it
//   StripeSolves    the 20 inverse-iteration steps with that factor
//   StripeIntegrate per-vertex normalisation and per-triangle integration
//   StripePass      computeParameterization(0) as a whole
// Each mesh is read and given its smoothest field once per process.
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DLINEWEAVE_BENCH=ON
//   cmake --build build-bench --target bench_stripes
//   build-bench/bench_stripes --benchmark_repetitions=5
//     --benchmark_report_aggregates_only=true  (one line with the above)
// Add --benchmark_filter=/71$ or /224$ to skip the slow million-triangle runs.
#include "Generators.h"
#include "LinearContext.h"
#include "LinearSolver.h"
#include "Mesh.h"
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace Korvo;

namespace {

// Progress lines of the library would interleave with the tables.
class QuietStreams {
public:
  QuietStreams() : oldOut(std::cout.rdbuf(sink.rdbuf())), oldErr(std::cerr.rdbuf(sink.rdbuf())) {}
  ~QuietStreams() {
    std::cout.rdbuf(oldOut);
    std::cerr.rdbuf(oldErr);
  }

private:
  std::ostringstream sink;
  std::streambuf* oldOut;
  std::streambuf* oldErr;
};

// The mesh of a grid size with its smoothest field, built on first use.
Mesh& gridMesh(int cells) {
  static std::map<int, std::unique_ptr<Mesh>> cache;
  auto found = cache.find(cells);
  if (found != cache.end()) return *found->second;

  char path[] = "/tmp/bench_stripes_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) std::abort();
  close(fd);
  auto mesh = std::make_unique<Mesh>();
  {
    QuietStreams quiet;
    if (Generators::writeObjFile(path, Generators::flatGrid(cells)) != 0 || mesh->read(path) != 0) {
      std::remove(path);
      std::abort();
    }
    mesh->computeSmoothestSection();
  }
  std::remove(path);
  return *cache.emplace(cells, std::move(mesh)).first->second;
}

void setCounters(benchmark::State& state, const Mesh& mesh) {
  state.counters["triangles"] = double(mesh.faces.size() - 1); // one boundary loop
  state.counters["vertices"] = double(mesh.vertices.size());
}

void StripeAssembly(benchmark::State& state) {
  Mesh& mesh = gridMesh(int(state.range(0)));
  for (auto _ : state) {
    SparseMatrix<Real> A;
    mesh.buildEnergy(A, 0);
    benchmark::DoNotOptimize(A.nNonZeros());
  }
  setCounters(state, mesh);
}

void StripeFactor(benchmark::State& state) {
  Mesh& mesh = gridMesh(int(state.range(0)));
  SparseMatrix<Real> A;
  mesh.buildEnergy(A, 0);
  for (auto _ : state) {
    SparseFactor<Real> L;
    if (!L.build(A)) state.SkipWithError("factorisation failed");
  }
  setCounters(state, mesh);
}

// The solves of the eigen-solver: 20 times x := A^{-1} (B x) with the factor.
void StripeSolves(benchmark::State& state) {
  Mesh& mesh = gridMesh(int(state.range(0)));
  SparseMatrix<Real> A;
  mesh.buildEnergy(A, 0);
  SparseFactor<Real> L;
  if (!L.build(A)) {
    state.SkipWithError("factorisation failed");
    return;
  }
  DenseMatrix<Real> x(A.nRows(), 1);
  for (auto _ : state) {
    std::srand(1234567);
    x.randomize();
    for (int step = 0; step < 20; step++) {
      DenseMatrix<Real> y = mesh.realMassMatrix * x;
      x = cholmod_l_solve(CHOLMOD_A, L.factor, y.to_cholmod(), context);
    }
    benchmark::DoNotOptimize(x(0));
  }
  setCounters(state, mesh);
}

void StripeIntegrate(benchmark::State& state) {
  Mesh& mesh = gridMesh(int(state.range(0)));
  {
    QuietStreams quiet;
    mesh.computeParameterization(0);
  }
  for (auto _ : state) {
    for (Vertex& v : mesh.vertices) v.parameterization = v.parameterization.unit();
    mesh.assignTextureCoordinates(0);
  }
  setCounters(state, mesh);
}

void StripePass(benchmark::State& state) {
  Mesh& mesh = gridMesh(int(state.range(0)));
  for (auto _ : state) {
    QuietStreams quiet;
    mesh.computeParameterization(0);
  }
  setCounters(state, mesh);
}

void gridSizes(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Arg(71)->Arg(224)->Arg(708);
}

} // namespace

BENCHMARK(StripeAssembly)->Apply(gridSizes);
BENCHMARK(StripeFactor)->Apply(gridSizes);
BENCHMARK(StripeSolves)->Apply(gridSizes);
BENCHMARK(StripeIntegrate)->Apply(gridSizes);
BENCHMARK(StripePass)->Apply(gridSizes);

BENCHMARK_MAIN();
