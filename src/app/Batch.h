#pragma once
#include "Image.h"
#include "InverseIteration.h"
#include "Quaternion.h"
#include "VectorDrawing.h"
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace Korvo {

class Session;
class Mesh;
struct ViewerState;

// Settings of one headless run: read INPUT, compute a field and the stripes
// exactly as the viewer's space (smoothest) or `c` (curvature) key does, and
// write OUTPUT exactly as its `w` key does.
struct BatchOptions {
  enum class Field { Smoothest, Curvature };
  // The eigen-solves' factorisations: CHOLMOD in this process, or MUMPS across the
  // processes of an MPI run (lineweave-batch built with MUMPS, under mpirun).
  enum class Solver { Cholmod, Mumps };

  std::string input;
  std::string output;
  Field field = Field::Smoothest;
  bool frequencyGiven = false;
  double frequency = 0.; // stripe frequency when given; else the mesh default
  bool stripesGiven = false;
  double stripes = 0.;      // --stripes N: N periods across the bounding-box diagonal
  unsigned coordinates = 1; // 1 or 2 stripe coordinates
  std::string curves;       // --curves FILE: the stripes' level lines (OBJ, or PLY by extension)
  bool bandEdges = false;   // --band-edges: the curves include both edges of every dark band
  std::string svg;          // --svg FILE: line drawing of the view (curves and silhouette)
  std::string view;         // --view VIEWSTATE: the view (a .viewer_state.txt); else the default
  bool turnGiven = false;   // --azimuth or --elevation was given
  double azimuth = 0.;      // --azimuth A: degrees the eye moves round the model to its right
  double elevation = 0.;    // --elevation E: degrees the eye rises above the model
  bool zoomGiven = false;
  double zoom = 1.;            // --zoom Z: the eye 2.5 Z framed units from the model's centre
  bool fit = false;            // --fit: the model fills the view (zoom and translation)
  double lineWidth = 1.;       // --line-width W: stroke width of the drawing in pixels
  DrawingPage page;            // --paper SIZE, --margin MM: the drawing's page; none by default
  bool marginGiven = false;    // --margin was given
  std::string render;          // --render FILE.png: picture of the view, drawn as the viewer does
  int width = 0, height = 0;   // --size WxH of the drawing and picture; 0: the view's window size
  bool markers = true;         // --no-markers: the picture without the singularity markers
  double converge = 0.;        // --converge[=TOL]: iterate the eigenproblems to TOL; 0: 20 steps
  bool refine = false;         // --refine: split under-resolved faces first (Session::refine)
  size_t refineBudget = 0;     // --refine-budget N: at most N faces; 0: 4 x the input's
  bool vertexOrdering = false; // --ordering vertex: StripeSettings::vertexOrdering of the solves
  Solver solver = Solver::Cholmod; // --solver cholmod|mumps
  std::string align;               // --align FILE: polylines (OBJ "l" lines) the field aligns to
  bool alignWeightGiven = false;
  double alignWeight = 1.; // --align-weight W: the alignment's weight (0: not aligned)
  bool alignFeatures = false;
  double featureAngle = 0.; // --align-features ANGLE: align to edges sharper than ANGLE degrees
  std::string frequencyMap; // --frequency-map FILE: one stripe frequency per vertex
  bool densityCurvature = false; // --density curvature[=RATIO]: denser where the surface bends
  double densityRatio = 2.;      // from the frequency where flattest to RATIO times it
  bool timings = false;          // print the stage table after the summary
  bool json = false;             // --json: the summary as one JSON object (with the stage times)
  bool quiet = false;            // -q, --quiet: no progress lines
  bool material = false;         // --material: OUTPUT.mtl and a stripe texture beside OUTPUT
  bool help = false;             // --help: print batchHelp() and do nothing else
  bool version = false;          // --version: print batchVersion() and do nothing else
};

// "lineweave-batch " and the project's version (no line end).
std::string batchVersion();

// The one-line usage text (no line end).
const char* batchUsage();
// --help: the usage line, then one line per option with its default (ends with a line end).
std::string batchHelp();

// Parses the arguments after the program name. Returns an empty string on
// success, otherwise a one-line reason such as "unknown option '--x'".
// With --help (or --version) anywhere, sets options.help (options.version) and
// succeeds without checking the remaining arguments; --help wins.
std::string parseBatchArguments(const std::vector<std::string>& args, BatchOptions& options);

struct BatchSummary {
  std::string file; // INPUT as given
  int vertices = 0;
  int faces = 0;          // triangles, boundary loops not counted
  int components = 0;     // connected components of the surface
  int singularFaces = 0;  // faces with a non-zero line-field index
  double seconds = 0.;    // wall time of the whole run
  std::string iterations; // with --converge: Session::iterationSummary() of the run
  // How well the mesh resolves the stripes (describeResolution), the warning when it is
  // too coarse ("" otherwise) and, with --refine, Session::refinementSummary(). With
  // --refine, vertices and faces are those of the refined mesh that was written.
  std::string resolution;
  std::string coarseWarning;
  std::string refinement;
  // With --converge: the steps, residual and outcome of the field's and the stripes'
  // iterations (steps 0: that iteration did not run, e.g. a curvature-aligned field).
  bool converging = false;
  IterationReport field, stripes;
  // With --solver mumps: every rank's peak resident memory in MiB, rank 0 first (the
  // summary gives their number and the largest); empty otherwise.
  std::vector<double> rankPeakMiB;
};

// Writes a picture of the session's mesh seen in `view` at width x height pixels to a PNG
// file; 0, or 1 with the reason on standard error. Rendering needs OpenGL, which this layer
// does not link: the batch tool passes the off-screen renderer in.
using PictureWriter = std::function<int(const Session& session, const ViewerState& view, int width,
                                        int height, const std::string& path)>;

// Before anything is read or computed: refuses an output that is the same file as the
// input, the view or another output (sameFile, FileWrite.h: "Error: --curves P is the same
// file as OUTPUT.obj Q"; devices and fifos may take several outputs), an OUTPUT whose
// extension is no mesh format written here (meshWriteFormatOf, MeshExport.h) and a --render
// picture not named .png (pictureNameProblem, Image.h), and checks that every output can be
// written (checkWritable). Then loads, processes and writes through the
// session's actions (with --curves, --svg and --render, the curve file, the drawing and the
// picture before OUTPUT) inside one FileTransaction, so no old file is replaced unless every
// output was written in full.
// Returns 0 on success and 1 when an output collides or cannot be written, the input or the
// view cannot be read, --stripes meets a mesh without extent, a solve fails (then nothing is
// written, and a line says so), a file cannot be written or --render is asked for without a
// picture writer; the reason is on standard error and summary holds what was known then.
int runBatch(const BatchOptions& options, Session& session, BatchSummary& summary,
             const PictureWriter& writePicture = {});

// Whether an output of the run is this process's standard output itself (OUTPUT
// /dev/stdout, piped on): then the summary goes to standard error, after the file.
bool writesToStandardOutput(const BatchOptions& options);

// "<INPUT>: <V> vertices, <F> faces, <C> component(s), <S> singular face(s), <t> s", and
// with --converge ", " and the iterations (without a file name, no "<INPUT>: "); with
// rank peaks ", <N> ranks, peak memory <largest> MiB (rank 0 <a>, rank 1 <b>, ...)"
std::string formatSummary(const BatchSummary& summary);

// --json: the summary as one JSON object on one line, keys in this order:
//   {"file": "in.obj", "vertices": 162, "faces": 320, "components": 1,
//    "singular_faces": 4, "seconds": 0.25,
//    "stages": {"read and build": 0.01, ...every stage of StageTimes..., "other": 0.002},
//    "iterations": {"field": {"steps": 31, "residual": 8.1e-07, "converged": true},
//                   "stripes": {...}},
//    "ranks": {"count": 2, "peak_mib": [812.4, 403.0], "largest_mib": 812.4}}
// ("iterations" only with --converge, each part only when it ran; "ranks" only with
// rank peaks, in MiB with one decimal). Seconds with
// millisecond precision, residuals with three significant digits; strings escaped as JSON
// wants (quote, backslash, control characters; other bytes as they are).
std::string formatJsonSummary(const BatchSummary& summary);

// The view of --svg and --render from the options: the --view file's (clamped as the
// window clamps the state it starts with) or a fresh viewer's, turned by --azimuth and
// --elevation, at --zoom, at the --size window when given. --fit then sets the zoom and
// translation so that every vertex of `mesh` lies inside the window with a margin of 5 %
// of its height on every side. 0, or 1 with the reason on standard error when the file
// cannot be read.
int batchView(const BatchOptions& options, ViewerState& view);
void fitView(const Mesh& mesh, ViewerState& view);

// The view of a fresh viewer turned so that the eye has moved `azimuth` degrees round the
// model to its right (seen from above, counter-clockwise) and then risen `elevation`
// degrees above it: at 90 the eye looks at the model's -x side, or down its +y axis.
Quaternion orbitRotation(double azimuth, double elevation);

// --material: the file names beside OUTPUT: "out.obj" -> "out.mtl" and "out_stripes.png"
// (the extension replaced, or added when there is none).
std::string materialFile(const std::string& output);
std::string textureFile(const std::string& output);

// The tileable texture of --material, size x size pixels, one stripe period across it:
// with one coordinate a dark band across u = 0 (coordinate pi, as the viewer draws it)
// half a period wide; with two, a grid of narrower bands across u = 0 and v = 0. Samples
// as Image::writePng takes them.
Image stripeTexture(unsigned coordinates, int size = 256);

// Table of the stage totals accumulated so far (StageTimes.h) and the given
// wall time, one stage per line.
void printStageTable(std::ostream& out, double totalSeconds);

} // namespace Korvo
