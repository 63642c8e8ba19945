#pragma once
#include <chrono>

namespace Korvo {

// Wall-clock time spent in the stages of loading, processing and writing a
// mesh, accumulated over the whole run. The library marks each stage with a
// StageScope; tools and benchmarks read the totals. Single-threaded, like the
// rest of the system: the totals are plain globals. Only current() may be read
// from another thread (a progress display), while the computation runs.
enum class Stage {
  ReadBuild,       // OBJ parsing and halfedge construction
  SmoothStructure, // indexing, angular coordinates, mass matrices
  FieldAssembly,   // field energy (or dual Laplacian) and right-hand sides
  FieldSolve,      // factorisation and solves of the field
  StripeAssembly,  // stripe energy of one coordinate pass
  StripeSolve,     // factorisation and solves of one coordinate pass
  Integration,     // per-vertex normalisation and per-triangle integration
  Gluing,          // gluing of coordinate pairs before writing
  Write,           // OBJ text output
  CurveTracing,    // level lines of the stripe coordinates
  CurveWrite,      // curve file output
  Count
};

constexpr int stageCount = static_cast<int>(Stage::Count);

// Label of a stage as printed in timing tables, e.g. "field solve".
const char* stageName(Stage stage);

class StageTimes {
public:
  static void add(Stage stage, double seconds);
  static double seconds(Stage stage); // total so far, 0 when never entered
  static int calls(Stage stage);      // number of completed scopes
  static void reset();                // all totals and counts to zero
  // The innermost stage whose scope is running now; Stage::Count when none is. Meant for
  // a display of one computation: with scopes running on several threads at once it
  // names one of them.
  static Stage current();
  // Stage scopes begun so far in the process, counting from 1: with current(), tells a
  // progress display whether steps it was told about belong to the scope running now.
  static long scopesBegun();
};

// Adds the time from its construction to its destruction (or to stop(),
// whichever comes first) to `stage`. Nested scopes of different stages both
// count the inner time.
class StageScope {
public:
  explicit StageScope(Stage stage);
  ~StageScope();
  void stop(); // ends the measurement early; later calls and the destructor add nothing
  StageScope(const StageScope&) = delete;
  StageScope& operator=(const StageScope&) = delete;

private:
  Stage stage;
  Stage outer; // current() when this scope began, restored when it ends
  bool running;
  std::chrono::steady_clock::time_point start;
};

} // namespace Korvo
