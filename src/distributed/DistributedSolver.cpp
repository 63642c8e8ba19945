#include "DistributedSolver.h"
#include "Diagnostics.h"
#include "LinearSolver.h"
#include "SolverThreads.h"
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dmumps_c.h>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mpi.h>
#include <new>
#include <string>

namespace Korvo {

namespace {

// What rank 0 asks of the others; broadcast as four longs {command, key, a, b}.
enum Command : long {
  Factorise = 1, // key, a: 1 for a new instance (started and analysed first)
  Solve,         // key, a: right-hand sides
  Free,          // key: the instance and its factor
  Finish,        // every rank's peak memory to rank 0, then the loop ends
};

// MUMPS's own name for MPI_COMM_WORLD.
constexpr MUMPS_INT kCommWorld = -987654;

// One MUMPS instance with this rank's share of the matrix while it is factorised.
struct Instance {
  DMUMPS_STRUC_C id;
  std::vector<MUMPS_INT> rows, columns;
  std::vector<double> values;
  // Rank 0 only: the matrix it was analysed for, and whether a SparseFactor holds it.
  long n = 0;
  long entries = 0;
  uint64_t pattern = 0;
  bool inUse = false;
  long key = 0;
};

void call(Instance& m, int job) {
  m.id.job = job;
  dmumps_c(&m.id);
}

// Collective over all ranks.
void start(Instance& m) {
  std::memset(&m.id, 0, sizeof m.id);
  m.id.comm_fortran = kCommWorld;
  m.id.par = 1; // rank 0 works on the factor too
  m.id.sym = 1; // symmetric positive definite: no pivoting
  call(m, -1);
  // No output of the library's own: rank 0 reads INFOG and says what failed.
  m.id.icntl[0] = -1;
  m.id.icntl[1] = -1;
  m.id.icntl[2] = -1;
  m.id.icntl[3] = 0;
  m.id.icntl[4] = 0;  // assembled matrix
  m.id.icntl[6] = 5;  // METIS ordering
  m.id.icntl[17] = 3; // distributed entries, pattern at analysis, values at factorisation
  m.id.icntl[19] = 0; // dense right-hand sides on rank 0
  m.id.icntl[20] = 0; // solution on rank 0
  m.id.icntl[27] = 1; // sequential analysis (on rank 0)
}

// Collective: analysis when asked, then the numeric factorisation; the entries are
// not needed afterwards and are freed.
void factoriseHere(Instance& m, bool analyse, long n) {
  m.id.n = static_cast<MUMPS_INT>(n);
  m.id.nnz_loc = static_cast<MUMPS_INT8>(m.rows.size());
  m.id.nz_loc = static_cast<MUMPS_INT>(m.rows.size());
  m.id.irn_loc = m.rows.data();
  m.id.jcn_loc = m.columns.data();
  m.id.a_loc = m.values.data();
  useSolverThreadsFor(1e18); // the rank's limit, as far as cores are idle
  if (analyse) call(m, 1);
  if (m.id.infog[0] >= 0) call(m, 2);
  m.rows = std::vector<MUMPS_INT>();
  m.columns = std::vector<MUMPS_INT>();
  m.values = std::vector<double>();
  m.id.irn_loc = m.id.jcn_loc = nullptr;
  m.id.a_loc = nullptr;
}

void broadcast(long command, long key = 0, long a = 0, long b = 0) {
  long message[4] = {command, key, a, b};
  MPI_Bcast(message, 4, MPI_LONG, 0, MPI_COMM_WORLD);
}

// The record's upper-triangle entries of column c (row <= c), as (row, position).
template <class F>
void forUpper(const cholmod_sparse* A, long c, F&& f) {
  const auto* p = static_cast<const SuiteSparse_long*>(A->p);
  const auto* i = static_cast<const SuiteSparse_long*>(A->i);
  const long end = A->packed ? p[c + 1] : p[c] + static_cast<const SuiteSparse_long*>(A->nz)[c];
  for (long k = p[c]; k < end; k++)
    if (i[k] <= c) f(static_cast<long>(i[k]), k);
}

bool isComplex(const cholmod_sparse* A) { return A->xtype == CHOLMOD_COMPLEX; }

// Entries of the real symmetric matrix's lower triangle that record column c gives:
// one per entry of a real matrix; for a complex one the 2 x 2 block of an entry off
// the diagonal, the two diagonal entries of one on it.
long entriesOf(const cholmod_sparse* A, long c) {
  long count = 0;
  forUpper(A, c, [&](long r, long) { count += !isComplex(A) ? 1 : r == c ? 2 : 4; });
  return count;
}

// The lower-triangle entries (1-based) of the real matrix from record columns
// [first, last): upper entry (r, c) of A is lower entry (c, r), and a complex value
// a + ib there, the conjugate of A(c, r), is the block [[a, b], [-b, a]] at rows 2c,
// 2c + 1 and columns 2r, 2r + 1 (the imaginary part of a diagonal entry is not read,
// as CHOLMOD reads a Hermitian matrix).
void lowerEntries(const cholmod_sparse* A, long first, long last, Instance& m) {
  long count = 0;
  for (long c = first; c < last; c++) count += entriesOf(A, c);
  m.rows.resize(count);
  m.columns.resize(count);
  m.values.resize(count);
  const double* x = static_cast<const double*>(A->x);
  long at = 0;
  auto put = [&](long row, long column, double value) {
    m.rows[at] = static_cast<MUMPS_INT>(row + 1);
    m.columns[at] = static_cast<MUMPS_INT>(column + 1);
    m.values[at++] = value;
  };
  for (long c = first; c < last; c++) {
    forUpper(A, c, [&](long r, long k) {
      if (!isComplex(A)) {
        put(c, r, x[k]);
        return;
      }
      const double a = x[2 * k], b = x[2 * k + 1];
      put(2 * c, 2 * r, a);
      put(2 * c + 1, 2 * r + 1, a);
      if (r == c) return;
      put(2 * c, 2 * r + 1, b);
      put(2 * c + 1, 2 * r, -b);
    });
  }
}

// FNV-1a over the pattern of the upper triangle: analyses are kept for a pattern.
uint64_t patternHash(const cholmod_sparse* A) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&](uint64_t v) {
    for (int b = 0; b < 8; b++) {
      h ^= (v >> (8 * b)) & 0xff;
      h *= 1099511628211ull;
    }
  };
  mix(A->ncol);
  mix(static_cast<uint64_t>(A->xtype));
  for (long c = 0; c < static_cast<long>(A->ncol); c++) {
    mix(0xffffffffffffffffull);
    forUpper(A, c, [&](long r, long) { mix(static_cast<uint64_t>(r)); });
  }
  return h;
}

