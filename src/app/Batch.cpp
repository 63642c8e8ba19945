#include "Batch.h"
#include "FileWrite.h"
#include "Session.h"
#include "StageTimes.h"
#include "ViewerState.h"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <sys/stat.h>

namespace Korvo {

namespace {

bool parseDouble(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size();
}

// Splits "--name=value" into its two halves; a plain "--name" keeps value
// empty and reports that no '=' was present.
bool splitOption(const std::string& arg, std::string& name, std::string& value) {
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
  } else if (name == "--frequency") {
    double f = 0.;
    if (!parseDouble(value, f) || !std::isfinite(f) || f <= 0.)
      return "--frequency must be a positive number, not '" + value + "'";
    options.frequency = f;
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
  } else if (name == "--paper") {
    return parsePaperSize(value, options.page);
  } else if (name == "--margin") {
    double margin = 0.;
    if (!parseDouble(value, margin) || !std::isfinite(margin) || margin < 0.)
      return "--margin must be a number of millimetres, 0 or more, not '" + value + "'";
    options.page.margin = margin;
    options.marginGiven = true;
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

bool takesValue(const std::string& name) {
  return name == "--field" || name == "--frequency" || name == "--stripes" ||
         name == "--coordinates" || name == "--curves" || name == "--svg" || name == "--view" ||
         name == "--line-width" || name == "--render" || name == "--size" || name == "--paper" ||
         name == "--margin" || name == "--ordering";
}

int countRealFaces(const Mesh& mesh) {
  int n = 0;
  for (const Face& f : mesh.faces)
    if (!f.isBoundary()) n++;
  return n;
}

int countSingularFaces(const Mesh& mesh) {
  const std::vector<double> index = mesh.faceFieldIndices(2.);
  return static_cast<int>(
      std::count_if(index.begin(), index.end(), [](double k) { return k != 0.; }));
}

// The view of --svg and --render: from a state file, clamped as the window clamps
// the state it starts with, or a fresh viewer's.
int readView(const std::string& viewFile, ViewerState& view) {
  view = ViewerState();
  if (!viewFile.empty() && readViewerState(viewFile, view) != 0) {
    std::cerr << "Error reading view state file " << viewFile << std::endl;
    return 1;
  }
  clampViewerState(view);
  return 0;
}

// A file the run reads or writes, with the option (or argument) that named it.
struct NamedFile {
  std::string label; // "INPUT", "OUTPUT.obj", "--curves", ...
  std::string path;
  bool output;
};

std::vector<NamedFile> filesOf(const BatchOptions& options) {
  std::vector<NamedFile> files = {{"INPUT", options.input, false}};
  if (!options.view.empty()) files.push_back({"--view", options.view, false});
  files.push_back({"OUTPUT.obj", options.output, true});
  if (!options.curves.empty()) files.push_back({"--curves", options.curves, true});
  if (!options.svg.empty()) files.push_back({"--svg", options.svg, true});
  if (!options.render.empty()) files.push_back({"--render", options.render, true});
  return files;
}

// Devices and fifos can take several outputs (/dev/null for all of them); only a
// regular file, or one still to be made, would be overwritten by another.
bool replaceable(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode);
}

// Empty, or the line refusing the first output that is also a file named before it.
std::string sharedFile(const std::vector<NamedFile>& files) {
  for (size_t k = 0; k < files.size(); k++) {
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
  if (file.label == "--render")
    return opened ? "Error: could not write file " + file.path + ": " + reason
                  : "Error: could not open file " + file.path + " for output: " + reason;
  return "Error writing to mesh file " + file.path + ": " + reason;
}

const char* plural(int n, const char* one, const char* many) { return n == 1 ? one : many; }

} // namespace

const char* batchUsage() {
  return "usage: lineweave-batch INPUT OUTPUT.obj [--field smoothest|curvature] "
         "[--frequency F | --stripes N] [--coordinates 1|2] [--curves FILE [--band-edges]] "
         "[--svg FILE [--line-width W] [--paper A4|A3|letter|WxH [--margin MM]]] [--render "
         "FILE.png [--size WxH] [--no-markers]] [--view VIEWSTATE] "
         "[--converge[=TOL]] [--ordering library|vertex] [--timings]";
}

std::string batchHelp() {
  std::ostringstream out;
  out << batchUsage() << "\n"
      << "  INPUT                 mesh to read: .obj, .ply (ASCII or binary), .off or .stl\n"
      << "                        (by extension, any case; anything else is read as OBJ)\n"
      << "  OUTPUT.obj            OBJ file to write, checked before anything is computed\n"
      << "  --field KIND          smoothest (default) or curvature\n"
      << "  --frequency F         stripe frequency in radians per unit length (default "
      << Mesh().stripeFrequency << ")\n"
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
      << "  --render FILE.png     picture of the view as the viewer draws it, off-screen\n"
      << "  --size WxH            picture size in pixels (default the view's window size)\n"
      << "  --no-markers          the picture without the singularity markers\n"
      << "  --view VIEWSTATE      the view of --svg and --render: a viewer state file\n"
      << "                        (.viewer_state.txt; default a fresh viewer's, 512x512)\n"
      << "  --converge[=TOL]      iterate the field's and the stripes' eigenvectors until\n"
      << "                        their relative residual is at most TOL (default 1e-06)\n"
      << "                        instead of 20 steps; reported in the summary line\n"
      << "  --ordering KIND       the stripe solve's fill-reducing ordering: library\n"
      << "                        (default; the files' bits) or vertex (the vertex graph\n"
      << "                        ordered once: a faster analysis, a larger factor,\n"
      << "                        other last bits)\n"
      << "  --timings             print the time of every stage (default off)\n"
      << "  --help, -h            print this help\n";
  return out.str();
}

std::string parseBatchArguments(const std::vector<std::string>& args, BatchOptions& options) {
  options = BatchOptions();
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      options.help = true;
      return "";
    }
  }
  std::vector<std::string> positional;
  for (size_t k = 0; k < args.size(); k++) {
    const std::string& arg = args[k];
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
      options.converge = InverseIteration::kDefaultTolerance;
      if (inlineValue && !InverseIteration::parseTolerance(value, options.converge))
        return "--converge=TOL needs a tolerance between 0 and 1, not '" + value + "'";
      continue;
    }
    if (name == "--timings" || name == "--band-edges" || name == "--no-markers") {
      if (inlineValue) return name + " takes no value";
      if (name == "--no-markers")
        options.markers = false;
      else
        (name == "--timings" ? options.timings : options.bandEdges) = true;
      continue;
    }
    if (!takesValue(name)) return "unknown option '" + name + "'";
    if (!inlineValue) {
      if (k + 1 >= args.size()) return name + " needs a value";
      value = args[++k];
    }
    std::string error = setOptionValue(name, value, options);
    if (!error.empty()) return error;
  }
  if (options.bandEdges && options.curves.empty()) return "--band-edges needs --curves FILE";
  if (options.svg.empty() && options.lineWidth != 1.) return "--line-width needs --svg FILE";
  if (options.svg.empty() && options.page.onPaper()) return "--paper needs --svg FILE";
  if (!options.page.onPaper() && options.marginGiven) return "--margin needs --paper SIZE";
  if (options.page.onPaper() && (2. * options.page.margin >= options.page.width ||
                                 2. * options.page.margin >= options.page.height))
    return "--margin leaves no room on the page";
  if (options.render.empty() && options.width > 0) return "--size needs --render FILE.png";
  if (options.render.empty() && !options.markers) return "--no-markers needs --render FILE.png";
  if (options.svg.empty() && options.render.empty() && !options.view.empty())
    return "--view needs --svg FILE or --render FILE.png";
  if (options.frequencyGiven && options.stripesGiven)
    return "--frequency and --stripes cannot be used together";
  if (positional.empty()) return "missing INPUT and OUTPUT.obj";
  if (positional.size() == 1) return "missing OUTPUT.obj";
  if (positional.size() > 2) return "unexpected argument '" + positional[2] + "'";
  options.input = positional[0];
  options.output = positional[1];
  return "";
}

