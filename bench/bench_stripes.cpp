// One stripe coordinate pass on the tori of the field benchmark, about ten
// thousand, a hundred thousand and a million triangles (torus(80, 64),
// torus(256, 196), torus(800, 640), R = 2, r = 0.7), each with its smoothest
// field, timed stage by stage:
//   StripeAssembly  buildEnergy (the 2V x 2V stripe matrix)
//   StripeFactor    symbolic analysis (through the mesh's SymbolicCache, as a
//                   pass does it) and Cholesky factorisation of it
//   StripeSolves    the 20 inverse-iteration steps with that factor
//   StripeIntegrate per-vertex normalisation and per-triangle integration
//   StripePass      computeParameterization(0) as a whole
// Each mesh is read and given its field once per process.
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DLINEWEAVE_BENCH=ON
//   cmake --build build-bench --target bench_stripes
//   build-bench/bench_stripes --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true     (one command line)
// Add --benchmark_filter='/(80|256)/' to skip the slow million-triangle runs.
// The solver library's threads are bounded as in the programs
// (configureSolverThreads); LW_SOLVER_THREADS=n overrides the count.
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

#include "BenchTorus.h"
#include "LinearContext.h"
#include "LinearSolver.h"
#include "Mesh.h"
#include "SolverThreads.h"
#include "StripePattern.h"

using namespace Korvo;

namespace {

BenchSurface& surfaceOf(const benchmark::State& state) {
  return benchTorus(int(state.range(0)), int(state.range(1)), [](BenchSurface& s) {
    s.field = computeSmoothestSection(s.mesh, s.ops, 2, s.solve());
  });
}

void setCounters(benchmark::State& state, const Mesh& mesh) {
  state.counters["triangles"] = double(mesh.faces.size()); // closed: no boundary loops
  state.counters["vertices"] = double(mesh.vertices.size());
}

void StripeAssembly(benchmark::State& state) {
  BenchSurface& s = surfaceOf(state);
  for (auto _ : state) {
    SparseMatrix<Real> A;
    buildEnergy(s.mesh, s.ops, s.field, s.settings, s.stripes, A);
    benchmark::DoNotOptimize(A.nNonZeros());
  }
  setCounters(state, s.mesh);
}

void StripeFactor(benchmark::State& state) {
  BenchSurface& s = surfaceOf(state);
  SparseMatrix<Real> A;
  buildEnergy(s.mesh, s.ops, s.field, s.settings, s.stripes, A);
  for (auto _ : state) {
    SparseFactor<Real> L;
    if (!L.build(A, &s.cache)) state.SkipWithError("factorisation failed");
  }
  setCounters(state, s.mesh);
}

// The solves of the eigen-solver: 20 times x := A^{-1} (B x) with the factor.
void StripeSolves(benchmark::State& state) {
  BenchSurface& s = surfaceOf(state);
  SparseMatrix<Real> A;
  buildEnergy(s.mesh, s.ops, s.field, s.settings, s.stripes, A);
  SparseFactor<Real> L;
  if (!L.build(A, &s.cache)) {
    state.SkipWithError("factorisation failed");
    return;
  }
  DenseMatrix<Real> x(A.nRows(), 1);
  for (auto _ : state) {
    std::srand(1234567);
    x.randomize();
    for (int step = 0; step < 20; step++) {
      DenseMatrix<Real> y = s.ops.realMassMatrix * x;
      x = cholmod_l_solve(CHOLMOD_A, L.factor, y.to_cholmod(), context);
    }
    benchmark::DoNotOptimize(x(0));
  }
  setCounters(state, s.mesh);
}

void StripeIntegrate(benchmark::State& state) {
  BenchSurface& s = surfaceOf(state);
  {
    QuietStreams quiet;
    computeParameterization(s.mesh, s.ops, s.field, s.settings, 0, s.cache, s.stripes);
  }
  for (auto _ : state) {
    for (Complex& z : s.stripes.parameterization) z = z.unit();
    assignTextureCoordinates(s.mesh, s.ops, s.field, 0, nullptr, s.stripes);
  }
  setCounters(state, s.mesh);
}

void StripePass(benchmark::State& state) {
  BenchSurface& s = surfaceOf(state);
  for (auto _ : state) {
    QuietStreams quiet;
    computeParameterization(s.mesh, s.ops, s.field, s.settings, 0, s.cache, s.stripes);
  }
  setCounters(state, s.mesh);
}

} // namespace

BENCHMARK(StripeAssembly)->Apply(torusSizes);
BENCHMARK(StripeFactor)->Apply(torusSizes);
BENCHMARK(StripeSolves)->Apply(torusSizes);
BENCHMARK(StripeIntegrate)->Apply(torusSizes);
BENCHMARK(StripePass)->Apply(torusSizes);

int main(int argc, char** argv) { return runTorusBenchmarks(argc, argv); }