const char* infogMeaning(MUMPS_INT code) {
  switch (code) {
  case -10:
    return "the matrix is singular or not positive definite";
  case -8:
  case -9:
  case -13:
  case -14:
  case -15:
  case -17:
  case -19:
    return "out of memory";
  default:
    return "MUMPS error";
  }
}

bool outOfMemory(MUMPS_INT code) {
  return code == -8 || code == -9 || code == -13 || code == -14 || code == -15 || code == -17 ||
         code == -19;
}

// Rank 0's side.
struct Leader {
  int ranks = 1;
  long nextKey = 1;
  std::map<long, std::unique_ptr<Instance>> held;

  void destroy(long key) {
    broadcast(Free, key);
    call(*held[key], -2);
    held.erase(key);
  }
};

Leader* leader = nullptr;

void report(const char* what, const Instance& m) {
  char line[200];
  std::snprintf(line, sizeof line, "%s failed: %s (MUMPS INFOG(1) = %d, INFOG(2) = %d)", what,
                infogMeaning(m.id.infog[0]), static_cast<int>(m.id.infog[0]),
                static_cast<int>(m.id.infog[1]));
  Diagnostic d;
  d.kind = DiagnosticKind::Failure;
  d.code = "solver.mumps";
  d.text = line;
  Korvo::report(d);
}

void* leaderFactorise(const cholmod_sparse* A) {
  Leader& L = *leader;
  const long columns = static_cast<long>(A->ncol);
  const long n = isComplex(A) ? 2 * columns : columns;
  std::vector<long> perColumn(columns);
  long entries = 0;
  for (long c = 0; c < columns; c++) entries += perColumn[c] = entriesOf(A, c);
  const uint64_t pattern = patternHash(A);

  Instance* m = nullptr;
  for (auto& [key, instance] : L.held)
    if (!instance->inUse && instance->n == n && instance->entries == entries &&
        instance->pattern == pattern)
      m = instance.get();
  const bool fresh = m == nullptr;
  if (fresh) {
    // An analysis kept for another pattern goes, with its factor, before this one.
    std::vector<long> idle;
    for (auto& [key, instance] : L.held)
      if (!instance->inUse) idle.push_back(key);
    for (long key : idle) L.destroy(key);
    const long key = L.nextKey++;
    auto made = std::make_unique<Instance>();
    m = made.get();
    m->key = key;
    m->n = n;
    m->entries = entries;
    m->pattern = pattern;
    L.held[key] = std::move(made);
  }
  broadcast(Factorise, m->key, fresh ? 1 : 0, n);
  if (fresh) start(*m);

  // Rows split into contiguous blocks of about equal entries, block r to rank r.
  std::vector<long> first(L.ranks + 1, columns);
  first[0] = 0;
  long seen = 0;
  int rank = 1;
  for (long c = 0; c < columns && rank < L.ranks; c++) {
    while (rank < L.ranks && seen >= entries * rank / L.ranks) first[rank++] = c;
    seen += perColumn[c];
  }
  try {
    for (int r = 1; r < L.ranks; r++) {
      Instance part;
      lowerEntries(A, first[r], first[r + 1], part);
      long count = static_cast<long>(part.rows.size());
      MPI_Send(&count, 1, MPI_LONG, r, 0, MPI_COMM_WORLD);
      MPI_Send(part.rows.data(), static_cast<int>(count), MPI_INT, r, 1, MPI_COMM_WORLD);
      MPI_Send(part.columns.data(), static_cast<int>(count), MPI_INT, r, 2, MPI_COMM_WORLD);
      MPI_Send(part.values.data(), static_cast<int>(count), MPI_DOUBLE, r, 3, MPI_COMM_WORLD);
    }
    lowerEntries(A, first[0], first[1], *m);
  } catch (const std::bad_alloc&) {
    // The other ranks wait for their entries inside the command: no way back but the end.
    reportRefusal("solver.mumps.out-of-memory",
                  "not enough memory on rank 0 to hand the matrix to the ranks");
    MPI_Abort(MPI_COMM_WORLD, 1);
  }
  factoriseHere(*m, fresh, n);
  const MUMPS_INT status = m->id.infog[0];
  if (status < 0) {
    report("Distributed factorization", *m);
    L.destroy(m->key);
    if (outOfMemory(status)) throw std::bad_alloc();
    return nullptr;
  }
  m->inUse = true;
  return m;
}

