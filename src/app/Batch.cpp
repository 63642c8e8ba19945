/*
 * Carries one mesh from a command line to its written files without a window. parseBatchArguments
 * turns the arguments into a BatchOptions and refuses options that do not fit together; runBatch
 * takes those options, checks the output paths, loads the mesh into the session, computes the
 * field and then the stripes, and writes the results under one transaction. The list built by
 * filesOf ties the checks together: collisions, writability, commit errors and the standard-output
 * test all walk it. Parsing and checking helpers return an empty string for success, while the
 * writers and runBatch return 0. A BatchSummary collects the figures, which the formatters at the
 * end print as text or JSON.
 */
#include "Batch.h"
#include "Camera.h"
#include "FileWrite.h"
#include "FrequencyMap.h"
#include "Image.h"
#include "MeshExport.h"
#include "ModelBounds.h"
#include "Session.h"
#include "StageTimes.h"
#include "ViewProjection.h"
#include "ViewerState.h"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace Korvo {

namespace {

// With one stripe coordinate the stripe matrix is analysed once and never again: a kept
// copy of its analysis (and of its pattern, for the comparison) would only add to the
// peak inside the factorisation. A fresh analysis gives the same bits (SymbolicCache.h).
void releaseUnsharedAnalysis(Session& session) {
  // Runs after setCoordinates and the field, right before updateStripes. With two coordinates the
  // reuse setting is left as it is.
  if (session.coordinates() == 1) session.setAnalysisReuse(false);
}

// Accepts a text only when strtod consumes all of it, so "12abc" fails. The empty text needs its
// own test, because strtod would stop at its start, which is also its end. "inf" and "nan" are
// accepted, so callers that need a finite number must test for it, and `value` may be overwritten
// even on failure, which is why they parse into a local.
bool parseDouble(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size();
}

// Splits "--name=value" into its two halves; a plain "--name" keeps value
// empty and reports that no '=' was present.
bool splitOption(const std::string& arg, std::string& name, std::string& value) {
  // The first '=' splits and later ones stay in the value: "--density=curvature=3" gives
  // "--density" and "curvature=3". "--name=" returns true with an empty value, which differs from
  // a plain "--name".
  size_t eq = arg.find('=');
  if (eq == std::string::npos) {
    name = arg;
    value.clear();
    return false;
  }
  name = arg.substr(0, eq);
  value = arg.substr(eq + 1);
  return true;
}

// Checks the value of one option and stores it, returning an empty string or the message to print.
// Numbers are parsed into a local and stored after their range check, so a refused one leaves its
// field at the former value, and a number given twice keeps the later one. A name without a branch
// here falls through to success; the caller must have filtered it with takesValue first.
std::string setOptionValue(const std::string& name, const std::string& value,
                           BatchOptions& options) {
  if (name == "--field") {
    if (value == "smoothest")
      options.field = BatchOptions::Field::Smoothest;
    else if (value == "curvature")
      options.field = BatchOptions::Field::Curvature;
    else
      return "--field must be 'smoothest' or 'curvature', not '" + value + "'";
  } else if (name == "--ordering") {
    if (value != "library" && value != "vertex")
      return "--ordering must be 'library' or 'vertex', not '" + value + "'";
    options.vertexOrdering = value == "vertex";
  } else if (name == "--solver") {
    if (value != "cholmod" && value != "mumps")
      return "--solver must be 'cholmod' or 'mumps', not '" + value + "'";
    options.solver = value == "mumps" ? BatchOptions::Solver::Mumps : BatchOptions::Solver::Cholmod;
  } else if (name == "--frequency") {
    double f = 0.;
    if (!parseDouble(value, f) || !std::isfinite(f) || f <= 0.)
      return "--frequency must be a positive number, not '" + value + "'";
    options.frequency = f;
    // The flag records that the option was named, which the number alone cannot tell when it
    // equals the default. The parser uses it to refuse conflicting options, and runBatch to decide
    // whether to set a frequency at all.
    options.frequencyGiven = true;
  } else if (name == "--stripes") {
    double n = 0.;
    if (!parseDouble(value, n) || !std::isfinite(n) || n <= 0.)
      return "--stripes must be a positive number, not '" + value + "'";
    options.stripes = n;
    options.stripesGiven = true;
  } else if (name == "--curves") {
    if (value.empty()) return "--curves needs a file name";
    options.curves = value;
  } else if (name == "--svg") {
    if (value.empty()) return "--svg needs a file name";
    options.svg = value;
  } else if (name == "--view") {
    if (value.empty()) return "--view needs a file name";
    options.view = value;
  } else if (name == "--render") {
    if (value.empty()) return "--render needs a file name";
    options.render = value;
  } else if (name == "--size") {
    int w = 0, h = 0;
    char x = 0;
    std::istringstream in(value);
    std::string rest;
    // The extraction of `rest` has to fail, which refuses trailing text as in "640x480x2". Stream
    // extraction would also take signs and spaces, so the last test limits the text to digits and
    // the x: "+640x480" and "640 x 480" are refused. A number too large for int makes the
    // extraction itself fail.
    if (!(in >> w >> x >> h) || (x != 'x' && x != 'X') || (in >> rest) || w < 1 || h < 1 ||
        w > ViewerState::maxWindowSize || h > ViewerState::maxWindowSize ||
        value.find_first_not_of("0123456789xX") != std::string::npos)
      return "--size must be WIDTHxHEIGHT in pixels (1 to " +
             std::to_string(ViewerState::maxWindowSize) + "), not '" + value + "'";
    options.width = w;
    options.height = h;
  } else if (name == "--line-width") {
    double width = 0.;
    if (!parseDouble(value, width) || !std::isfinite(width) || width <= 0.)
      return "--line-width must be a positive number, not '" + value + "'";
    options.lineWidth = width;
  } else if (name == "--refine-budget") {
    char* end = nullptr;
    const long long n = std::strtoll(value.c_str(), &end, 10);
    // strtoll saturates on overflow, so a number with too many digits still lands above the upper
    // limit and is refused. "4e6" fails because the parse stops at the 'e'.
    if (value.empty() || end != value.c_str() + value.size() || n < 1 || n > 2000000000LL)
      return "--refine-budget must be a face count from 1 to 2000000000, not '" + value + "'";
    options.refineBudget = static_cast<size_t>(n);
  } else if (name == "--paper") {
    return parsePaperSize(value, options.page);
  } else if (name == "--margin") {
    double margin = 0.;
    if (!parseDouble(value, margin) || !std::isfinite(margin) || margin < 0.)
      return "--margin must be a number of millimetres, 0 or more, not '" + value + "'";
    options.page.margin = margin;
    options.marginGiven = true;
  } else if (name == "--azimuth" || name == "--elevation") {
    double degrees = 0.;
    if (!parseDouble(value, degrees) || !std::isfinite(degrees))
      return name + " must be a number of degrees, not '" + value + "'";
    (name == "--azimuth" ? options.azimuth : options.elevation) = degrees;
    // One flag serves both angles: when just one of them is given, the other keeps its default and
    // batchView still builds the rotation from the pair.
    options.turnGiven = true;
  } else if (name == "--zoom") {
    double zoom = 0.;
    // Written as a negated range so that NaN, for which both comparisons are false, is refused as
    // well.
    if (!parseDouble(value, zoom) || !(zoom >= minZoom && zoom <= maxZoom)) {
      std::ostringstream range;
      range << "--zoom must be a number from " << minZoom << " to " << maxZoom << ", not '" << value
            << "'";
      return range.str();
    }
    options.zoom = zoom;
    options.zoomGiven = true;
  } else if (name == "--frequency-map") {
    if (value.empty()) return "--frequency-map needs a file name";
    options.frequencyMap = value;
  } else if (name == "--density") {
    // Without '=' the substr takes the whole value, kind and value have equal length and the ratio
    // stays 2. "curvature=3" leaves "3" after the kind and its '='; "curvature=" leaves an empty
    // text, which parseDouble refuses.
    const std::string kind = value.substr(0, value.find('='));
    if (kind != "curvature")
      return "--density must be 'curvature' or 'curvature=RATIO', not '" + value + "'";
    double ratio = 2.;
    if (kind.size() < value.size() &&
        (!parseDouble(value.substr(kind.size() + 1), ratio) || !std::isfinite(ratio) || ratio < 1.))
      return "--density curvature=RATIO needs a finite RATIO of 1 or more, not '" + value + "'";
    options.densityCurvature = true;
    options.densityRatio = ratio;
  } else if (name == "--align") {
    if (value.empty()) return "--align needs a file name";
    options.align = value;
  } else if (name == "--align-weight") {
    double w = 0.;
    // The allowed range is asked of alignmentWeightProblem rather than written out here; the
    // wording of the message below has to be kept in step with it by hand. --align-features does
    // the same with featureAngleProblem.
    if (!parseDouble(value, w) || !alignmentWeightProblem(w).empty())
      return "--align-weight must be a finite number, 0 or more, not '" + value + "'";
    options.alignWeight = w;
    options.alignWeightGiven = true;
  } else if (name == "--align-features") {
    double a = 0.;
    if (!parseDouble(value, a) || !featureAngleProblem(a).empty())
      return "--align-features must be an angle in degrees from 0 to less than 180, not '" + value +
             "'";
    options.featureAngle = a;
    options.alignFeatures = true;
  } else if (name == "--coordinates") {
    if (value == "1")
      options.coordinates = 1;
    else if (value == "2")
      options.coordinates = 2;
    else
      return "--coordinates must be 1 or 2, not '" + value + "'";
  }
  return "";
}

// Has to name the same options as the branches of setOptionValue. A name listed here without a
// branch there would be accepted and ignored; a branch without its name here cannot be reached,
// since the parser reports the option as unknown.
bool takesValue(const std::string& name) {
  return name == "--field" || name == "--frequency" || name == "--stripes" ||
         name == "--coordinates" || name == "--curves" || name == "--svg" || name == "--view" ||
         name == "--line-width" || name == "--render" || name == "--size" || name == "--paper" ||
         name == "--margin" || name == "--refine-budget" || name == "--azimuth" ||
         name == "--elevation" || name == "--zoom" || name == "--ordering" || name == "--align" ||
         name == "--align-weight" || name == "--align-features" || name == "--frequency-map" ||
         name == "--density" || name == "--solver";
}

// The options without a value, and what each sets.
bool* flagOf(const std::string& name, BatchOptions& options) {
  if (name == "--timings") return &options.timings;
  if (name == "--band-edges") return &options.bandEdges;
  if (name == "--json") return &options.json;
  if (name == "--quiet" || name == "-q") return &options.quiet;
  if (name == "--material") return &options.material;
  if (name == "--fit") return &options.fit;
  if (name == "--refine") return &options.refine;
  // Null tells the parser that the name is no plain flag. --no-markers is missing from the list
  // because it clears its field, while the parser writes true through the pointer returned here.
  return nullptr;
}

// The mesh's face list also holds boundary faces, which are not part of the surface the user
// supplied, so its size would overstate the count. runBatch refuses a mesh for which this gives 0.
int countRealFaces(const Mesh& mesh) {
  int n = 0;
  for (const Face& f : mesh.faces)
    if (!f.isBoundary()) n++;
  return n;
}

// Counts the faces whose index differs from exactly 0, of either sign. It reads the session's
// current line field, so it belongs after the field's computation.
int countSingularFaces(const Session& session) {
  const std::vector<double> index =
      faceFieldIndices(session.mesh, session.operators(), session.lineField());
  return static_cast<int>(
      std::count_if(index.begin(), index.end(), [](double k) { return k != 0.; }));
}

// A file the run reads or writes, with the option (or argument) that named it.
struct NamedFile {
  std::string label; // "INPUT", "OUTPUT.obj", "--curves", ...
  std::string path;
  bool output;
};

// Lists the files in the order sharedFile depends on: the inputs come before the outputs, so that
// each output is compared with every input. The labels are also keys, compared as text in
// writeError and formatProblem, so a label changed here must change there too. Optional files
// appear only when their option was given.
std::vector<NamedFile> filesOf(const BatchOptions& options) {
  std::vector<NamedFile> files = {{"INPUT", options.input, false}};
  if (!options.view.empty()) files.push_back({"--view", options.view, false});
  if (!options.align.empty()) files.push_back({"--align", options.align, false});
  // The option's text can carry a property name after the file, as in FILE.ply:NAME; the
  // comparison needs the file part alone.
  if (!options.frequencyMap.empty())
    files.push_back({"--frequency-map", frequencyMapSource(options.frequencyMap).file, false});
  files.push_back({"OUTPUT.obj", options.output, true});
  if (options.material) {
    files.push_back({"OUTPUT.mtl", materialFile(options.output), true});
    files.push_back({"the texture", textureFile(options.output), true});
  }
  if (!options.curves.empty()) files.push_back({"--curves", options.curves, true});
  if (!options.svg.empty()) files.push_back({"--svg", options.svg, true});
  if (!options.render.empty()) files.push_back({"--render", options.render, true});
  return files;
}

// Devices and fifos can take several outputs (/dev/null for all of them); only a
// regular file, or one still to be made, would be overwritten by another.
bool replaceable(const std::string& path) {
  struct stat st;
  // A path that stat cannot find counts as replaceable, since the run would create it. stat
  // follows links, so a link to /dev/null is judged as the device.
  return stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode);
}

