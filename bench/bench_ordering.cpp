// The stripe solve's two fill-reducing orderings side by side on mesh files:
// the library's own analysis (the default) and the vertex graph ordered once
// and expanded to the 2 x 2 blocks (--ordering vertex, BlockOrdering.h). For
// each: analysis seconds, the factor's entries (nnz L, and the supernodal
// storage in MiB), numeric factorisation seconds and seconds per solve,
// medians of --repeats fresh analyses and factorisations of the first stripe
// coordinate's matrix of the smoothest field.
//
//   bench_ordering [--repeats N] MESH...
//   taskset -c 0,1 build-bench/bench_ordering --repeats 3 examples/example.obj sphere7.obj
//
// The solver threads are chosen as in the programs (SolverThreads.h).
#include "BlockOrdering.h"
#include "LineField.h"
#include "LinearContext.h"
#include "Mesh.h"
#include "MeshImport.h"
#include "SolverThreads.h"
#include "StripePattern.h"
#include "SymbolicCache.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Korvo;

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

struct Figures {
  std::vector<double> analyse, factorise, solve;
  double lnz = 0., storageMiB = 0.;
};

void measure(cholmod_sparse* A, bool vertex, int repeats, Figures& f) {
  cholmod_common* common = context;
  cholmod_dense* b = cholmod_l_ones(A->nrow, 1, A->xtype, common);
  for (int r = 0; r < repeats; r++) {
    std::srand(1);
    double t0 = now();
    cholmod_factor* L = vertex ? analyzeBlockOrdered(A, 2) : cholmod_l_analyze(A, common);
    double t1 = now();
    if (!L) std::exit(1);
    f.lnz = common->lnz;
    useSolverThreadsFor(factorWork(L, false));
    cholmod_l_factorize(A, L, common);
    double t2 = now();
    const int solves = 5;
    for (int k = 0; k < solves; k++) {
      cholmod_dense* x = cholmod_l_solve(CHOLMOD_A, L, b, common);
      cholmod_l_free_dense(&x, common);
    }
    double t3 = now();
    f.storageMiB = L->is_super ? L->xsize * 8. / (1 << 20) : f.lnz * 8. / (1 << 20);
    f.analyse.push_back(t1 - t0);
    f.factorise.push_back(t2 - t1);
    f.solve.push_back((t3 - t2) / solves);
    cholmod_l_free_factor(&L, common);
  }
  cholmod_l_free_dense(&b, common);
}

} // namespace

int main(int argc, char** argv) {
  int repeats = 3;
  std::vector<std::string> paths;
  for (int k = 1; k < argc; k++) {
    if (std::strcmp(argv[k], "--repeats") == 0 && k + 1 < argc)
      repeats = std::max(1, std::atoi(argv[++k]));
    else
      paths.push_back(argv[k]);
  }
  configureSolverThreads();
  std::printf("%-24s %-8s %9s %9s %12s %9s %10s %10s\n", "mesh", "ordering", "vertices",
              "analyse s", "nnz L", "L MiB", "factor s", "solve s");
  for (const std::string& path : paths) {
    Mesh mesh;
    if (readMeshFile(path, mesh) != 0) return 1;
    FieldOperators ops = buildFieldOperators(mesh);
    SymbolicCache cache;
    const LineField field = computeSmoothestSection(mesh, ops, 2, FieldSolve{&cache, {}});
    const StripeSettings settings;
    StripeCoordinates stripes = emptyStripes(mesh);
    SparseMatrix<Real> A;
    buildEnergy(mesh, ops, field, settings, stripes, A);
    A.dropLowerTriangle();
    cholmod_sparse* record = A.to_cholmod();
    record->stype = 1;
    const char* name =
        std::strrchr(path.c_str(), '/') ? std::strrchr(path.c_str(), '/') + 1 : path.c_str();
    for (bool vertex : {false, true}) {
      Figures f;
      measure(record, vertex, repeats, f);
      std::printf("%-24s %-8s %9zu %9.3f %12.0f %9.0f %10.3f %10.4f\n", name,
                  vertex ? "vertex" : "library", mesh.vertices.size(), median(f.analyse), f.lnz,
                  f.storageMiB, median(f.factorise), median(f.solve));
      std::fflush(stdout);
    }
  }
  return 0;
}
