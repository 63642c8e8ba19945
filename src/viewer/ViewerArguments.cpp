#include "ViewerArguments.h"
#include "LinearSolver.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace Korvo {

namespace {

bool positiveNumber(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && std::isfinite(value) && value > 0.;
}

} // namespace

std::string parseViewerArguments(const std::vector<std::string>& args, ViewerArguments& arguments) {
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      arguments.help = true;
      return "";
    }
    if (a == "--stripes") {
      const std::string value = i + 1 < args.size() ? args[++i] : "";
      if (!positiveNumber(value, arguments.stripes))
        return "--stripes needs a positive number, not '" + value + "'";
      continue;
    }
    if (a == "--refine") {
      arguments.refine = true;
      continue;
    }
    if (a == "--no-lookahead") {
      arguments.lookahead = false;
      continue;
    }
    const std::string converge = "--converge", withValue = converge + "=";
    if (a == converge || a.rfind(withValue, 0) == 0) {
      arguments.converge = InverseIteration::kDefaultTolerance;
      const std::string value = a.substr(std::min(a.size(), withValue.size()));
      if (a != converge && !InverseIteration::parseTolerance(value, arguments.converge))
        return "--converge=TOL needs a tolerance between 0 and 1, not '" + value + "'";
      continue;
    }
    const std::string outputDir = "--output-dir", outputDirIs = outputDir + "=";
    if (a == outputDir || a.rfind(outputDirIs, 0) == 0) {
      const std::string value =
          a == outputDir ? (i + 1 < args.size() ? args[++i] : "") : a.substr(outputDirIs.size());
      if (value.empty()) return "--output-dir needs a folder";
      arguments.outputDir = value;
      arguments.outputDirGiven = true;
      continue;
    }
    if (a.empty() || a[0] == '-' || arguments.meshGiven) return "unexpected argument " + a;
    arguments.mesh = a;
    arguments.meshGiven = true;
  }
  return "";
}

const char* viewerUsage() {
  return "Usage: lineweave [MESH] [--output-dir DIR] [--stripes N] [--converge[=TOL]] [--refine] "
         "[--no-lookahead] [--help]";
}

std::string viewerHelp() {
  std::ostringstream out;
  out << viewerUsage() << "\n"
      << "Shows MESH (default ../../../input.obj) with its stripe pattern.\n"
      << "  --output-dir DIR  write the files below into DIR instead of the working\n"
      << "               directory\n"
      << "  --stripes N  N stripe periods across the mesh's bounding-box diagonal\n"
      << "               (default: 130 radians of stripe phase per unit length)\n"
      << "  --converge[=TOL]  iterate the field's and the stripes' eigenvectors until\n"
      << "               their relative residual is at most TOL (default 1e-06)\n"
      << "               instead of 20 steps; shown under the status lines\n"
      << "  --refine     space and c first split the faces where the mesh is too\n"
      << "               coarse for the stripes (up to 4x the faces; r reloads the file)\n"
      << "  --no-lookahead  compute +, -, ( and ) when pressed; by default their results\n"
      << "               are computed ahead while the window rests and shown at once\n"
      << "\n"
      << "Files: with MESH (or --output-dir) the keys write into the working directory\n"
      << "(or DIR), named after MESH (fandisk.ply gives fandisk.stripes.obj, ...):\n"
      << "  w  NAME.stripes.obj   l  NAME.curves.obj   v  NAME.drawing.svg\n"
      << "  \\  NAME.screenshot########.tga and .png\n"
      << "without either, the fixed files ../../../output.obj, ../../../curves.obj,\n"
      << "../../../drawing.svg and frames/viewer########.tga. The window shows where\n"
      << "each file went. Shaders are read from shaders/ in the working directory, else\n"
      << "beside the program, else from ../share/lineweave/ beside it.\n"
      << "\n"
      << "Keys:\n"
      << "  space   process the mesh: smoothest field, then stripes\n"
      << "  c       curvature-aligned field, then stripes\n"
      << "  e       edit the field: Alt-click two faces to move or create singularities\n"
      << "  + -     stripe frequency times or divided by 1.1\n"
      << "  ( )     turn the field left or right\n"
      << "  Tab     animate the stripes (on / off)\n"
      << "  1 2     one or two stripe coordinates from the next computation on\n"
      << "  *       singularity markers on / off\n"
      << "  d       direction field lines on / off\n"
      << "  s f     smooth shaded / wireframe\n"
      << "  Up Down zoom in / out; Shift+arrows move the model\n"
      << "  h       reset the view (the whole model, unrotated)\n"
      << "  r       reload the mesh\n"
      << "  w       write the mesh with its stripe coordinates\n"
      << "  l       write the stripes' centre lines (OBJ polylines; needs stripes)\n"
      << "  v       write a line drawing of the view (SVG; needs stripes)\n"
      << "  \\       screenshot (TGA and PNG)\n"
      << "  Esc     store the view in .viewer_state.txt and exit; writes asked for\n"
      << "          before it are finished first (a second Esc exits without them)\n"
      << "Drag with the left button to turn the model; the right button opens the menu.\n";
  return out.str();
}

} // namespace Korvo