// Empty, or the line refusing the first output that is also a file named before it.
std::string sharedFile(const std::vector<NamedFile>& files) {
  for (size_t k = 0; k < files.size(); k++) {
    // Inputs are skipped here, so two inputs may name the same file. With INPUT and OUTPUT.obj
    // both a.obj, k = 1 meets j = 0 and the line reads "OUTPUT.obj a.obj is the same file as INPUT
    // a.obj".
    if (!files[k].output || !replaceable(files[k].path)) continue;
    for (size_t j = 0; j < k; j++)
      if (sameFile(files[k].path, files[j].path))
        return "Error: " + files[k].label + " " + files[k].path + " is the same file as " +
               files[j].label + " " + files[j].path;
  }
  return "";
}

// The line each writer prints when its file cannot be created (or, with `opened`,
// not be completed).
std::string writeError(const NamedFile& file, const std::string& reason, bool opened) {
  if (file.label == "--curves") return "Error writing to curve file " + file.path + ": " + reason;
  if (file.label == "--svg") return "Error writing to drawing file " + file.path + ": " + reason;
  if (file.label == "OUTPUT.mtl")
    return "Error writing to material file " + file.path + ": " + reason;
  // Only the two pictures word the two cases differently; for the other outputs `opened` makes no
  // difference.
  if (file.label == "--render" || file.label == "the texture")
    return opened ? "Error: could not write file " + file.path + ": " + reason
                  : "Error: could not open file " + file.path + " for output: " + reason;
  // What remains is OUTPUT.obj. An input's label would end up here too, so callers pass outputs
  // only.
  return "Error writing to mesh file " + file.path + ": " + reason;
}

