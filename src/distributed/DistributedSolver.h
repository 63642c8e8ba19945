#pragma once
// The eigen-solves' factorisations on MUMPS across the processes of an MPI run
// (lineweave-batch --solver mumps under mpirun -np N).
//
// Rank 0 reads the mesh, assembles every matrix and runs the whole computation as
// a run without MPI does; only its factorisations and solves go through
// FactorBackend (LinearSolver.h) to MUMPS, in which every rank takes part. The
// other ranks hold no mesh: they follow rank 0's commands (analyse and factorise,
// solve, release, finish) in serve() until rank 0 finishes.
//
// Matrices go to MUMPS as distributed assembled input (ICNTL(18) = 3), split by
// rows: each rank holds the lower-triangle entries of one contiguous block of rows
// with about an equal share of the entries, sent from rank 0 at every
// factorisation. A Hermitian complex matrix is given in its real symmetric form of
// twice the size (the real and imaginary part of entry k as rows 2k and 2k + 1,
// the layout in which DenseMatrix<Complex> already holds its values), since MUMPS
// factors complex symmetric, not Hermitian, matrices; both kinds are then
// factorised as symmetric positive definite (SYM = 1) with METIS's ordering. An
// analysis is kept with a released factor and used again for the next matrix of
// the same pattern (the second stripe coordinate's, a later pass's); a matrix of
// another pattern frees it first.
//
// Right-hand sides and solutions stay on rank 0 (centralised, ICNTL(20) = 0 and
// ICNTL(21) = 0). Each rank's BLAS gets the solver's thread limit divided among
// the ranks (SolverThreads.h), so N ranks on one machine use the cores one
// CHOLMOD run would.
//
// Nothing here runs unless a DistributedRun is made: a run without --solver mumps
// never initialises MPI.
#include <vector>

namespace Korvo {

class DistributedRun {
public:
  // MPI_Init with the program's arguments. Failure ends the process, as MPI does.
  DistributedRun(int* argc, char*** argv);
  // Rank 0 finishes first when it has not (so that no rank waits for ever);
  // then MPI_Finalize.
  ~DistributedRun();
  DistributedRun(const DistributedRun&) = delete;
  DistributedRun& operator=(const DistributedRun&) = delete;

  int rank() const { return myRank; }
  int ranks() const { return count; }

  // Rank 0: every later SparseFactor is built on MUMPS (setFactorBackend).
  void lead();
  // Ranks other than 0: takes part in rank 0's solver calls until it finishes.
  // Returns the process's exit status: 0, or 1 when a command could not be
  // carried out (MUMPS's own failures are rank 0's to report).
  int serve();
  // Rank 0: ends the other ranks' loop, frees every factor and analysis, goes
  // back to CHOLMOD and returns every rank's peak resident memory in MiB (rank
  // order). A second call returns the first one's figures.
  std::vector<double> finish();

private:
  int myRank = 0;
  int count = 1;
  bool finished = false;
  std::vector<double> peaks;
};

// This process's peak resident memory so far in MiB (VmHWM), 0 when unknown.
double peakResidentMiB();

} // namespace Korvo
