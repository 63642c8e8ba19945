#pragma once
#include <ostream>
#include <string>
#include <vector>

namespace Korvo {

class Session;

// Settings of one headless run: read INPUT, compute a field and the stripes
// exactly as the viewer's space (smoothest) or `c` (curvature) key does, and
// write OUTPUT exactly as its `w` key does.
struct BatchOptions {
  enum class Field { Smoothest, Curvature };

  std::string input;
  std::string output;
  Field field = Field::Smoothest;
  bool frequencyGiven = false;
  double frequency = 0.;    // stripe frequency when given; else the mesh default
  unsigned coordinates = 1; // 1 or 2 stripe coordinates
  std::string curves;       // --curves FILE: the stripes' level lines (OBJ, or PLY by extension)
  bool bandEdges = false;   // --band-edges: the curves include both edges of every dark band
  bool timings = false;     // print the stage table after the summary
  bool help = false;        // --help: print the usage line and do nothing else
};

// The one-line usage text (no line end).
const char* batchUsage();

// Parses the arguments after the program name. Returns an empty string on
// success, otherwise a one-line reason such as "unknown option '--x'".
// With --help anywhere, sets options.help and succeeds without checking the
// remaining arguments.
std::string parseBatchArguments(const std::vector<std::string>& args, BatchOptions& options);

struct BatchSummary {
  int vertices = 0;
  int faces = 0;         // triangles, boundary loops not counted
  int components = 0;    // connected components of the surface
  int singularFaces = 0; // faces with a non-zero line-field index
  double seconds = 0.;   // wall time of the whole run
};

// Loads, processes and writes through the session's actions (with --curves, the curve file
// before OUTPUT). Returns 0 on success and 1 when the input cannot be read or a file cannot
// be written; the reason is then
// already on standard error (from the mesh operations) and summary holds
// what was known at that point.
int runBatch(const BatchOptions& options, Session& session, BatchSummary& summary);

// "<V> vertices, <F> faces, <C> component(s), <S> singular face(s), <t> s"
std::string formatSummary(const BatchSummary& summary);

// Table of the stage totals accumulated so far (StageTimes.h) and the given
// wall time, one stage per line.
void printStageTable(std::ostream& out, double totalSeconds);

} // namespace Korvo