// Empty, or the line refusing a file whose name asks for a format that its writer
// cannot write: OUTPUT in the mesh formats (meshWriteFormatOf), --render in PNG only.
std::string formatProblem(const NamedFile& file) {
  if (file.label == "OUTPUT.obj") {
    const std::string problem = meshWriteFormatOf(file.path).problem;
    return problem.empty() ? "" : writeError(file, problem, false);
  }
  if (file.label == "--render") {
    const std::string problem = pictureNameProblem(file.path);
    return problem.empty() ? "" : "Error: --render " + file.path + ": " + problem;
  }
  // The other outputs are not judged by their names here; for them the writability check in
  // runBatch decides.
  return "";
}

// Only 1 takes the singular, so a count of 0 reads "0 vertices". The callers put the surrounding
// spaces and commas into both forms.
const char* plural(int n, const char* one, const char* many) { return n == 1 ? one : many; }

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      // Six characters and the terminating zero fit: a backslash, the u and four digits.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string jsonSeconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

// Writes one solve's report as a JSON object, the residual to three significant digits: 12 steps
// ending at 3.4567e-07 give "steps": 12 and "residual": 3.46e-07.
std::string jsonIteration(const IterationReport& r) {
  char text[96];
  std::snprintf(text, sizeof text, "{\"steps\": %d, \"residual\": %.3g, \"converged\": %s}",
                r.steps, r.residual, r.converged ? "true" : "false");
  return text;
}

// The last component's extension (".obj"), or npos when it has none.
size_t extensionStart(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  // A dot before the last slash belongs to a directory: "a.b/mesh" has no extension. A dot that
  // starts the name does not count either, so for ".obj" the result is npos and the derived names
  // are appended to the whole name instead of replacing it.
  if (dot == std::string::npos || dot <= nameStart) return std::string::npos;
  return dot;
}

// Used for the names written inside the OBJ and MTL files. The mesh, its material and its texture
// share one directory, so bare names keep the three linked when that directory is moved.
std::string baseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Dark coverage of a pixel spanning [x - w/2, x + w/2] periods, with bands of width
// `duty` centred on x = 1/2 mod 1: the box filter the stripe shader applies.
double bandCoverage(double x, double w, double duty) {
  // The integral from 0 to u of a pulse that is 1 over the first `duty` of each period: every
  // whole period adds `duty`, and the started one adds its fraction up to `duty`. floor, unlike
  // truncation, keeps this right for negative u.
  auto pulseIntegral = [duty](double u) {
    return std::floor(u) * duty + std::min(u - std::floor(u), duty);
  };
  // The shift puts the start of a band on a whole number, where the pulse starts. With duty 0.5
  // and w 0.1, x = 0.5 gives u = 0.25 and (0.3 - 0.2) / 0.1 = 1, fully dark; the band's edge x =
  // 0.25 gives u = 0 and (0.05 - 0) / 0.1 = 0.5. w must not be 0.
  const double u = x - 0.5 + 0.5 * duty;
  return (pulseIntegral(u + 0.5 * w) - pulseIntegral(u - 0.5 * w)) / w;
}

// The OBJ of --material: the mesh file with its material library and material named
// before the first line.
int writeMaterialMesh(Session& session, const std::string& output) {
  const FileWriteResult result = writeFile(output, [&](std::ostream& out) {
    out << "mtllib " << baseName(materialFile(output)) << "\nusemtl stripes\n";
    // Written after the two material lines, so that the faces that follow take the material. This
    // relies on runBatch having refused --material for an output that is not OBJ.
    session.write(out);
  });
  if (!result.ok) {
    std::cerr << "Error writing to mesh file " << output << ": " << result.reason << std::endl;
    return 1;
  }
  return 0;
}

// Writes the library that links the mesh to the texture. The diffuse colour is white because
// readers multiply it with the map, so the texture shows in its own colours; ambient and specular
// are black and add nothing.
int writeMaterial(const std::string& output) {
  const std::string path = materialFile(output);
  const FileWriteResult result = writeFile(path, [&](std::ostream& out) {
    out << "# The stripe pattern of " << baseName(output)
        << ": its texture coordinates are the stripe coordinates\n"
        << "newmtl stripes\nKa 0 0 0\nKd 1 1 1\nKs 0 0 0\nd 1\nillum 1\nmap_Kd "
        << baseName(textureFile(output)) << "\n";
  });
  if (!result.ok) {
    std::cerr << "Error writing to material file " << path << ": " << result.reason << std::endl;
    return 1;
  }
  return 0;
}

} // namespace

// Tells whether one of the outputs is the very file or device that standard output leads to, by
// comparing device and inode numbers instead of names. That catches a path such as /dev/stdout as
// well as a shell redirection into the same file. An output that does not exist yet cannot match,
// and a closed standard output gives false.
bool writesToStandardOutput(const BatchOptions& options) {
  struct stat out;
  if (fstat(STDOUT_FILENO, &out) != 0) return false;
  for (const NamedFile& file : filesOf(options)) {
    struct stat st;
    if (file.output && stat(file.path.c_str(), &st) == 0 && st.st_dev == out.st_dev &&
        st.st_ino == out.st_ino)
      return true;
  }
  return false;
}

std::string batchVersion() { return std::string("lineweave-batch ") + LINEWEAVE_VERSION; }

// Replaces the extension: "out/mesh.obj" gives "out/mesh.mtl". Without an extension extensionStart
// returns npos, substr keeps the whole path, and "out/mesh" gives the same result.
std::string materialFile(const std::string& output) {
  return output.substr(0, extensionStart(output)) + ".mtl";
}

// Derived as in materialFile, so "out/mesh.obj" gives "out/mesh_stripes.png". filesOf, the
// material's text and the PNG writer all call this, which keeps the three in agreement.
std::string textureFile(const std::string& output) {
  return output.substr(0, extensionStart(output)) + "_stripes.png";
}