int runBatch(const BatchOptions& options, Session& session, BatchSummary& summary,
             const PictureWriter& writePicture) {
  const Mesh& mesh = session.mesh;
  auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  summary = BatchSummary();
  ViewerState view;
  if (readView(options.view, view) != 0) return 1;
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
    if (!file.output) continue;
    const std::string unwritable = checkWritable(file.path);
    if (!unwritable.empty()) {
      std::cerr << writeError(file, unwritable, false) << std::endl;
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
  if (summary.faces == 0) {
    std::cerr << "Error: " << options.input << " holds no faces" << std::endl;
    summary.seconds = elapsed();
    return 1;
  }

  const double frequency =
      options.stripesGiven ? session.frequencyForStripes(options.stripes) : options.frequency;
  if (options.stripesGiven && std::isnan(frequency)) {
    std::cerr << "Error: --stripes needs a mesh with extent; " << options.input
              << " has a bounding-box diagonal of " << session.boundingBoxDiagonal() << std::endl;
    summary.seconds = elapsed();
    return 1;
  }
  if ((options.frequencyGiven || options.stripesGiven) && !session.setFrequency(frequency)) {
    std::cerr << "Error: " << (options.stripesGiven ? "--stripes" : "--frequency") << ": "
              << session.frequencyProblem(frequency) << std::endl;
    summary.seconds = elapsed();
    return 1;
  }
  session.setCoordinates(options.coordinates);
  session.setConvergence(options.converge);
  session.mesh.vertexOrdering = options.vertexOrdering;
  // The viewer's space or `c`, then its `w`: the written file is byte for byte what
  // the viewer writes after the same keys. The field's matrices are freed before the
  // stripes are solved (no other field follows), which lowers the peak memory.
  if (options.field == BatchOptions::Field::Smoothest)
    session.computeSmoothestField();
  else
    session.computeCurvatureField();
  session.mesh.releaseFieldOperators();
  session.updateStripes();

  std::vector<int> componentOf;
  summary.components = mesh.connectedComponents(componentOf);
  summary.singularFaces = countSingularFaces(mesh);
  summary.iterations = session.iterationSummary();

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
  if (!options.curves.empty()) result = session.writeCurves(options.curves, curveOptions);
  if (result == 0 && !options.svg.empty())
    result = session.writeDrawing(options.svg, view, curveOptions, options.lineWidth, options.page);
  if (result == 0 && !options.render.empty()) {
    const int width = options.width > 0 ? options.width : view.width;
    const int height = options.height > 0 ? options.height : view.height;
    result = writePicture(session, view, width, height, options.render);
  }
  if (result == 0) result = session.write(options.output);
  if (result == 0) {
    const FileTransaction::CommitResult committed = transaction.commit();
    if (!committed.ok) {
      for (const NamedFile& file : files)
        if (file.output && file.path == committed.path) {
          std::cerr << writeError(file, committed.reason, true) << std::endl;
          break;
        }
      result = 1;
    }
  }
  summary.seconds = elapsed();
  return result;
}

std::string formatSummary(const BatchSummary& s) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", s.seconds);
  std::ostringstream out;
  out << s.vertices << plural(s.vertices, " vertex, ", " vertices, ") << s.faces
      << plural(s.faces, " face, ", " faces, ") << s.components
      << plural(s.components, " component, ", " components, ") << s.singularFaces
      << plural(s.singularFaces, " singular face, ", " singular faces, ") << seconds << " s";
  if (!s.iterations.empty()) out << ", " << s.iterations;
  return out.str();
}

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
