#pragma once
#include <cstddef>
#include <functional>
#include <string>

namespace Korvo {

class Progress;
class Session;

// Running out of memory said plainly. Every allocation failure of a computation reaches its
// caller as std::bad_alloc (the solver's own out-of-memory status included, LinearSolver.h);
// the programs turn it into one line such as
//   "Error: not enough memory to compute the smoothest field on 1310720 faces"
// and exit 1, the Python module into MemoryError, the viewer into its overlay.

// What a computation stage (Progress::Report::stage, e.g. "Smoothest field") was doing, for
// such a message: "compute the smoothest field"; "" for no stage.
std::string stageActivity(const std::string& stage);

// "not enough memory to <doing> on <faces> faces"; without the faces when there are none,
// and "not enough memory" alone for an empty `doing`.
std::string notEnoughMemory(const std::string& doing, size_t faces);

// Faces of the session's mesh, boundary loops not counted.
size_t realFaceCount(const Session& session);

// For a program's main: runs `work` with a progress record attached to the calling thread
// and returns its result; when it runs out of memory, prints "Error: " and notEnoughMemory()
// on standard error, naming the stage it was in (`beforeStages`, e.g. "read mesh file
// in.obj", when none had begun) and the session's faces, and returns 1.
// The record is `progress` when given (so that another thread can show it), else one of
// its own.
int reportingOutOfMemory(const Session& session, const std::string& beforeStages,
                         const std::function<int()>& work, Progress* progress = nullptr);

} // namespace Korvo