// Draws one period of the pattern as a square tile that repeats without a seam. Each pixel gets
// the share of it that a dark band covers, computed from bandCoverage over the pixel's width, so
// edges are smooth at any size. One coordinate gives bands half a period wide along u; two give a
// grid of thinner lines along u and v.
Image stripeTexture(unsigned coordinates, int size) {
  // The viewer's colours: its surface and the ink of its stripes (stripe.glsl).
  const double base[3] = {1., 0.4, 0.}; // red, green, blue
  const double ink[3] = {base[0] * 0.16, base[1] * 0.10, base[2] * 0.10};
  const bool grid = coordinates == 2;
  const double duty = grid ? 0.14 : 0.5;
  const double w = 1. / size;
  Image image(size, size);
  for (int y = 0; y < size; y++) {
    const double v = (y + 0.5) * w; // storage runs from the bottom row: v grows upwards
    const double cv = grid ? bandCoverage(v - 0.5, w, duty) : 0.;
    for (int x = 0; x < size; x++) {
      // Subtracting 0.5 centres the band on the tile's border, half of it at either side. With
      // size 4 and duty 0.5 the pixel centres 0.125, 0.375, 0.625 and 0.875 get the coverages 1,
      // 0, 0 and 1.
      const double cu = bandCoverage((x + 0.5) * w - 0.5, w, duty);
      // The two coverages combine as overlapping layers: a pixel covered fully by either is fully
      // dark, and two halves give 1 - 0.5 * 0.5 = 0.75. Without a grid cv is 0 and the result is
      // cu.
      const double dark = 1. - (1. - cu) * (1. - cv);
      float* p = &image.pixels[3 * (static_cast<size_t>(y) * size + x)];
      for (int c = 0; c < 3; c++) // stored blue, green, red, as a screenshot is
        p[2 - c] = static_cast<float>(base[c] + (ink[c] - base[c]) * dark);
    }
  }
  return image;
}

// Builds the model's rotation from the two angles in degrees. A unit quaternion holds the cosine
// and sine of half the angle: azimuth 90 becomes a turn of -90 degrees about y, with scalar part
// 0.707 and y part -0.707. Two zero angles give the identity.
Quaternion orbitRotation(double azimuth, double elevation) {
  // Turning the model the other way round moves the eye.
  const double a = -azimuth * M_PI / 180., e = -elevation * M_PI / 180.;
  const Quaternion turn(std::cos(a / 2.), Vector(0., std::sin(a / 2.), 0.));
  const Quaternion tilt(std::cos(e / 2.), Vector(std::sin(e / 2.), 0., 0.));
  // The right factor acts first: the model turns about its own upright axis and is then tilted
  // about the horizontal x axis. Swapping the factors would make the tilt axis turn along with the
  // azimuth.
  return tilt * turn;
}

// Settles the view in layers: a fresh viewer's state, then the state file, then the options on
// top. Returns 1 after printing a message when the file cannot be read.
int batchView(const BatchOptions& options, ViewerState& view) {
  view = ViewerState();
  if (!options.view.empty() && readViewerState(options.view, view) != 0) {
    std::cerr << "Error reading view state file " << options.view << std::endl;
    return 1;
  }
  // Clamping comes before the options are applied, because it is meant for what the file holds;
  // the options were checked when they were parsed.
  clampViewerState(view);
  // The parser refuses these angles and --zoom together with --view, so nothing read from a file
  // is overwritten here. The size below is the one setting that may be combined with a file.
  if (options.turnGiven) view.rotation = orbitRotation(options.azimuth, options.elevation);
  if (options.zoomGiven) view.zoom = options.zoom;
  // A width of 0 stands for no --size, since the parser accepts sizes from 1 up and sets both
  // numbers together.
  if (options.width > 0) {
    view.width = options.width;
    view.height = options.height;
  }
  return 0;
}

// Chooses the translation and the zoom that make the mesh fill the view, for the rotation and size
// already set in it; those must be final before the call. The vertices are turned as the camera
// would show them, their box is centred, and the eye is moved back until the most demanding vertex
// fits. An empty mesh or view is left alone.
void fitView(const Mesh& mesh, ViewerState& view) {
  if (mesh.vertices.empty() || view.width < 1 || view.height < 1) return;
  Camera camera;
  frameMesh(camera, mesh);
  double m[16];
  Camera::rotationMatrix(view.rotation, m);
  std::vector<Vector> turned;
  turned.reserve(mesh.vertices.size());
  double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
  for (const Vertex& v : mesh.vertices) {
    // The same scale and centre that frameMesh gives the camera, so distances here are in the
    // units of the translation and the eye distance.
    const Vector p = camera.frameScale * (v.position - camera.frameCentre);
    // The matrix is stored by columns, as OpenGL expects it, so a row of the product takes the
    // elements 0, 4 and 8.
    const Vector q(m[0] * p.x + m[4] * p.y + m[8] * p.z, m[1] * p.x + m[5] * p.y + m[9] * p.z,
                   m[2] * p.x + m[6] * p.y + m[10] * p.z);
    turned.push_back(q);
    lo[0] = std::min(lo[0], q.x), hi[0] = std::max(hi[0], q.x);
    lo[1] = std::min(lo[1], q.y), hi[1] = std::max(hi[1], q.y);
  }
  // When no vertex gave a usable coordinate the bounds are still at their starting infinities,
  // whose sum is not finite, and the view stays as it was.
  if (!std::isfinite(lo[0] + hi[0] + lo[1] + hi[1])) return;
  // The translation rounds to float in the projection: centre on what it will be.
  view.translationX = double(float(-(lo[0] + hi[0]) / 2.));
  view.translationY = double(float(-(lo[1] + hi[1]) / 2.));
  // The cotangent of half the vertical field of view; dividing by 360 halves the angle and
  // converts it to radians in one step. A field of 90 degrees would give 1.
  const double focal = 1. / std::tan(ViewProjection::fieldOfViewY * M_PI / 360.);
  const double aspect = double(view.width) / double(view.height);
  const double margin = 0.1; // 5 % of the height on each side, in units of half the height
  // The largest screen coordinates allowed, where 1 is the edge of the view. Dividing by the
  // aspect keeps the side margins as wide in pixels as those above and below: an aspect of 2 gives
  // 0.95 across and 0.9 upwards.
  const double reachY = 1. - margin, reachX = 1. - margin / aspect;
  double distance = 0.;
  for (const Vector& q : turned) {
    const double x = q.x + view.translationX, y = q.y + view.translationY;
    // The depth of a vertex is taken as distance + q.z, so its height on the screen is focal * |y|
    // / (distance + q.z). Solving for the distance that brings this to reachY gives the
    // expression. With focal 2, |y| 0.9, reachY 0.9 and q.z 0.5 the distance is 1.5, and 2 * 0.9 /
    // 2 is 0.9 again. Each vertex needs the test, because a near one can ask for more room than
    // the outermost.
    distance = std::max(distance, focal * std::fabs(y) / reachY - q.z);
    distance = std::max(distance, focal / aspect * std::fabs(x) / reachX - q.z);
    // Keeps each vertex at least two near-plane distances in front of the eye, so that the near
    // plane does not cut into a model that is narrow but deep.
    distance = std::max(distance, 2. * ViewProjection::nearPlane - q.z);
  }
  // The limits on the zoom win over the fit, so an extreme result is cut back to the nearest zoom
  // the viewer allows.
  view.zoom = std::clamp(distance / ViewProjection::eyeDistancePerZoom, minZoom, maxZoom);
}

