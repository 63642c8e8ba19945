// Whole-pipeline benchmark on generated meshes: every stage of loading,
// processing and writing, peak memory, and the solver floor (CHOLMOD's
// analyse + factorise + 20 solves on the same converted matrices, measured in
// the same process) for each user-visible operation.
//
//   bench_pipeline [--kinds closed,grid] [--sizes 0,1,2] [--repeats N]
//                  [--threads T] [--out DIR] [--files MESH,MESH...]
//
// --files runs the same measurements on mesh files instead of the generated
// meshes (e.g. CGAL's armadillo.off and bunny00.off).
//
// --threads T forces T solver threads for every factorisation; without it
// the library chooses (see SolverThreads.h).
//
// Each (kind, size, repeat) runs in a fresh child process (this program
// re-executed with --child), so the peak resident size of one run is its own
// and nothing is cached between runs. The parent prints medians over the
// repeats, the ratio of each operation to its floor, and the slope of time
// against triangle count on a log-log scale. scripts/bench.sh runs it on two
// cores and on all cores.
#include "BenchChild.h"
#include "Complex.h"
#include "Generators.h"
#include "LineField.h"
#include "LinearContext.h"
#include "Mesh.h"
#include "MeshExport.h"
#include "MeshImport.h"
#include "SolverThreads.h"
#include "StageTimes.h"
#include "StripePattern.h"
#include "SymbolicCache.h"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Korvo;

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double peakMiB() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.;
}

struct MeshCase {
  const char* kind;
  int parameter; // icosphere subdivisions or grid cells per side
  long triangles;
};

MeshCase meshCase(const std::string& kind, int size) {
  // Sizes 0, 1, 2 are "about" ten thousand, a hundred thousand and a million
  // triangles; 3 is a quarter of the largest for a denser slope.
  static const int sub[] = {5, 6, 8, 7};
  static const int cells[] = {71, 224, 708, 354};
  if (kind == "closed") return {"closed", sub[size], 20L << (2 * sub[size])};
  return {"grid", cells[size], 2L * cells[size] * cells[size]};
}

std::string meshText(const MeshCase& c) {
  if (std::string(c.kind) == "closed") return Generators::icosphere(c.parameter);
  return Generators::flatGrid(c.parameter);
}

// ---------------------------------------------------------------------------
// Solver floor: the bare library calls on the converted record of A.

struct Floor {
  double analyse = 0., factorise = 0., solves = 0.;
  double numeric() const { return factorise + solves; }
  double total() const { return analyse + factorise + solves; }
};

// With `reuse` (a symbolic factor of a matrix with the same pattern) the
// analysis is skipped and reported as 0: the floor of a pass that needs only
// a numeric factorisation. With `keep`, a copy of this analysis is returned
// for such later floors (the caller frees it).
template <class T>
Floor solverFloor(SparseMatrix<T>& A, const cholmod_factor* reuse = nullptr,
                  cholmod_factor** keep = nullptr) {
  cholmod_common* common = context;
  cholmod_sparse* a = A.to_cholmod();
  a->stype = 1;
  cholmod_dense* b = cholmod_l_ones(a->nrow, 1, a->xtype, common);
  double* bx = static_cast<double*>(b->x);
  size_t nb = a->nrow * (a->xtype == CHOLMOD_COMPLEX ? 2 : 1);
  srand(7);
  for (size_t k = 0; k < nb; k++) bx[k] = 2. * (rand() * 4.656612875245797e-10) - 1.;

  Floor f;
  double t0 = now();
  cholmod_factor* L = reuse ? cholmod_l_copy_factor(const_cast<cholmod_factor*>(reuse), common)
                            : cholmod_l_analyze(a, common);
  double t1 = now();
  if (reuse) t0 = t1;
  if (keep) *keep = cholmod_l_copy_factor(L, common);
  // The thread count the library's own factorisation would use.
  useSolverThreadsFor(factorWork(L, a->xtype == CHOLMOD_COMPLEX));
  cholmod_l_factorize(a, L, common);
  double t2 = now();
  for (int k = 0; k < 20; k++) {
    cholmod_dense* x = cholmod_l_solve(CHOLMOD_A, L, b, common);
    cholmod_l_free_dense(&x, common);
  }
  double t3 = now();
  f.analyse = t1 - t0;
  f.factorise = t2 - t1;
  f.solves = t3 - t2;
  cholmod_l_free_factor(&L, common);
  cholmod_l_free_dense(&b, common);
  A.releaseCholmod();
  return f;
}

