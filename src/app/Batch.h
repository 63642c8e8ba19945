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
  double frequency = 0.; // stripe frequency when given; else the mesh default
  bool stripesGiven = false;
  double stripes = 0.;      // --stripes N: N periods across the bounding-box diagonal
  unsigned coordinates = 1; // 1 or 2 stripe coordinates
  bool timings = false;     // print the stage table after the summary
  bool help = false;        // --help: print batchHelp() and do nothing else
};

// The one-line usage text (no line end).
const char* batchUsage();
// --help: the usage line, then one line per option with its default (ends with a line end).
std::string batchHelp();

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

// Checks that OUTPUT can be written (checkWritable, FileWrite.h) before anything is read
// or computed, then loads, processes and writes through the session's actions. Returns 0
// on success and 1 when OUTPUT cannot be written, the input cannot be read, --stripes
// meets a mesh without extent, or a solve fails (then nothing is written, and a line
// says so); the reason is on standard error and summary holds what was known then.
int runBatch(const BatchOptions& options, Session& session, BatchSummary& summary);

// "<V> vertices, <F> faces, <C> component(s), <S> singular face(s), <t> s"
std::string formatSummary(const BatchSummary& summary);

// Table of the stage totals accumulated so far (StageTimes.h) and the given
// wall time, one stage per line.
void printStageTable(std::ostream& out, double totalSeconds);

} // namespace Korvo
