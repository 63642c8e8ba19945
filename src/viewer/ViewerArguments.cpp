/*
 * Turns the command-line words into a ViewerArguments and supplies the usage and help texts.
 * parseViewerArguments walks the words once from left to right; an option either sets its field
 * and goes on, or stops the parse with the message to print. An option that takes the next word as
 * its value moves the index past it. Where an option is repeated, the last one holds. Fields set
 * before an error stay set, so the result is for use only when the returned text is empty.
 */
#include "ViewerArguments.h"
#include "InverseIteration.h"
#include "KeyTable.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace Korvo {

namespace {

// The whole text as one finite number.
bool number(const std::string& text, double& value) {
  // strtod reads nothing from an empty text and leaves `end` at its start, which the test below
  // would take for a full match with value 0.
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  // `end` stops at the first character that is not part of the number, so 3x fails; nan, inf and
  // 1e999, which overflows to infinity, fail the second test.
  return end == text.c_str() + text.size() && std::isfinite(value);
}

bool positiveNumber(const std::string& text, double& value) {
  return number(text, value) && value > 0.;
}

} // namespace

std::string parseViewerArguments(const std::vector<std::string>& args, ViewerArguments& arguments) {
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      arguments.help = true;
      // Words after --help are not looked at and the --refine check at the end is passed over, but
      // an error before it has already ended the parse.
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
    // The tolerance comes only after '=': in "--converge 1e-4" the second word would be read as
    // MESH.
    if (a == converge || a.rfind(withValue, 0) == 0) {
      arguments.converge = InverseIteration::kDefaultTolerance;
      // substr throws when it starts past the end, and bare --converge is one character shorter
      // than withValue; min makes the value empty instead.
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
    // --align FILE, --align-features ANGLE, --align-weight W, or each with "=VALUE".
    const auto valueOf = [&](const std::string& name, std::string& value) {
      // The name must match in full or be followed by '=', so --align does not catch
      // --align-weight=2 and the three tests below could stand in any order.
      if (a == name) {
        value = i + 1 < args.size() ? args[++i] : "";
        return true;
      }
      if (a.rfind(name + "=", 0) != 0) return false;
      value = a.substr(name.size() + 1);
      return true;
    };
    std::string value;
    if (valueOf("--align", value)) {
      if (value.empty()) return "--align needs a file name";
      arguments.align = value;
      continue;
    }
    if (valueOf("--align-weight", value)) {
      // A local takes the number, so a refused weight leaves the field as it was.
      double w = 0.;
      if (!number(value, w) || !(w >= 0.))
        return "--align-weight must be a finite number, 0 or more, not '" + value + "'";
      arguments.alignWeight = w;
      continue;
    }
    if (valueOf("--align-features", value)) {
      double angle = 0.;
      if (!number(value, angle) || !(angle >= 0. && angle < 180.))
        return "--align-features must be an angle in degrees from 0 to less than 180, not '" +
               value + "'";
      // The field is now 0 or more, which is how the check after the loop tells that the option
      // was given.
      arguments.featureAngle = angle;
      continue;
    }
    // An unknown option, an empty word, a lone '-' and a second mesh all end here.
    if (a.empty() || a[0] == '-' || arguments.meshGiven) return "unexpected argument " + a;
    arguments.mesh = a;
    arguments.meshGiven = true;
  }
  // Tested after the loop so that the order of the options does not matter. With both align
  // options present the message names --align.
  if (arguments.refine && (!arguments.align.empty() || arguments.featureAngle >= 0.))
    return std::string(arguments.align.empty() ? "--align-features" : "--align") +
           " and --refine cannot be used together";
  return "";
}

const char* viewerUsage() {
  return "Usage: lineweave [MESH] [--output-dir DIR] [--stripes N] [--converge[=TOL]] [--refine] "
         "[--align FILE] [--align-features ANGLE] [--align-weight W] [--no-lookahead] [--help]";
}

// The defaults for the mesh and the weight are written out in this text, so a change to them in
// ViewerArguments has to be repeated here; the key list comes from keyHelp().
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
      << "  --align FILE show the strokes of FILE (OBJ 'l' polylines, as w saves them)\n"
      << "               and align the field to them, as if they had been painted\n"
      << "  --align-features ANGLE  space also aligns the field to the edges whose\n"
      << "               dihedral angle exceeds ANGLE degrees\n"
      << "  --align-weight W  how strongly strokes and features pull (default 1)\n"
      << "  --no-lookahead  compute +, -, ( and ) when pressed; by default their results\n"
      << "               are computed ahead while the window rests and shown at once\n"
      << "\n"
      << "Files: with MESH (or --output-dir) the keys write into the working directory\n"
      << "(or DIR), named after MESH (fandisk.ply gives fandisk.stripes.obj, ...):\n"
      << "  w  NAME.stripes.obj and, with strokes, NAME.strokes.obj\n"
      << "  l  NAME.curves.obj    v  NAME.drawing.svg\n"
      << "  \\  NAME.screenshot########.tga and .png\n"
      << "without either, the fixed files ../../../output.obj (and strokes.obj),\n"
      << "../../../curves.obj, ../../../drawing.svg and frames/viewer########.tga.\n"
      << "The window shows where each file went. Shaders are read from shaders/ in the\n"
      << "working directory, else beside the program, else from ../share/lineweave/\n"
      << "beside it.\n"
      << "\n"
      << "Keys:\n"
      << keyHelp()
      << "Drag with the left button to turn the model; Shift + left drag paints a stroke\n"
      << "on the surface that the field aligns to; the right button opens the menu.\n";
  return out.str();
}

} // namespace Korvo