void addFloor(Record& r, const std::string& name, const Floor& f) {
  r[name + ".analyse"] += f.analyse;
  r[name + ".factorise"] += f.factorise;
  r[name + ".solves"] += f.solves;
}

void rotateField(LineField& field, const Complex& z) {
  for (Complex& u : field.direction) u *= z;
}

// The field that the second coordinate's pass is computed from (as parameterize negates it).
LineField negatedField(const LineField& field) {
  LineField across = field;
  for (Complex& u : across.direction) u = -u;
  return across;
}

double timed(const std::function<void()>& f) {
  double t = now();
  f();
  return now() - t;
}

void snapshotStages(Record& r, const std::string& prefix) {
  for (int k = 0; k < stageCount; k++) {
    Stage s = static_cast<Stage>(k);
    r[prefix + stageName(s)] += StageTimes::seconds(s);
  }
  StageTimes::reset();
}

// One run of every measured operation on the mesh file at path.
Record childRun(const std::string& path, const std::string& outPath) {
  Record r;
  Mesh mesh;
  StageTimes::reset();
  // Loading, as the programs load: the file, the field operators and the (empty) stripe
  // coordinates of the mesh.
  const double loadStart = now();
  readMeshFile(path, mesh);
  FieldOperators ops = buildFieldOperators(mesh);
  StripeCoordinates stripes = emptyStripes(mesh);
  r["load"] = now() - loadStart;
  r["rss.load"] = peakMiB();
  StripeSettings settings;
  SymbolicCache cache;
  LineField field;

  // Space: smoothest field and one stripe coordinate.
  settings.coordinates = 1;
  r["space"] = timed([&] {
    field = computeSmoothestSection(mesh, ops, 2, FieldSolve{&cache, {}});
    parameterize(mesh, ops, field, settings, cache, stripes);
  });
  r["rss.space"] = peakMiB();
  snapshotStages(r, "stage.");

  addFloor(r, "floor.space", solverFloor(ops.fieldEnergy));
  {
    SparseMatrix<Real> A;
    buildEnergy(mesh, ops, field, settings, stripes, A);
    addFloor(r, "floor.space", solverFloor(A));
  }

  // Second coordinate, as parameterize() runs it after the first.
  cholmod_factor* stripeSymbolic = nullptr; // shared by the numeric-only floors below
  {
    const LineField across = negatedField(field);
    r["coord2"] =
        timed([&] { computeParameterization(mesh, ops, across, settings, 1, cache, stripes); });
    SparseMatrix<Real> A;
    buildEnergy(mesh, ops, across, settings, stripes, A);
    addFloor(r, "floor.coord2", solverFloor(A, nullptr, &stripeSymbolic));
  }
  settings.coordinates = 2;
  stripes.computed = 2;

  // Write with two coordinates: gluing and output.
  StageTimes::reset();
  r["write"] = timed(
      [&] { writeMeshFile(outPath, mesh, writtenTexcoords(mesh, ops, field, stripes), true); });
  snapshotStages(r, "stage.");
  r["output.hash"] = fileHash(outPath);

  // Frequency step (one coordinate, as after the key '1').
  settings.coordinates = 1;
  settings.frequency *= 1.1;
  r["freq"] = timed([&] { parameterize(mesh, ops, field, settings, cache, stripes); });
  {
    SparseMatrix<Real> A;
    buildEnergy(mesh, ops, field, settings, stripes, A);
    addFloor(r, "floor.freq", solverFloor(A, stripeSymbolic));
  }

  // Animation steps: the idle-time turn of the stripes.
  const Complex step(0.9999976201773518, 0.0021816598343367697);
  std::vector<double> steps;
  for (int k = 0; k < 3; k++) {
    rotateField(field, step);
    steps.push_back(
        timed([&] { computeParameterization(mesh, ops, field, settings, 0, cache, stripes); }));
  }
  std::sort(steps.begin(), steps.end());
  r["anim"] = steps[1];
  {
    SparseMatrix<Real> A;
    buildEnergy(mesh, ops, field, settings, stripes, A);
    addFloor(r, "floor.anim", solverFloor(A, stripeSymbolic));
  }
  cholmod_l_free_factor(&stripeSymbolic, context);
  r["rss.end"] = peakMiB();
  r["vertices"] = mesh.vertices.size();
  return r;
}

// ---------------------------------------------------------------------------
// Parent side.