// Nothing ties this text to the parser. A new option needs an entry here, one in batchHelp, and
// one in either flagOf or takesValue with setOptionValue.
const char* batchUsage() {
  return "usage: lineweave-batch INPUT OUTPUT.obj [--field smoothest|curvature] "
         "[--frequency F | --stripes N] [--coordinates 1|2] [--curves FILE [--band-edges]] "
         "[--svg FILE [--line-width W] [--paper A4|A3|letter|WxH [--margin MM]]] [--render "
         "FILE.png [--no-markers]] [--size WxH] [--view VIEWSTATE | --azimuth A --elevation E "
         "--zoom Z] [--fit] [--material] [--converge[=TOL]] [--refine [--refine-budget N]] "
         "[--ordering library|vertex] [--solver cholmod|mumps] [--align FILE] [--align-features "
         "ANGLE] [--align-weight W] "
         "[--frequency-map FILE | --density curvature[=RATIO]] [--timings | --json] [-q]";
}

// The default frequency and the zoom limits are read from the code when the text is built. The
// other defaults and limits are typed into it and have to be changed by hand along with the values
// they describe.
std::string batchHelp() {
  std::ostringstream out;
  out << batchUsage() << "\n"
      << "  INPUT                 mesh to read: .obj, .ply (ASCII or binary), .off or .stl\n"
      << "                        (by extension, any case; anything else is read as OBJ)\n"
      << "  OUTPUT.obj            mesh file to write, checked before anything is computed:\n"
      << "                        .obj, .ply (with the stripes), .off or .stl (surface only)\n"
      << "  --field KIND          smoothest (default) or curvature\n"
      << "  --frequency F         stripe frequency in radians per unit length (default "
      << StripeSettings().frequency << ")\n"
      << "  --stripes N           N stripe periods across the bounding-box diagonal d:\n"
      << "                        frequency 2*pi*N/d (instead of --frequency)\n"
      << "  --coordinates 1|2     stripe coordinates to compute (default 1)\n"
      << "  --curves FILE         also write the stripes' centre lines as polylines:\n"
      << "                        PLY when FILE ends in .ply, else OBJ\n"
      << "  --band-edges          the curves include both edges of every dark band\n"
      << "  --svg FILE            line drawing of the view: visible curves and silhouette\n"
      << "  --line-width W        stroke width of the drawing in pixels (default 1)\n"
      << "  --paper SIZE          the drawing on a page: A4, A3, letter or WIDTHxHEIGHT in mm\n"
      << "                        (default none: the view's size in pixels)\n"
      << "  --margin MM           free margin on every side of the page (default 10)\n"
      << "  --render FILE.png     picture of the view as the viewer draws it, off-screen (PNG)\n"
      << "  --no-markers          the picture without the singularity markers\n"
      << "  --size WxH            size of the drawing and the picture in pixels\n"
      << "                        (default the view's window size)\n"
      << "  --view VIEWSTATE      the view of --svg and --render: a viewer state file\n"
      << "                        (.viewer_state.txt; default a fresh viewer's, 512x512)\n"
      << "  --azimuth A           instead of a file: the eye moved A degrees round the model\n"
      << "                        to its right (default 0, the fresh viewer's front view)\n"
      << "  --elevation E         and then E degrees up, looking down on it (default 0)\n"
      << "  --zoom Z              the eye 2.5 Z from the model, Z from " << minZoom << " to "
      << maxZoom << "\n"
      << "                        (default 1; 0.5 shows it twice as big)\n"
      << "  --fit                 zoom and move the view so that the model fills it\n"
      << "  --material            also write OUTPUT.mtl and OUTPUT_stripes.png, a stripe\n"
      << "                        texture, so that the OBJ opens striped in other programs\n"
      << "  --converge[=TOL]      iterate the field's and the stripes' eigenvectors until\n"
      << "                        their relative residual is at most TOL (default 1e-06)\n"
      << "                        instead of 20 steps; reported in the summary line\n"
      << "                        (the tolerance after '=', not after a space)\n"
      << "  --refine              split the faces where the mesh is too coarse for the\n"
      << "                        stripes (new vertices on the old faces), then compute\n"
      << "                        and write the refined mesh (default off)\n"
      << "  --refine-budget N     refine to at most N faces (default 4x the input's)\n"
      << "  --ordering KIND       the stripe solve's fill-reducing ordering: library\n"
      << "                        (default; the files' bits) or vertex (the vertex graph\n"
      << "                        ordered once: a faster analysis, a larger factor,\n"
      << "                        other last bits)\n"
      << "  --solver KIND         the eigen-solves' sparse solver: cholmod (default), or\n"
      << "                        mumps across the processes of an MPI run (mpirun -np N\n"
      << "                        lineweave-batch ... --solver mumps; rank 0 reads and\n"
      << "                        writes, the summary adds every rank's peak memory);\n"
      << "                        only in a build with MUMPS\n"
      << "  --align FILE          align the smoothest field (and the stripes) to the polylines\n"
      << "                        of an OBJ file ('l' lines, as --curves writes them), snapped\n"
      << "                        to the surface: each stroke pulls the faces it crosses\n"
      << "  --align-features A    align to the edges whose dihedral angle exceeds A degrees\n"
      << "  --align-weight W      how strongly the alignment pulls (default 1; 0: not at all,\n"
      << "                        large: the directions are kept exactly)\n"
      << "  --frequency-map FILE  one stripe frequency per vertex instead of --frequency:\n"
      << "                        one number per line, in the order of INPUT's vertices,\n"
      << "                        or a PLY file's vertex property: FILE.ply takes\n"
      << "                        'frequency', FILE.ply:NAME the property NAME\n"
      << "                        (each edge takes the mean of its two ends)\n"
      << "  --density curvature[=RATIO]\n"
      << "                        denser stripes where the surface bends more: from the\n"
      << "                        frequency where it is flattest to RATIO times it where it\n"
      << "                        bends most (default RATIO 2)\n"
      << "  --timings             print the time of every stage (default off)\n"
      << "  --json                print the summary as one JSON object instead\n"
      << "  -q, --quiet           no progress lines on standard error (default: progress)\n"
      << "  --version             print the version\n"
      << "  --help, -h            print this help\n";
  return out.str();
}

