#pragma once
// Shared pieces of the field and stripe benchmarks: quiet progress output and
// the generated tori they run on, each read once per process through a file,
// as the viewer reads its mesh.
#include "Generators.h"
#include "LineField.h"
#include "Mesh.h"
#include "MeshImport.h"
#include "SolverThreads.h"
#include "StripePattern.h"
#include "SymbolicCache.h"
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <unistd.h>
#include <utility>

namespace Korvo {

// Progress lines of the library would interleave with the tables.
class QuietStreams {
public:
  QuietStreams() : oldOut(std::cout.rdbuf(sink.rdbuf())), oldErr(std::cerr.rdbuf(sink.rdbuf())) {}
  ~QuietStreams() {
    std::cout.rdbuf(oldOut);
    std::cerr.rdbuf(oldErr);
  }
  QuietStreams(const QuietStreams&) = delete;
  QuietStreams& operator=(const QuietStreams&) = delete;

private:
  std::ostringstream sink;
  std::streambuf* oldOut;
  std::streambuf* oldErr;
};

// A mesh as the programs hold it: the surface read from its file with its field
// operators, a field and stripe coordinates (zero until computed), the default stripe
// settings and the symbolic analyses that the solves on this mesh reuse.
struct BenchSurface {
  explicit BenchSurface(Mesh read)
      : mesh(std::move(read)), ops(buildFieldOperators(mesh)), field(zeroField(mesh, 2)),
        stripes(emptyStripes(mesh)) {}

  Mesh mesh;
  FieldOperators ops;
  LineField field;
  StripeSettings settings;
  StripeCoordinates stripes;
  SymbolicCache cache;

  // How the programs solve for a field: with this mesh's analyses, 20 steps.
  FieldSolve solve() { return FieldSolve{&cache, {}}; }
};

// The torus with nu x nv segments (R = 2, r = 0.7), read on first use (with its
// field operators) and then given `prepare` (for example its smoothest field);
// aborts when it cannot be written or read, since a benchmark without its mesh
// measures nothing.
inline BenchSurface& benchTorus(int nu, int nv,
                                const std::function<void(BenchSurface&)>& prepare = {}) {
  static std::map<std::pair<int, int>, std::unique_ptr<BenchSurface>> cache;
  auto key = std::make_pair(nu, nv);
  auto found = cache.find(key);
  if (found != cache.end()) return *found->second;

  char path[] = "/tmp/bench_torus_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) std::abort();
  close(fd);
  std::unique_ptr<BenchSurface> surface;
  {
    QuietStreams quiet;
    Mesh mesh;
    if (Generators::writeObjFile(path, Generators::torus(nu, nv, 2., 0.7)) != 0 ||
        readMeshFile(path, mesh) != 0) {
      std::remove(path);
      std::abort();
    }
    surface = std::make_unique<BenchSurface>(std::move(mesh));
    if (prepare) prepare(*surface);
  }
  std::remove(path);
  return *cache.emplace(key, std::move(surface)).first->second;
}

// The three torus sizes, about 10 thousand, 100 thousand and 1 million triangles.
inline void torusSizes(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Args({80, 64})->Args({256, 196})->Args({800, 640});
}

// main() of a torus benchmark: solver threads bounded as in the programs
// (LW_SOLVER_THREADS=n overrides the count), then Google Benchmark.
inline int runTorusBenchmarks(int argc, char** argv) {
  const char* threads = std::getenv("LW_SOLVER_THREADS");
  configureSolverThreads(threads ? std::atoi(threads) : solverThreads);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

} // namespace Korvo