// Runs one child; returns false when it failed. Its peak memory as reported
// by the kernel lands in r["rss.child"].
bool spawnChild(const std::string& self, const std::string& path, const std::string& out,
                int threads, Record& r) {
  rusage u;
  if (!runChild(self, {path, out, std::to_string(threads)}, r, nullptr, &u)) return false;
  r["rss.child"] = u.ru_maxrss / 1024.;
  return true;
}

// `repeats` runs of one child each on `path`, appended to `runs`; the output file is
// removed after them. False (with a line on standard error) when one failed.
bool repeatedRuns(const std::string& self, const std::string& path, const std::string& out,
                  int threads, int repeats, std::vector<Record>& runs) {
  for (int k = 0; k < repeats; k++) {
    Record r;
    if (!spawnChild(self, path, out, threads, r)) {
      std::fprintf(stderr, "bench_pipeline: run on %s failed\n", path.c_str());
      return false;
    }
    runs.push_back(r);
  }
  std::remove(out.c_str());
  return true;
}

Record medians(const std::vector<Record>& runs) {
  Record m;
  if (runs.empty()) return m;
  for (const auto& kv : runs[0]) {
    std::vector<double> v;
    for (const Record& r : runs)
      if (r.count(kv.first)) v.push_back(r.at(kv.first));
    m[kv.first] = median(v);
  }
  return m;
}

double get(const Record& r, const std::string& k) {
  auto it = r.find(k);
  return it == r.end() ? NAN : it->second;
}

double floorTotal(const Record& r, const std::string& name) {
  return get(r, name + ".analyse") + get(r, name + ".factorise") + get(r, name + ".solves");
}

double floorNumeric(const Record& r, const std::string& name) {
  return get(r, name + ".factorise") + get(r, name + ".solves");
}

void printCase(const MeshCase& c, const Record& m, int repeats) {
  if (c.triangles > 0)
    std::printf("\n== %s mesh, %ld triangles, %.0f vertices (median of %d runs)\n", c.kind,
                c.triangles, get(m, "vertices"), repeats);
  else
    std::printf("\n== %s, %.0f vertices (median of %d runs)\n", c.kind, get(m, "vertices"),
                repeats);
  std::printf("  %-36s %9s\n", "stage (load, space, write)", "seconds");
  for (int k = 0; k < stageCount; k++) {
    std::string name = stageName(static_cast<Stage>(k));
    std::printf("  %-36s %9.3f\n", name.c_str(), get(m, "stage." + name));
  }
  std::printf("  %-36s %9s %9s %9s %9s %7s\n", "operation", "seconds", "analyse", "factor",
              "20 solves", "ratio");
  struct Op {
    const char* label;
    const char* key;
    const char* floor;
    bool numericOnly;
  };
  const Op ops[] = {{"space (field + 1 coordinate)", "space", "floor.space", false},
                    {"second coordinate", "coord2", "floor.coord2", true},
                    {"frequency step", "freq", "floor.freq", true},
                    {"animation step", "anim", "floor.anim", true}};
  for (const Op& op : ops) {
    std::string f = op.floor;
    double floorTime = op.numericOnly ? floorNumeric(m, f) : floorTotal(m, f);
    std::printf("  %-36s %9.3f %9.3f %9.3f %9.3f %7.2f%s\n", op.label, get(m, op.key),
                get(m, f + ".analyse"), get(m, f + ".factorise"), get(m, f + ".solves"),
                get(m, op.key) / floorTime, op.numericOnly ? " (vs factor+solves)" : "");
  }
  std::printf("  %-36s %9.3f\n", "load (read, build, structure, mass)", get(m, "load"));
  std::printf("  %-36s %9.3f\n", "write (2 coordinates, glued)", get(m, "write"));
  // What a default batch run does (read, field, one coordinate, write) against the
  // bare solver calls of its field and stripe solves.
  const double whole = get(m, "load") + get(m, "space") + get(m, "write");
  std::printf("  %-36s %9.3f %9s %9s %9s %7.2f\n", "whole run (load + space + write)", whole, "",
              "", "", whole / floorTotal(m, "floor.space"));
  std::printf("  peak memory MiB: after load %.0f, after space %.0f, whole run %.0f\n",
              get(m, "rss.load"), get(m, "rss.space"), get(m, "rss.child"));
}

