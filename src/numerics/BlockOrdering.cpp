#include "BlockOrdering.h"
#include "LinearContext.h"
#include <algorithm>

namespace Korvo {

namespace {

// Frees a library record when it goes out of scope.
struct SparseRecord {
  cholmod_sparse* A = nullptr;
  ~SparseRecord() { cholmod_l_free_sparse(&A, context); }
};

} // namespace

std::vector<SuiteSparse_long> blockOrdering(const cholmod_sparse* A, int blockSize) {
  const SuiteSparse_long n = static_cast<SuiteSparse_long>(A->ncol);
  if (blockSize < 1 || static_cast<SuiteSparse_long>(A->nrow) != n || n % blockSize != 0) return {};
  const SuiteSparse_long nb = n / blockSize;
  const SuiteSparse_long* Ap = static_cast<const SuiteSparse_long*>(A->p);
  const SuiteSparse_long* Ai = static_cast<const SuiteSparse_long*>(A->i);
  const SuiteSparse_long* Anz = static_cast<const SuiteSparse_long*>(A->nz);

  // The upper pattern of the blocks: block (R, C) with R <= C holds an entry
  // when any of its rows r <= column c does.
  std::vector<SuiteSparse_long> bp(nb + 1, 0), bi;
  std::vector<SuiteSparse_long> mark(nb, -1);
  bi.reserve(A->packed ? Ap[n] / (blockSize * blockSize) + nb : nb);
  for (SuiteSparse_long C = 0; C < nb; C++) {
    const size_t first = bi.size();
    for (SuiteSparse_long c = C * blockSize; c < (C + 1) * blockSize; c++) {
      const SuiteSparse_long end = A->packed ? Ap[c + 1] : Ap[c] + Anz[c];
      for (SuiteSparse_long k = Ap[c]; k < end; k++) {
        if (Ai[k] > c) continue;
        const SuiteSparse_long R = Ai[k] / blockSize;
        if (mark[R] == C) continue;
        mark[R] = C;
        bi.push_back(R);
      }
    }
    std::sort(bi.begin() + static_cast<long>(first), bi.end());
    bp[C + 1] = static_cast<SuiteSparse_long>(bi.size());
  }

  SparseRecord blocks;
  blocks.A = cholmod_l_allocate_sparse(nb, nb, std::max<size_t>(bi.size(), 1), 1, 1, 1,
                                       CHOLMOD_PATTERN, context);
  if (!blocks.A) return {};
  std::copy(bp.begin(), bp.end(), static_cast<SuiteSparse_long*>(blocks.A->p));
  std::copy(bi.begin(), bi.end(), static_cast<SuiteSparse_long*>(blocks.A->i));
  std::vector<SuiteSparse_long> blockPerm(nb);
  if (!cholmod_l_amd(blocks.A, nullptr, 0, blockPerm.data(), context)) return {};

  std::vector<SuiteSparse_long> perm(n);
  for (SuiteSparse_long k = 0; k < nb; k++)
    for (int j = 0; j < blockSize; j++) perm[k * blockSize + j] = blockPerm[k] * blockSize + j;
  return perm;
}

cholmod_factor* analyzeBlockOrdered(cholmod_sparse* A, int blockSize) {
  std::vector<SuiteSparse_long> perm = blockOrdering(A, blockSize);
  if (perm.empty() && A->ncol > 0) return nullptr;
  cholmod_common* common = context;
  // Only the given ordering, then the usual postorder; the settings go back
  // as they were for every other analysis.
  const int methods = common->nmethods;
  const int ordering = common->method[0].ordering;
  common->nmethods = 1;
  common->method[0].ordering = CHOLMOD_GIVEN;
  cholmod_factor* L = cholmod_l_analyze_p(A, perm.data(), nullptr, 0, common);
  common->nmethods = methods;
  common->method[0].ordering = ordering;
  return L;
}

} // namespace Korvo
