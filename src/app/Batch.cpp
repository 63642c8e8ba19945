#include "Batch.h"
#include "FileWrite.h"
#include "Session.h"
#include "StageTimes.h"
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>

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
         name == "--coordinates";
}

int countRealFaces(const Mesh& mesh) {
  int n = 0;
  for (const Face& f : mesh.faces)
    if (!f.isBoundary()) n++;
  return n;
}

int countSingularFaces(const Mesh& mesh) {
  int n = 0;
  for (const Face& f : mesh.faces)
    if (!f.isBoundary() && f.fieldIndex(2.) != 0.) n++;
  return n;
}

const char* plural(int n, const char* one, const char* many) { return n == 1 ? one : many; }

} // namespace

const char* batchUsage() {
  return "usage: lineweave-batch INPUT OUTPUT.obj [--field smoothest|curvature] "
         "[--frequency F | --stripes N] [--coordinates 1|2] [--timings]";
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
    if (name == "--timings") {
      if (inlineValue) return "--timings takes no value";
      options.timings = true;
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
  if (options.frequencyGiven && options.stripesGiven)
    return "--frequency and --stripes cannot be used together";
  if (positional.empty()) return "missing INPUT and OUTPUT.obj";
  if (positional.size() == 1) return "missing OUTPUT.obj";
  if (positional.size() > 2) return "unexpected argument '" + positional[2] + "'";
  options.input = positional[0];
  options.output = positional[1];
  return "";
}

int runBatch(const BatchOptions& options, Session& session, BatchSummary& summary) {
  const Mesh& mesh = session.mesh;
  auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  summary = BatchSummary();

  // A wrong output path fails now rather than after the computation.
  const std::string unwritable = checkWritable(options.output);
  if (!unwritable.empty()) {
    std::cerr << "Error writing to mesh file " << options.output << ": " << unwritable << std::endl;
    summary.seconds = elapsed();
    return 1;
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

  if (options.frequencyGiven) session.mesh.stripeFrequency = options.frequency;
  if (options.stripesGiven && !session.setStripesAcrossDiagonal(options.stripes)) {
    std::cerr << "Error: --stripes needs a mesh with extent; " << options.input
              << " has a bounding-box diagonal of " << session.boundingBoxDiagonal() << std::endl;
    summary.seconds = elapsed();
    return 1;
  }
  session.setCoordinates(options.coordinates);
  // The viewer's space or `c`, then its `w`: the written file is byte for byte what
  // the viewer writes after the same keys.
  if (options.field == BatchOptions::Field::Smoothest)
    session.processSmoothest();
  else
    session.processCurvature();

  std::vector<int> componentOf;
  summary.components = mesh.connectedComponents(componentOf);
  summary.singularFaces = countSingularFaces(mesh);

  if (session.solveFailed()) {
    std::cerr << "Error: the solve failed, so no stripes were computed; " << options.output
              << " was not written" << std::endl;
    summary.seconds = elapsed();
    return 1;
  }

  int result = session.write(options.output);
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
