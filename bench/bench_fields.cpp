// The globally smoothest line field on generated tori of about ten thousand,
// a hundred thousand and a million triangles (torus(80, 64), torus(256, 196),
// torus(800, 640): 10 240, 100 352 and 1 024 000 triangles), timed stage by
// stage:
//   FieldAssembly   buildFieldEnergy (the V x V complex field energy)
//   FieldLibrary    the solver library alone on that matrix, already converted:
//                   symbolic analysis, Cholesky factorisation and 20 solves
//   FieldEigen      smallestEigPositiveDefinite as a whole, with the mesh's
//                   SymbolicCache (conversion, the library calls, the
//                   mass-matrix products, normalisation)
//   SmoothestField  computeSmoothestSection as a whole
// Each mesh is read once per process.
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DLINEWEAVE_BENCH=ON
//   cmake --build build-bench --target bench_fields
//   build-bench/bench_fields --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true     (one command line)
// Add --benchmark_filter='/(80|256)/' to skip the slow million-triangle runs.
// The solver library's threads are bounded as in the programs
// (configureSolverThreads); LW_SOLVER_THREADS=n overrides the count.
#include "BenchTorus.h"
#include "InverseIteration.h"
#include "LineField.h"
#include "LinearContext.h"
#include "Mesh.h"
#include "SolverThreads.h"
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>

using namespace Korvo;

namespace {

BenchSurface& surfaceOf(const benchmark::State& state) {
  return benchTorus(int(state.range(0)), int(state.range(1)));
}

void setCounters(benchmark::State& state, const Mesh& mesh) {
  state.counters["triangles"] = double(mesh.faces.size()); // closed: no loops
  state.counters["vertices"] = double(mesh.vertices.size());
}

void FieldAssembly(benchmark::State& state) {
  BenchSurface& s = surfaceOf(state);
  for (auto _ : state) {
    buildFieldEnergy(s.mesh, s.ops, 2);
    benchmark::DoNotOptimize(s.ops.fieldEnergy.nNonZeros());
  }
  setCounters(state, s.mesh);
}

void FieldLibrary(benchmark::State& state) {
  BenchSurface& s = surfaceOf(state);
  buildFieldEnergy(s.mesh, s.ops, 2);
  cholmod_sparse* A = s.ops.fieldEnergy.to_cholmod();
  A->stype = 1;
  DenseMatrix<Complex> b(s.ops.fieldEnergy.nRows(), 1);
  std::srand(1234325);
  b.randomize();
  cholmod_dense* rhs = b.to_cholmod();
  for (auto _ : state) {
    cholmod_factor* L = cholmod_l_analyze(A, context);
    cholmod_l_factorize(A, L, context);
    for (int step = 0; step < 20; step++) {
      cholmod_dense* x = cholmod_l_solve(CHOLMOD_A, L, rhs, context);
      cholmod_l_free_dense(&x, context);
    }
    cholmod_l_free_factor(&L, context);
  }
  setCounters(state, s.mesh);
}

void FieldEigen(benchmark::State& state) {
  BenchSurface& s = surfaceOf(state);
  buildFieldEnergy(s.mesh, s.ops, 2);
  DenseMatrix<Complex> x(s.ops.fieldEnergy.nRows(), 1);
  for (auto _ : state) {
    std::srand(1234325);
    if (!smallestEigPositiveDefinite(s.ops.fieldEnergy, s.ops.massMatrix, x, &s.cache))
      state.SkipWithError("eigen-solver failed");
    benchmark::DoNotOptimize(x(0));
  }
  setCounters(state, s.mesh);
}

void SmoothestField(benchmark::State& state) {
  BenchSurface& s = surfaceOf(state);
  for (auto _ : state) {
    QuietStreams quiet;
    s.field = computeSmoothestSection(s.mesh, s.ops, 2, s.solve());
  }
  setCounters(state, s.mesh);
}

} // namespace

BENCHMARK(FieldAssembly)->Apply(torusSizes);
BENCHMARK(FieldLibrary)->Apply(torusSizes);
BENCHMARK(FieldEigen)->Apply(torusSizes);
BENCHMARK(SmoothestField)->Apply(torusSizes);

int main(int argc, char** argv) { return runTorusBenchmarks(argc, argv); }