// Least-squares slope of log(time) against log(triangles).
double slope(const std::vector<double>& n, const std::vector<double>& t) {
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  int k = 0;
  for (size_t i = 0; i < n.size(); i++) {
    if (!(t[i] > 0)) continue;
    double x = std::log(n[i]), y = std::log(t[i]);
    sx += x, sy += y, sxx += x * x, sxy += x * y, k++;
  }
  if (k < 2) return NAN;
  return (k * sxy - sx * sy) / (k * sxx - sx * sx);
}

// argv: self --child MESH OUT THREADS FD
int childMain(char** argv) {
  const int threads = std::atoi(argv[4]);
  if (threads > 0) {
    configureSolverThreads(threads);
    forceSolverThreads(threads);
  }
  return sendRecord(childRun(argv[2], argv[3]), std::atoi(argv[5]));
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "--child") == 0) return childMain(argv);

  std::vector<std::string> kinds = {"closed", "grid"};
  std::vector<std::string> sizes = {"0", "1", "2"};
  int repeats = 3;
  int threads = 0; // the library's own choice
  std::string dir = "/tmp";
  std::vector<std::string> files;
  bool generatedAsked = false; // with --files, the generated meshes only when named
  for (int k = 1; k + 1 < argc; k += 2) {
    std::string a = argv[k];
    if (a == "--kinds" || a == "--sizes") {
      (a == "--kinds" ? kinds : sizes) = split(argv[k + 1]);
      generatedAsked = true;
    } else if (a == "--repeats")
      repeats = std::max(1, std::atoi(argv[k + 1]));
    else if (a == "--threads")
      threads = std::max(1, std::atoi(argv[k + 1]));
    else if (a == "--out")
      dir = argv[k + 1];
    else if (a == "--files")
      files = split(argv[k + 1]);
    else {
      std::fprintf(stderr, "bench_pipeline: unknown option %s\n", a.c_str());
      return 1;
    }
  }
  char selfPath[4096];
  ssize_t len = readlink("/proc/self/exe", selfPath, sizeof selfPath - 1);
  if (len <= 0) return 1;
  selfPath[len] = 0;

  long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  cpu_set_t set;
  int allowed = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : (int)cpus;
  std::printf("bench_pipeline: %d of %ld cores usable, solver threads %s, %d repeats\n", allowed,
              cpus, threads > 0 ? std::to_string(threads).c_str() : "as chosen by the library",
              repeats);

  for (const std::string& path : files) {
    std::vector<Record> runs;
    if (!repeatedRuns(selfPath, path, dir + "/lineweave-bench-out.obj", threads, repeats, runs))
      return 1;
    Record m = medians(runs);
    const std::string name = path.substr(path.find_last_of('/') + 1);
    printCase({name.c_str(), 0, 0}, m, repeats);
    std::fflush(stdout);
  }
  if (!files.empty() && !generatedAsked) return 0;

  for (const std::string& kind : kinds) {
    std::vector<double> tri;
    std::map<std::string, std::vector<double>> series;
    for (const std::string& s : sizes) {
      MeshCase c = meshCase(kind, std::atoi(s.c_str()) & 3);
      std::string path =
          dir + "/lineweave-bench-" + kind + "-" + std::to_string(c.parameter) + ".obj";
      if (access(path.c_str(), R_OK) != 0) {
        std::string text = meshText(c);
        if (Generators::writeObjFile(path, text) != 0) return 1;
      }
      std::vector<Record> runs;
      if (!repeatedRuns(selfPath, path, dir + "/lineweave-bench-out.obj", threads, repeats, runs))
        return 1;
      bool same = true;
      for (const Record& r : runs)
        same = same && get(r, "output.hash") == get(runs[0], "output.hash");
      Record m = medians(runs);
      printCase(c, m, repeats);
      std::printf("  written file identical in all %d runs: %s\n", repeats, same ? "yes" : "NO");
      std::fflush(stdout);
      tri.push_back(c.triangles);
      for (const char* k : {"load", "space", "coord2", "freq", "anim", "write"})
        series[k].push_back(get(m, k));
      series["floor.space"].push_back(floorTotal(m, "floor.space"));
      series["floor.anim"].push_back(floorNumeric(m, "floor.anim"));
    }
    if (tri.size() >= 2) {
      std::printf("\n== %s: log-log slope of seconds against triangles\n", kind.c_str());
      for (const auto& kv : series)
        std::printf("  %-14s %6.2f\n", kv.first.c_str(), slope(tri, kv.second));
    }
  }
  return 0;
}