// Parses in three stages: help and version, the options one by one, then the rules between them.
// Returns an empty string on success or the first problem found. `options` is reset at the start,
// so nothing from an earlier call remains, and after an error it is partly filled and should not
// be used.
std::string parseBatchArguments(const std::vector<std::string>& args, BatchOptions& options) {
  options = BatchOptions();
  // A separate pass, so that help is given even when an earlier argument is wrong, and takes
  // precedence over --version in either order. Both passes return success with input and output
  // still empty: the caller must look at the two flags before running anything.
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      options.help = true;
      return "";
    }
  }
  for (const std::string& a : args) {
    if (a == "--version") {
      options.version = true;
      return "";
    }
  }
  std::string firstTurn; // the first of --azimuth, --elevation and --zoom
  std::vector<std::string> positional;
  for (size_t k = 0; k < args.size(); k++) {
    const std::string& arg = args[k];
    // A lone "-" and an empty argument count as file names. After "--" everything is a file name,
    // which makes it possible to pass one that starts with a dash.
    if (arg.size() < 2 || arg[0] != '-' || arg == "--") {
      if (arg == "--") {
        positional.insert(positional.end(), args.begin() + k + 1, args.end());
        break;
      }
      positional.push_back(arg);
      continue;
    }
    std::string name, value;
    bool inlineValue = splitOption(arg, name, value);
    if (name == "--converge") {
      // The default goes in first, so that a bare --converge already turns the iteration on; with
      // '=' parseTolerance is given the same field to fill.
      options.converge = InverseIteration::kDefaultTolerance;
      if (inlineValue && !InverseIteration::parseTolerance(value, options.converge))
        return "--converge=TOL needs a tolerance between 0 and 1, not '" + value + "'";
      // The tolerance is optional, so a number after a space would be taken for INPUT.
      double number = 0.;
      // Looks at the next argument without consuming it. "--converge 1e-8 in.obj out.obj" is
      // refused with the right spelling, while "--converge in.obj out.obj" goes on with in.obj as
      // INPUT.
      if (!inlineValue && k + 1 < args.size() && parseDouble(args[k + 1], number))
        return "--converge takes its tolerance after '=': write --converge=" + args[k + 1];
      continue;
    }
    // Flags refuse an inline value, so "--fit=no" is an error instead of switching the option on.
    if (name == "--no-markers" || flagOf(name, options)) {
      if (inlineValue) return name + " takes no value";
      if (name == "--no-markers")
        options.markers = false;
      else
        *flagOf(name, options) = true;
      continue;
    }
    // Keeps the first name for the messages below; that it is non-empty also serves as the test
    // for whether any of the three was given.
    if ((name == "--azimuth" || name == "--elevation" || name == "--zoom") && firstTurn.empty())
      firstTurn = name;
    // Tested before a value is fetched, so an unknown option does not swallow the argument after
    // it.
    if (!takesValue(name)) return "unknown option '" + name + "'";
    if (!inlineValue) {
      if (k + 1 >= args.size()) return name + " needs a value";
      // Takes the next argument whatever it looks like and steps past it, which lets "--elevation
      // -20" pass a negative number although it starts with a dash.
      value = args[++k];
    }
    std::string error = setOptionValue(name, value, options);
    if (!error.empty()) return error;
  }
  // The rules between options run after the loop, so the order on the command line does not
  // matter. Options that would have no effect are refused with the one they need; when several
  // rules are broken, the first in this order is reported.
  if (options.bandEdges && options.curves.empty()) return "--band-edges needs --curves FILE";
  // A budget of 0 stands for not given, since the parser accepts counts from 1 up.
  if (options.refineBudget > 0 && !options.refine) return "--refine-budget needs --refine";
  const bool aligning = !options.align.empty() || options.alignFeatures;
  if (options.alignWeightGiven && !aligning)
    return "--align-weight needs --align FILE or --align-features ANGLE";
  if (aligning && options.field == BatchOptions::Field::Curvature)
    return std::string(options.align.empty() ? "--align-features" : "--align") +
           " aligns the smoothest field, not --field curvature";
  if (aligning && options.refine)
    return std::string(options.align.empty() ? "--align-features" : "--align") +
           " and --refine cannot be used together";
  if (options.svg.empty() && options.lineWidth != 1.) return "--line-width needs --svg FILE";
  if (options.svg.empty() && options.page.onPaper()) return "--paper needs --svg FILE";
  if (!options.page.onPaper() && options.marginGiven) return "--margin needs --paper SIZE";
  // The margin is taken from both sides. On a 200x100 page a margin of 50 uses up the whole
  // height, 2 * 50 >= 100, and is refused. The default margin is tested as well, so a very small
  // page can fail without --margin.
  if (options.page.onPaper() && (2. * options.page.margin >= options.page.width ||
                                 2. * options.page.margin >= options.page.height))
    return "--margin leaves no room on the page";
  // The view's options make sense when at least one of the two outputs that show a view is asked
  // for.
  const bool drawn = !options.svg.empty() || !options.render.empty();
  if (!drawn && options.width > 0) return "--size needs --svg FILE or --render FILE.png";
  if (options.render.empty() && !options.markers) return "--no-markers needs --render FILE.png";
  if (!drawn && !options.view.empty()) return "--view needs --svg FILE or --render FILE.png";
  if (!drawn && (!firstTurn.empty() || options.fit))
    return (firstTurn.empty() ? "--fit" : firstTurn) + " needs --svg FILE or --render FILE.png";
  if (!options.view.empty() && !firstTurn.empty())
    return "--view and " + firstTurn + " cannot be used together";
  if (options.zoomGiven && options.fit) return "--zoom and --fit cannot be used together";
  if (options.json && options.timings) return "--json and --timings cannot be used together";
  if (options.frequencyGiven && options.stripesGiven)
    return "--frequency and --stripes cannot be used together";
  if (!options.frequencyMap.empty()) {
    if (options.frequencyGiven || options.stripesGiven)
      return std::string("--frequency-map and ") +
             (options.frequencyGiven ? "--frequency" : "--stripes") + " cannot be used together";
    if (options.densityCurvature) return "--frequency-map and --density cannot be used together";
  }
  if ((!options.frequencyMap.empty() || options.densityCurvature) && options.refine)
    return std::string(options.densityCurvature ? "--density" : "--frequency-map") +
           " and --refine cannot be used together";
  // File names come last, so a conflict between options is reported before a missing file.
  if (positional.empty()) return "missing INPUT and OUTPUT.obj";
  if (positional.size() == 1) return "missing OUTPUT.obj";
  if (positional.size() > 2) return "unexpected argument '" + positional[2] + "'";
  options.input = positional[0];
  options.output = positional[1];
  return "";
}

