#pragma once
#include <string>
#include <vector>

namespace Korvo {

// The viewer's command line:
// lineweave [MESH] [--output-dir DIR] [--stripes N] [--converge[=TOL]] [--refine]
// [--align FILE] [--align-features ANGLE] [--align-weight W] [--no-lookahead] [--help].
struct ViewerArguments {
  std::string mesh = "../../../input.obj"; // the mesh read at start and by `r`
  bool meshGiven = false;                  // MESH was on the command line
  // --output-dir DIR (or --output-dir=DIR): where w, l, v and screenshots write; "" for
  // the working directory. Which names they get: OutputFiles.h.
  std::string outputDir;
  bool outputDirGiven = false;
  // Stripe periods across the mesh's bounding-box diagonal (Session::
  // setStripesAcrossDiagonal); 0: the default frequency, 130 per unit length.
  double stripes = 0.;
  // --converge[=TOL]: eigenproblems iterated to a relative residual of TOL (default 1e-6,
  // Session::setConvergence); 0: the fixed 20 steps.
  double converge = 0.;
  // --refine: space and `c` first split the faces where the mesh is too coarse for the
  // stripes (Session::setRefinement, default budget).
  bool refine = false;
  // --align FILE: strokes (OBJ polylines, as `w` saves the painted ones) shown and aligned to
  // from the start, as if painted; "" for none.
  std::string align;
  // --align-features ANGLE: space's field also aligns to the edges sharper than ANGLE
  // degrees (0 <= ANGLE < 180); negative for none.
  double featureAngle = -1.;
  // --align-weight W (finite, 0 or more): how strongly strokes and features pull.
  double alignWeight = 1.;
  // --no-lookahead: `+`, `-`, `(` and `)` compute when pressed, not ahead while the
  // window rests (Lookahead.h); the results are the same.
  bool lookahead = true;
  bool help = false; // --help or -h: print viewerHelp() and exit
};

// Reads the arguments after the program name into `arguments`. Returns "" on success,
// else the line to print after "Error: " (the usage follows it): "unexpected argument
// X" for an unknown option or a second mesh, "--stripes needs a positive number, not
// 'X'" for a missing, non-numeric, non-finite or non-positive N, "--converge=TOL needs a
// tolerance between 0 and 1, not 'X'", "--output-dir needs a folder" for a missing or
// empty DIR, "--align needs a file name", "--align-weight must be a finite number, 0 or
// more, not 'X'", "--align-features must be an angle in degrees from 0 to less than 180,
// not 'X'", "--align and --refine cannot be used together" (likewise --align-features).
// Every option with a value also takes it as --option=VALUE. Whether DIR exists is checked
// by the caller (outputFolderProblem), the stroke file by the viewer's start.
std::string parseViewerArguments(const std::vector<std::string>& args, ViewerArguments& arguments);

// "Usage: lineweave [MESH] [--output-dir DIR] [--stripes N] [--converge[=TOL]] [--refine]
// [--align FILE] [--align-features ANGLE] [--align-weight W] [--no-lookahead] [--help]"
const char* viewerUsage();
std::string viewerHelp(); // the usage, the defaults, the files and the keys

} // namespace Korvo
