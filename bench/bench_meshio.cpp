// Reading and building meshes of about a million triangles from OBJ text:
//   ReadMeshData   the text into the polygon soup
//   BuildMesh      the soup into halfedge records (checks, edge table, loops)
//   Read           MeshIO::read as a whole (both, into a fresh mesh)
//   Write          MeshIO::write of the built mesh into memory
// on largeClosedMesh() (icosphere(8), 1 310 720 triangles) and
// largeGridMesh() (flatGrid(708), 1 002 528 triangles, one boundary loop).
// The text lives in memory, so disk speed plays no part. Each run reports
// peakMB: the growth of the process's peak resident set during the run over
// its resident set before it (the text itself excluded).
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DLINEWEAVE_BENCH=ON
//   cmake --build build-bench --target bench_meshio
//   build-bench/bench_meshio --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true     (one command line)
#include "Generators.h"
#include "Mesh.h"
#include "MeshIO.h"
#include <benchmark/benchmark.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

using namespace Korvo;

namespace {

const std::string& meshText(int which) {
  static const std::string closed = Generators::largeClosedMesh();
  static const std::string grid = Generators::largeGridMesh();
  return which == 0 ? closed : grid;
}

// A field of /proc/self/status in kB (VmRSS, VmHWM).
long statusKB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(line.find(':') + 1));
  }
  return 0;
}

// Resets the peak resident set to the current one (Linux clear_refs 5).
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

class PeakMemory {
public:
  PeakMemory() : before(statusKB("VmRSS")) { resetPeak(); }
  double megabytes() const { return (statusKB("VmHWM") - before) / 1024.; }

private:
  long before;
};

void setLabel(benchmark::State& state, int which) {
  state.SetLabel(which == 0 ? "icosphere(8), 1310720 triangles"
                            : "flatGrid(708), 1002528 triangles");
}

void ReadMeshData(benchmark::State& state) {
  const std::string& text = meshText((int)state.range(0));
  double peak = 0.;
  for (auto _ : state) {
    PeakMemory memory;
    std::istringstream in(text);
    MeshData data;
    benchmark::DoNotOptimize(MeshIO::readMeshData(in, data));
    peak = std::max(peak, memory.megabytes());
  }
  state.counters["peakMB"] = peak;
  setLabel(state, (int)state.range(0));
}

void BuildMesh(benchmark::State& state) {
  const std::string& text = meshText((int)state.range(0));
  MeshData data;
  {
    std::istringstream in(text);
    MeshIO::readMeshData(in, data);
  }
  double peak = 0.;
  for (auto _ : state) {
    PeakMemory memory;
    Mesh mesh;
    benchmark::DoNotOptimize(MeshIO::buildMesh(data, mesh));
    peak = std::max(peak, memory.megabytes());
  }
  state.counters["peakMB"] = peak;
  setLabel(state, (int)state.range(0));
}

void Read(benchmark::State& state) {
  const std::string& text = meshText((int)state.range(0));
  double peak = 0.;
  for (auto _ : state) {
    PeakMemory memory;
    std::istringstream in(text);
    Mesh mesh;
    benchmark::DoNotOptimize(MeshIO::read(in, mesh));
    peak = std::max(peak, memory.megabytes());
  }
  state.counters["peakMB"] = peak;
  setLabel(state, (int)state.range(0));
}

void Write(benchmark::State& state) {
  Mesh mesh;
  {
    std::istringstream in(meshText((int)state.range(0)));
    MeshIO::read(in, mesh);
  }
  for (auto _ : state) {
    std::ostringstream out;
    MeshIO::write(out, mesh, mesh.inputTexcoords);
    benchmark::DoNotOptimize(out.str().size());
  }
  setLabel(state, (int)state.range(0));
}

} // namespace

BENCHMARK(ReadMeshData)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BuildMesh)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Read)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Write)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