// Does the whole run and returns 0, or 1 after printing the reason on standard error. The order is
// fixed by what each step needs: cheap checks of the options and paths, then the mesh, the
// settings that depend on it, the computation, the figures of the summary, and the files. The
// summary is filled as far as the run got. `writePicture` may be empty as long as --render is not
// used.
int runBatch(const BatchOptions& options, Session& session, BatchSummary& summary,
             const PictureWriter& writePicture) {
  const Mesh& mesh = session.mesh;
  auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  summary = BatchSummary();
  summary.file = options.input;
  ViewerState view;
  if (batchView(options, view) != 0) return 1;
  // The names of the material and the texture are derived from OUTPUT.obj; for /dev/null they
  // would become /dev/null.mtl and /dev/null_stripes.png, ordinary files in the device directory.
  if (options.material && !replaceable(options.output)) {
    std::cerr << "Error: --material needs OUTPUT.obj to be a file, not " << options.output
              << std::endl;
    return 1;
  }
  // A material library belongs to an OBJ file; the other formats have no place for it.
  if (options.material && meshWriteFormatOf(options.output).format != MeshFormat::Obj) {
    std::cerr << "Error: --material needs OUTPUT.obj to be an OBJ file, not " << options.output
              << std::endl;
    return 1;
  }
  if (!options.render.empty() && !writePicture) {
    std::cerr << "Error: --render needs OpenGL, which this build of lineweave-batch lacks"
              << std::endl;
    return 1;
  }

  // A wrong or colliding output path fails now rather than after the computation.
  const std::vector<NamedFile> files = filesOf(options);
  const std::string collision = sharedFile(files);
  if (!collision.empty()) {
    std::cerr << collision << std::endl;
    summary.seconds = elapsed();
    return 1;
  }
  for (const NamedFile& file : files) {
    // Inputs are left to the code that reads them, which reports its own problems.
    if (!file.output) continue;
    const std::string refused = formatProblem(file);
    if (!refused.empty()) {
      std::cerr << refused << std::endl;
      summary.seconds = elapsed();
      return 1;
    }
    const std::string unwritable = checkWritable(file.path);
    if (!unwritable.empty()) {
      std::cerr << writeError(file, unwritable, false) << std::endl;
      summary.seconds = elapsed();
      return 1;
    }
  }

  // The stroke file is read before the mesh, so that a bad one fails early. The strokes are handed
  // to the session after open, since they are snapped to the surface it loads.
  std::vector<Stroke> strokes;
  if (!options.align.empty()) {
    const std::string problem = readStrokes(options.align, strokes);
    if (!problem.empty()) {
      std::cerr << "Error: --align " << problem << std::endl;
      summary.seconds = elapsed();
      return 1;
    }
  }

  if (session.open(options.input) != 0) {
    summary.seconds = elapsed();
    return 1;
  }
  summary.vertices = static_cast<int>(mesh.vertices.size());
  summary.faces = countRealFaces(mesh);
  // Tested on real faces, so a file holding nothing but vertices is refused here, before the
  // solves.
  if (summary.faces == 0) {
    std::cerr << "Error: " << options.input << " holds no faces" << std::endl;
    summary.seconds = elapsed();
    return 1;
  }

  // A number of stripes becomes a frequency through the mesh's bounding box, so this has to follow
  // open. By 2*pi*N/d, 10 stripes across a diagonal of 2 give about 31.4. A mesh without extent
  // has no such frequency, which comes back as NaN.
  const double frequency =
      options.stripesGiven ? session.frequencyForStripes(options.stripes) : options.frequency;
  if (options.stripesGiven && std::isnan(frequency)) {
    std::cerr << "Error: --stripes needs a mesh with extent; " << options.input
              << " has a bounding-box diagonal of " << session.boundingBoxDiagonal() << std::endl;
    summary.seconds = elapsed();
    return 1;
  }
  // Without either option the session keeps its own default and setFrequency is not called. A
  // finite positive number can still be refused for this mesh, and frequencyProblem then supplies
  // the reason.
  if ((options.frequencyGiven || options.stripesGiven) && !session.setFrequency(frequency)) {
    std::cerr << "Error: " << (options.stripesGiven ? "--stripes" : "--frequency") << ": "
              << session.frequencyProblem(frequency) << std::endl;
    summary.seconds = elapsed();
    return 1;
  }
  if (!options.frequencyMap.empty() || options.densityCurvature) {
    std::vector<double> frequencies;
    std::string problem;
    // The density scales the session's frequency, so it has to come after setFrequency; that is
    // how --density combines with --frequency or --stripes. A map read from a file must match the
    // number of vertices instead, and both kinds go through the check in setFrequencyMap.
    if (options.densityCurvature)
      frequencies = curvatureDensity(mesh, session.frequency(), options.densityRatio);
    else
      problem = readFrequencyMap(options.frequencyMap, mesh.vertices.size(), frequencies);
    if (problem.empty()) {
      problem = session.setFrequencyMap(std::move(frequencies));
      if (!problem.empty())
        problem = (options.densityCurvature ? "" : options.frequencyMap + ": ") + problem;
    }
    if (!problem.empty()) {
      std::cerr << "Error: " << (options.densityCurvature ? "--density " : "--frequency-map ")
                << problem << std::endl;
      summary.seconds = elapsed();
      return 1;
    }
  }
  // The settings go in before the first computation below, which works with them;
  // releaseUnsharedAnalysis also depends on the number of coordinates set here.
  session.setCoordinates(options.coordinates);
  session.setConvergence(options.converge);
  session.setRefinement(options.refine, options.refineBudget);
  session.setVertexOrdering(options.vertexOrdering);
  // The viewer's space or `c`, then its `w`: the written file is byte for byte what
  // the viewer writes after the same keys. The field's matrices are freed before the
  // stripes are solved (no other field follows), which lowers the peak memory; with
  // --refine the session refines and computes both on each refined mesh itself.
  const bool smoothest = options.field == BatchOptions::Field::Smoothest;
  // Alignment needs no case for the curvature field or for --refine, because the parser refuses
  // both combinations.
  if (!options.align.empty() || options.alignFeatures) {
    // The window's alignment: a stroke file it saved gives the field it showed.
    if (!strokes.empty()) {
      const std::string problem = session.addStrokes(strokes, options.align);
      if (!problem.empty()) {
        std::cerr << "Error: --align " << problem << std::endl;
        summary.seconds = elapsed();
        return 1;
      }
    }
    // The constraints are gathered from the session in the call below, so the strokes and the
    // feature angle must both be in place before it.
    if (options.alignFeatures) session.setFeatureAlignment(options.featureAngle);
    session.setAlignmentWeight(options.alignWeight);
    session.computeAlignedField(session.alignmentConstraints(), session.alignmentWeight());
    session.releaseFieldOperators();
    releaseUnsharedAnalysis(session);
    session.updateStripes();
  } else if (options.refine) {
    // These calls compute the stripes as well as the field, which is why this branch has no
    // updateStripes.
    smoothest ? session.processSmoothest() : session.processCurvature();
  } else {
    smoothest ? session.computeSmoothestField() : session.computeCurvatureField();
    session.releaseFieldOperators();
    releaseUnsharedAnalysis(session);
    session.updateStripes();
  }

  std::vector<int> componentOf;
  summary.components = mesh.connectedComponents(componentOf);
  // The figures describe the mesh and field as they are after the computation, so with --refine
  // they belong to the refined mesh.
  summary.singularFaces = countSingularFaces(session);
  summary.iterations = session.iterationSummary();
  const StripeResolution resolution = session.resolution();
  summary.resolution = describeResolution(resolution);
  summary.coarseWarning = coarseMeshWarning(resolution, "--refine");
  if (options.refine) {
    summary.refinement = session.refinementSummary();
    // `mesh` refers to the session's own mesh, which refinement has changed, so the counts taken
    // after loading are out of date and are replaced.
    summary.vertices = static_cast<int>(mesh.vertices.size());
    summary.faces = countRealFaces(mesh);
  }
  summary.converging = !summary.iterations.empty();
  summary.field = session.lineField().iteration;
  summary.stripes = session.stripes().iteration;
  // Placed after the computation because --refine adds vertices, and the fit should use the mesh
  // that is drawn.
  if (options.fit) fitView(mesh, view);

  // Tested before the first writer runs, so a failed solve leaves earlier outputs as they were.
  // The summary above is already filled by then.
  if (session.solveFailed()) {
    std::cerr << "Error: the solve failed, so no stripes were computed; " << options.output
              << " was not written" << std::endl;
    summary.seconds = elapsed();
    return 1;
  }

  // Every file is written in full before any of them replaces an old one.
  FileTransaction transaction;
  int result = 0;
  StripeCurveOptions curveOptions;
  curveOptions.bandEdges = options.bandEdges;
  // Each writer runs only if those before it succeeded, so the first failure decides the result
  // and its message is the last one printed.
  if (!options.curves.empty()) result = session.writeCurves(options.curves, curveOptions);
  if (result == 0 && !options.svg.empty())
    result = session.writeDrawing(options.svg, view, curveOptions, options.lineWidth, options.page);
  if (result == 0 && !options.render.empty())
    result = writePicture(session, view, view.width, view.height, options.render);
  if (result == 0 && options.material) {
    // Written in the order of dependence: the mesh names the material and the material names the
    // texture, so the mesh comes last.
    result = stripeTexture(session.coordinates()).writePng(textureFile(options.output).c_str());
    if (result == 0) result = writeMaterial(options.output);
    if (result == 0) result = writeMaterialMesh(session, options.output);
  } else if (result == 0) {
    result = session.write(options.output);
  }
  if (result == 0) {
    const FileTransaction::CommitResult committed = transaction.commit();
    if (!committed.ok) {
      // The commit reports just a path; looking it up among the outputs recovers the label, and
      // with it the wording for that kind of file.
      for (const NamedFile& file : files)
        if (file.output && file.path == committed.path) {
          std::cerr << writeError(file, committed.reason, true) << std::endl;
          break;
        }
      result = 1;
    }
  }
  // Taken after the commit, so the total includes the writing of the files.
  summary.seconds = elapsed();
  return result;
}

