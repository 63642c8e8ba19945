#pragma once
#include "VectorDrawing.h"
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace Korvo {

class Session;
struct ViewerState;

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
  double stripes = 0.;         // --stripes N: N periods across the bounding-box diagonal
  unsigned coordinates = 1;    // 1 or 2 stripe coordinates
  std::string curves;          // --curves FILE: the stripes' level lines (OBJ, or PLY by extension)
  bool bandEdges = false;      // --band-edges: the curves include both edges of every dark band
  std::string svg;             // --svg FILE: line drawing of the view (curves and silhouette)
  std::string view;            // --view VIEWSTATE: the view (a .viewer_state.txt); else the default
  double lineWidth = 1.;       // --line-width W: stroke width of the drawing in pixels
  DrawingPage page;            // --paper SIZE, --margin MM: the drawing's page; none by default
  bool marginGiven = false;    // --margin was given
  std::string render;          // --render FILE.png: picture of the view, drawn as the viewer does
  int width = 0, height = 0;   // --size WxH of the picture; 0: the view's window size
  bool markers = true;         // --no-markers: the picture without the singularity markers
  double converge = 0.;        // --converge[=TOL]: iterate the eigenproblems to TOL; 0: 20 steps
  bool vertexOrdering = false; // --ordering vertex: Mesh::vertexOrdering for the stripe solves
  bool timings = false;        // print the stage table after the summary
  bool help = false;           // --help: print batchHelp() and do nothing else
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
  int faces = 0;          // triangles, boundary loops not counted
  int components = 0;     // connected components of the surface
  int singularFaces = 0;  // faces with a non-zero line-field index
  double seconds = 0.;    // wall time of the whole run
  std::string iterations; // with --converge: Session::iterationSummary() of the run
};

// Writes a picture of the session's mesh seen in `view` at width x height pixels to a PNG
// file; 0, or 1 with the reason on standard error. Rendering needs OpenGL, which this layer
// does not link: the batch tool passes the off-screen renderer in.
using PictureWriter = std::function<int(const Session& session, const ViewerState& view, int width,
                                        int height, const std::string& path)>;

// Before anything is read or computed: refuses an output that is the same file as the
// input, the view or another output (sameFile, FileWrite.h: "Error: --curves P is the same
// file as OUTPUT.obj Q"; devices and fifos may take several outputs) and checks that every
// output can be written (checkWritable). Then loads, processes and writes through the
// session's actions (with --curves, --svg and --render, the curve file, the drawing and the
// picture before OUTPUT) inside one FileTransaction, so no old file is replaced unless every
// output was written in full.
// Returns 0 on success and 1 when an output collides or cannot be written, the input or the
// view cannot be read, --stripes meets a mesh without extent, a solve fails (then nothing is
// written, and a line says so), a file cannot be written or --render is asked for without a
// picture writer; the reason is on standard error and summary holds what was known then.
int runBatch(const BatchOptions& options, Session& session, BatchSummary& summary,
             const PictureWriter& writePicture = {});

// "<V> vertices, <F> faces, <C> component(s), <S> singular face(s), <t> s", and with
// --converge ", " and the iterations
std::string formatSummary(const BatchSummary& summary);

// Table of the stage totals accumulated so far (StageTimes.h) and the given
// wall time, one stage per line.
void printStageTable(std::ostream& out, double totalSeconds);

} // namespace Korvo