bool leaderSolve(void* handle, double* values, int nrhs) {
  Instance& m = *static_cast<Instance*>(handle);
  broadcast(Solve, m.key, nrhs);
  m.id.rhs = values;
  m.id.nrhs = nrhs;
  m.id.lrhs = static_cast<MUMPS_INT>(m.n);
  call(m, 3);
  m.id.rhs = nullptr;
  if (m.id.infog[0] < 0) {
    report("Distributed solve", m);
    return false;
  }
  return true;
}

// The factor and its analysis stay for the next matrix of the same pattern.
void leaderRelease(void* handle) { static_cast<Instance*>(handle)->inUse = false; }

const FactorBackend mumpsBackend = {leaderFactorise, leaderSolve, leaderRelease};

std::vector<double> gatherPeaks(int ranks) {
  double mine = peakResidentMiB();
  std::vector<double> all(ranks);
  MPI_Gather(&mine, 1, MPI_DOUBLE, all.data(), 1, MPI_DOUBLE, 0, MPI_COMM_WORLD);
  return all;
}

// The solver's thread limit shared among the ranks of one machine.
void configureRankThreads(int ranks) { configureSolverThreads(std::max(1, solverThreads / ranks)); }

} // namespace

double peakResidentMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.;
  return 0.;
}

DistributedRun::DistributedRun(int* argc, char*** argv) {
  MPI_Init(argc, argv);
  MPI_Comm_rank(MPI_COMM_WORLD, &myRank);
  MPI_Comm_size(MPI_COMM_WORLD, &count);
}

DistributedRun::~DistributedRun() {
  if (myRank == 0) finish();
  MPI_Finalize();
}

void DistributedRun::lead() {
  static Leader state;
  state.ranks = count;
  leader = &state;
  configureRankThreads(count);
  setFactorBackend(&mumpsBackend);
}

std::vector<double> DistributedRun::finish() {
  if (myRank != 0 || finished) return peaks;
  finished = true;
  if (leader) {
    while (!leader->held.empty()) leader->destroy(leader->held.begin()->first);
    setFactorBackend(nullptr);
    leader = nullptr;
  }
  broadcast(Finish);
  peaks = gatherPeaks(count);
  return peaks;
}

int DistributedRun::serve() {
  configureRankThreads(count);
  std::map<long, std::unique_ptr<Instance>> held;
  for (;;) {
    long message[4];
    MPI_Bcast(message, 4, MPI_LONG, 0, MPI_COMM_WORLD);
    const long key = message[1];
    switch (message[0]) {
    case Factorise: {
      std::unique_ptr<Instance>& m = held[key];
      const bool fresh = message[2] != 0;
      if (fresh) {
        m = std::make_unique<Instance>();
        start(*m);
      }
      long entries = 0;
      MPI_Recv(&entries, 1, MPI_LONG, 0, 0, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
      m->rows.resize(entries);
      m->columns.resize(entries);
      m->values.resize(entries);
      const int n = static_cast<int>(entries);
      MPI_Recv(m->rows.data(), n, MPI_INT, 0, 1, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
      MPI_Recv(m->columns.data(), n, MPI_INT, 0, 2, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
      MPI_Recv(m->values.data(), n, MPI_DOUBLE, 0, 3, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
      factoriseHere(*m, fresh, message[3]);
      break;
    }
    case Solve: {
      Instance& m = *held.at(key);
      m.id.nrhs = static_cast<MUMPS_INT>(message[2]);
      call(m, 3);
      break;
    }
    case Free:
      call(*held.at(key), -2);
      held.erase(key);
      break;
    case Finish:
      gatherPeaks(count);
      return 0;
    default:
      std::cerr << "rank " << myRank << ": unknown command " << message[0] << " from rank 0"
                << std::endl;
      MPI_Abort(MPI_COMM_WORLD, 1);
      return 1;
    }
  }
}

} // namespace Korvo