// Builds the one-line summary, such as "a.obj: 3 vertices, 1 face, 1 component, 0 singular faces,
// 0.012 s". The iteration report and the memory of the ranks are appended only when present. The
// peak named first is the largest of the ranks, not their sum: 100.4 and 200.6 give "2 ranks, peak
// memory 201 MiB (rank 0 100, rank 1 201)".
std::string formatSummary(const BatchSummary& s) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", s.seconds);
  std::ostringstream out;
  if (!s.file.empty()) out << s.file << ": ";
  out << s.vertices << plural(s.vertices, " vertex, ", " vertices, ") << s.faces
      << plural(s.faces, " face, ", " faces, ") << s.components
      << plural(s.components, " component, ", " components, ") << s.singularFaces
      << plural(s.singularFaces, " singular face, ", " singular faces, ") << seconds << " s";
  if (!s.iterations.empty()) out << ", " << s.iterations;
  if (!s.rankPeakMiB.empty()) {
    char mib[32];
    std::snprintf(mib, sizeof mib, "%.0f",
                  *std::max_element(s.rankPeakMiB.begin(), s.rankPeakMiB.end()));
    out << ", " << s.rankPeakMiB.size() << plural(int(s.rankPeakMiB.size()), " rank", " ranks")
        << ", peak memory " << mib << " MiB (";
    for (size_t k = 0; k < s.rankPeakMiB.size(); k++) {
      std::snprintf(mib, sizeof mib, "%.0f", s.rankPeakMiB[k]);
      out << (k ? ", rank " : "rank ") << k << " " << mib;
    }
    out << ")";
  }
  return out.str();
}

// Writes the same figures as one JSON object on a single line. The keys up to "stages" are present
// in every run; the later ones appear only when there is something to report, so a reader has to
// treat them as optional.
std::string formatJsonSummary(const BatchSummary& s) {
  std::ostringstream out;
  out << "{\"file\": " << jsonString(s.file) << ", \"vertices\": " << s.vertices
      << ", \"faces\": " << s.faces << ", \"components\": " << s.components
      << ", \"singular_faces\": " << s.singularFaces << ", \"seconds\": " << jsonSeconds(s.seconds)
      << ", \"stages\": {";
  double sum = 0.;
  for (int k = 0; k < stageCount; k++) {
    const Stage stage = static_cast<Stage>(k);
    sum += StageTimes::seconds(stage);
    // Each stage can end with a comma because the "other" entry follows the loop in every case.
    out << jsonString(stageName(stage)) << ": " << jsonSeconds(StageTimes::seconds(stage)) << ", ";
  }
  // The part of the run that no stage timed: a total of 2.0 s with 1.5 s in the stages gives
  // 0.500.
  out << "\"other\": " << jsonSeconds(s.seconds - sum) << "}";
  if (!s.resolution.empty()) out << ", \"resolution\": " << jsonString(s.resolution);
  if (!s.refinement.empty()) out << ", \"refinement\": " << jsonString(s.refinement);
  if (s.converging) {
    out << ", \"iterations\": {";
    // A solve that took no steps is left out, and the comma before "stripes" depends on whether
    // "field" was written. The object can therefore be empty.
    if (s.field.steps > 0) out << "\"field\": " << jsonIteration(s.field);
    if (s.stripes.steps > 0)
      out << (s.field.steps > 0 ? ", " : "") << "\"stripes\": " << jsonIteration(s.stripes);
    out << "}";
  }
  if (!s.rankPeakMiB.empty()) {
    char mib[32];
    out << ", \"ranks\": {\"count\": " << s.rankPeakMiB.size() << ", \"peak_mib\": [";
    for (size_t k = 0; k < s.rankPeakMiB.size(); k++) {
      std::snprintf(mib, sizeof mib, "%.1f", s.rankPeakMiB[k]);
      out << (k ? ", " : "") << mib;
    }
    std::snprintf(mib, sizeof mib, "%.1f",
                  *std::max_element(s.rankPeakMiB.begin(), s.rankPeakMiB.end()));
    out << "], \"largest_mib\": " << mib << "}";
  }
  out << "}";
  return out.str();
}

// Prints one row per stage, then the time outside the stages and the total. All rows share the
// column widths of the header, so a width changed in one format string must change in the others.
// The last two rows have no call count. Stages are reached by casting 0 to stageCount - 1, so
// their numbering must have no gaps.
void printStageTable(std::ostream& out, double totalSeconds) {
  char line[128];
  std::snprintf(line, sizeof line, "%-36s %10s %6s", "stage", "seconds", "calls");
  out << line << '\n';
  double sum = 0.;
  for (int k = 0; k < stageCount; k++) {
    Stage s = static_cast<Stage>(k);
    sum += StageTimes::seconds(s);
    std::snprintf(line, sizeof line, "%-36s %10.3f %6d", stageName(s), StageTimes::seconds(s),
                  StageTimes::calls(s));
    out << line << '\n';
  }
  std::snprintf(line, sizeof line, "%-36s %10.3f", "other", totalSeconds - sum);
  out << line << '\n';
  std::snprintf(line, sizeof line, "%-36s %10.3f", "total", totalSeconds);
  out << line << std::endl;
}

} // namespace Korvo
