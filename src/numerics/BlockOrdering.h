#pragma once
// A fill-reducing ordering for matrices made of b x b blocks, such as the
// stripe matrix (one 2 x 2 block per pair of vertices): the graph of the
// blocks is ordered once, by AMD, and each block's rows stay together and in
// their order. The library's own analysis orders all the rows instead, trying
// AMD and, on larger matrices, METIS; on the stripe matrices the block
// ordering costs a fraction of that analysis for a somewhat larger factor
// (README, "Orderings"). Another ordering gives another factor and other last
// bits of every result, so it is only used where a caller asks for it.
#include <cholmod.h>
#include <vector>

namespace Korvo {

// The permutation of A's n rows (perm[k] = the row that goes k-th), for a
// square A read as its upper triangle (stype 1) whose size is a multiple of
// blockSize >= 1: AMD on the pattern of the blocks, block k-th in that order
// expanded to rows blockSize * k .. blockSize * k + blockSize - 1. Empty when
// the sizes do not fit or the library runs out of memory.
std::vector<SuiteSparse_long> blockOrdering(const cholmod_sparse* A, int blockSize);

// A symbolic factor of A (stype 1) with that permutation given, postordered
// as the library's own analyses are, and no other ordering tried; null when
// the ordering or the analysis fails (the library's status says why). Calls
// no rand().
cholmod_factor* analyzeBlockOrdered(cholmod_sparse* A, int blockSize);

} // namespace Korvo
