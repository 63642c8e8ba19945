// Stripe curves on the large closed mesh (icosphere(8), 1 310 720 triangles)
// with its smoothest field and stripes at the default frequency, computed
// once before the runs:
//   Extract           extractStripeCurves, centre lines
//   ExtractBandEdges  centre lines and both edges of every band
//   WriteObj, WritePly the centre lines' curve files, into memory
//   DrawView          drawView + writeSvg of a fresh viewer's view, into memory
// Counters: curves, points and the file's bytes.
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DLINEWEAVE_BENCH=ON
//   cmake --build build-bench --target bench_curves
//   build-bench/bench_curves --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true     (one command line)
#include "Generators.h"
#include "Session.h"
#include "StripeCurves.h"
#include "VectorDrawing.h"
#include "ViewProjection.h"
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <unistd.h>

using namespace Korvo;

namespace {

const Session& stripedSphere() {
  static Session* session = [] {
    auto* s = new Session;
    const std::string path = "/tmp/lineweave-bench-curves-" + std::to_string(getpid()) + ".obj";
    std::ofstream(path) << Generators::largeClosedMesh();
    std::ostringstream quiet;
    std::streambuf* out = std::cout.rdbuf(quiet.rdbuf());
    std::streambuf* err = std::cerr.rdbuf(quiet.rdbuf());
    s->open(path);
    std::remove(path.c_str());
    s->processSmoothest();
    std::cout.rdbuf(out);
    std::cerr.rdbuf(err);
    return s;
  }();
  return *session;
}

size_t points(const std::vector<StripeCurve>& curves) {
  size_t n = 0;
  for (const StripeCurve& c : curves) n += c.points.size();
  return n;
}

void count(benchmark::State& state, const std::vector<StripeCurve>& curves) {
  state.counters["curves"] = double(curves.size());
  state.counters["points"] = double(points(curves));
}

void Extract(benchmark::State& state) {
  const PatternView pattern = stripedSphere().pattern();
  std::vector<StripeCurve> curves;
  for (auto _ : state) curves = extractStripeCurves(pattern);
  count(state, curves);
}

void ExtractBandEdges(benchmark::State& state) {
  const PatternView pattern = stripedSphere().pattern();
  StripeCurveOptions options;
  options.bandEdges = true;
  std::vector<StripeCurve> curves;
  for (auto _ : state) curves = extractStripeCurves(pattern, options);
  count(state, curves);
}

template <int (*Write)(std::ostream&, const std::vector<StripeCurve>&)>
void WriteFile(benchmark::State& state) {
  const std::vector<StripeCurve> curves = extractStripeCurves(stripedSphere().pattern());
  size_t bytes = 0;
  for (auto _ : state) {
    std::ostringstream out;
    Write(out, curves);
    bytes = out.str().size();
  }
  count(state, curves);
  state.counters["bytes"] = double(bytes);
}

void DrawView(benchmark::State& state) {
  const Session& session = stripedSphere();
  const std::vector<StripeCurve> curves = extractStripeCurves(session.pattern());
  const ViewProjection view{ViewerState()};
  DrawingOptions options;
  options.coordinates = session.stripes().computed;
  size_t bytes = 0;
  for (auto _ : state) {
    std::ostringstream out;
    writeSvg(out, drawView(session.mesh, curves, view, options), 1.);
    bytes = out.str().size();
  }
  count(state, curves);
  state.counters["bytes"] = double(bytes);
}

} // namespace

BENCHMARK(Extract)->Unit(benchmark::kMillisecond);
BENCHMARK(ExtractBandEdges)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteFile<writeCurvesObj>)->Name("WriteObj")->Unit(benchmark::kMillisecond);
BENCHMARK(WriteFile<writeCurvesPly>)->Name("WritePly")->Unit(benchmark::kMillisecond);
BENCHMARK(DrawView)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
