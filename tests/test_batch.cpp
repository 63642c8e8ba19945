// The headless batch tool: argument parsing (in process), and the built
// executable's exit status, messages and output file against the library
// calls the viewer makes for the same settings.
#include "Batch.h"
#include "BatchProgress.h"
#include "Camera.h"
#include "FileWrite.h"
#include "Generators.h"
#include "Image.h"
#include "Mesh.h"
#include "MeshImport.h"
#include "Session.h"
#include "StageTimes.h"
#include "TestMeshes.h"
#include "ViewProjection.h"
#include "ViewerState.h"
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Korvo;

namespace {

using TestMeshes::readText;
using TestMeshes::TempDir;

// Existence is the whole question here: access with F_OK follows symbolic links and also answers
// yes for a folder or a device, so a true result does not prove that a regular file was written.
// Tests that care about the content read the file as well.
bool fileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Outcome of one child process. The status starts at -1, which is no exit code, so a run that
// never finished normally cannot be mistaken for the 0 or 1 that the tests expect.
struct RunResult {
  int status = -1;
  std::string out, err;
};

// LW_BINARY_DIR has to be defined as a string by the build. The tool is started from that folder
// and not through PATH, so an installed copy with the same name is not picked up.
std::string batchExe() { return std::string(LW_BINARY_DIR) + "/lineweave-batch"; }

// Runs a built executable with the given (shell-safe) arguments.
RunResult runTool(const TempDir& dir, const std::string& exe, const std::string& args) {
  // Both streams go to two fixed files in the test's folder. A second run overwrites them, so
  // their text is copied into the result before returning, and several results can be compared
  // afterwards. The two files stay in the folder, which matters to a test that lists it.
  RunResult r;
  std::string out = dir.file("stdout.txt"), err = dir.file("stderr.txt");
  // The executable and the two redirection targets are put in single quotes, while the arguments
  // are pasted in unchanged so that a caller can pass several. A caller therefore quotes its own
  // paths, and a path that itself contains a single quote would end the quoting early.
  std::string cmd = "'" + exe + "' " + args + " >'" + out + "' 2>'" + err + "'";
  int s = std::system(cmd.c_str());
  // std::system returns a wait status and not the exit code, so it has to be unpacked: an exit
  // with 1 is commonly the raw value 256. An abnormal end gives -1. If the shell stays as parent
  // of a killed tool, it reports a code above 128 instead, which also matches neither 0 nor 1.
  r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  r.out = readText(out);
  r.err = readText(err);
  return r;
}

RunResult runExe(const TempDir& dir, const std::string& args) {
  return runTool(dir, batchExe(), args);
}

int countOccurrences(const std::string& text, const std::string& what) {
  int n = 0;
  // The search resumes one character after the last match and not after its end, so overlapping
  // matches count separately: "aa" occurs twice in "aaa". The texts counted in these tests cannot
  // overlap themselves, so for them this is the plain number of occurrences.
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
  return n;
}

// ---------------------------------------------------------------------------
// Parsing

TEST(BatchArguments, AcceptsEveryOptionInBothForms) {
  // One command line and the options it must produce. The frequency column means something only
  // where frequencyGiven is true; the 0 in the other rows is a filler that is not compared.
  struct Case {
    std::vector<std::string> args;
    BatchOptions::Field field;
    bool frequencyGiven;
    double frequency;
    unsigned coordinates;
    bool timings;
  };
  // The rows mix "--name value" with "--name=value" and put options before, between and after the
  // two file names, so file names have to be recognised by what they are and not by their index.
  // The last row has "--" in front of the names, which must not itself be taken for INPUT.
  const Case cases[] = {
      {{"in.obj", "out.obj"}, BatchOptions::Field::Smoothest, false, 0., 1, false},
      {{"in.obj", "out.obj", "--field", "curvature", "--frequency", "12.5", "--coordinates", "2",
        "--timings"},
       BatchOptions::Field::Curvature,
       true,
       12.5,
       2,
       true},
      {{"--coordinates=2", "in.obj", "--field=smoothest", "out.obj", "--frequency=1e2"},
       BatchOptions::Field::Smoothest,
       true,
       100.,
       2,
       false},
      {{"--timings", "--", "in.obj", "out.obj"},
       BatchOptions::Field::Smoothest,
       false,
       0.,
       1,
       true},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    BatchOptions o;
    // The parser reports success as an empty string and otherwise returns the reason. ASSERT is
    // used because the options mean nothing after a refusal; it ends the test at the first row
    // that fails, and the trace above names that row.
    ASSERT_EQ(parseBatchArguments(c.args, o), "");
    EXPECT_EQ(o.input, "in.obj");
    EXPECT_EQ(o.output, "out.obj");
    EXPECT_EQ(o.field, c.field);
    EXPECT_EQ(o.frequencyGiven, c.frequencyGiven);
    if (c.frequencyGiven) {
      // Exact comparison of doubles is right here: 12.5 and 100 have exact binary forms, so "12.5"
      // and "1e2" must give precisely these values.
      EXPECT_EQ(o.frequency, c.frequency);
    }
    EXPECT_EQ(o.coordinates, c.coordinates);
    EXPECT_EQ(o.timings, c.timings);
    EXPECT_FALSE(o.help);
  }
}

TEST(BatchArguments, RejectsBadArgumentsWithExactReasons) {
  // A command line and the complete reason for its refusal. The parser returns the reason alone;
  // the program name in front and the usage line after it are added by the executable, as the test
  // of bad arguments further down shows.
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  // Several rows hold text that a plain number conversion would accept in whole or in part: "nan"
  // and "inf" are valid for strtod, and "12x" starts with a number. The parser has to check the
  // whole text and the range. For --coordinates even "1.0" is refused, although its value is 1.
  const Case cases[] = {
      {{}, "missing INPUT and OUTPUT.obj"},
      {{"in.obj"}, "missing OUTPUT.obj"},
      {{"a", "b", "c"}, "unexpected argument 'c'"},
      {{"a", "b", "--bogus"}, "unknown option '--bogus'"},
      {{"a", "b", "-x"}, "unknown option '-x'"},
      {{"a", "b", "--field", "random"}, "--field must be 'smoothest' or 'curvature', not 'random'"},
      {{"a", "b", "--field"}, "--field needs a value"},
      {{"a", "b", "--ordering", "metis"}, "--ordering must be 'library' or 'vertex', not 'metis'"},
      {{"a", "b", "--ordering"}, "--ordering needs a value"},
      {{"a", "b", "--stripes", "0"}, "--stripes must be a positive number, not '0'"},
      {{"a", "b", "--stripes=-3"}, "--stripes must be a positive number, not '-3'"},
      {{"a", "b", "--stripes", "many"}, "--stripes must be a positive number, not 'many'"},
      {{"a", "b", "--stripes", "inf"}, "--stripes must be a positive number, not 'inf'"},
      {{"a", "b", "--stripes", "20", "--frequency", "5"},
       "--frequency and --stripes cannot be used together"},
      {{"a", "b", "--frequency", "0"}, "--frequency must be a positive number, not '0'"},
      {{"a", "b", "--frequency", "-3"}, "--frequency must be a positive number, not '-3'"},
      {{"a", "b", "--frequency", "12x"}, "--frequency must be a positive number, not '12x'"},
      {{"a", "b", "--frequency", "nan"}, "--frequency must be a positive number, not 'nan'"},
      {{"a", "b", "--frequency", "inf"}, "--frequency must be a positive number, not 'inf'"},
      {{"a", "b", "--frequency="}, "--frequency must be a positive number, not ''"},
      {{"a", "b", "--coordinates", "3"}, "--coordinates must be 1 or 2, not '3'"},
      {{"a", "b", "--coordinates", "1.0"}, "--coordinates must be 1 or 2, not '1.0'"},
      {{"a", "b", "--timings=yes"}, "--timings takes no value"},
      {{"a", "b", "--converge=0"}, "--converge=TOL needs a tolerance between 0 and 1, not '0'"},
      {{"a", "b", "--converge=1"}, "--converge=TOL needs a tolerance between 0 and 1, not '1'"},
      {{"a", "b", "--converge="}, "--converge=TOL needs a tolerance between 0 and 1, not ''"},
  };
  for (const Case& c : cases) {
    BatchOptions o;
    // Each row gets fresh options, and EXPECT lets the loop go on, so one run shows all the rows
    // whose wording changed. The left side is a std::string, so the comparison with the char
    // pointer is by content and not by address.
    EXPECT_EQ(parseBatchArguments(c.args, o), c.error);
  }
}

TEST(BatchArguments, CurveFileAndBandEdges) {
  struct Case {
    std::vector<std::string> args;
    std::string curves;
    bool bandEdges;
  };
  // An empty curves name stands for no curve file. The last row gives --curves in its "=" form at
  // the start and --band-edges at the very end, so the two must be matched up over the whole
  // command line.
  const Case cases[] = {
      {{"in.obj", "out.obj"}, "", false},
      {{"in.obj", "out.obj", "--curves", "c.obj"}, "c.obj", false},
      {{"--curves=c.ply", "in.obj", "out.obj", "--band-edges"}, "c.ply", true},
  };
  for (const Case& c : cases) {
    BatchOptions o;
    ASSERT_EQ(parseBatchArguments(c.args, o), "");
    EXPECT_EQ(o.curves, c.curves);
    EXPECT_EQ(o.bandEdges, c.bandEdges);
  }
  // A missing value and an empty one have different messages: "--curves" as the last word has
  // nothing to take, while "--curves=" takes an empty name and is told that a file name is needed.
  // A flag such as --band-edges refuses a value altogether.
  const std::pair<std::vector<std::string>, const char*> bad[] = {
      {{"a", "b", "--curves"}, "--curves needs a value"},
      {{"a", "b", "--curves="}, "--curves needs a file name"},
      {{"a", "b", "--band-edges"}, "--band-edges needs --curves FILE"},
      {{"a", "b", "--curves", "c.obj", "--band-edges=yes"}, "--band-edges takes no value"},
  };
  for (const auto& [args, error] : bad) {
    BatchOptions o;
    EXPECT_EQ(parseBatchArguments(args, o), error);
  }
}

TEST(BatchArguments, DrawingAndPictureOfAView) {
  struct Case {
    std::vector<std::string> args;
    std::string svg, render, view;
    double lineWidth;
    int width, height;
  };
  // Width and height 0 mean that no --size was given; the size to use is then chosen later, and a
  // picture comes out as 512x512 in the output format test. The last row shows that an upper-case
  // X separates the two numbers as well, and that 1 is an accepted size.
  const Case cases[] = {
      {{"in.obj", "out.obj", "--svg", "d.svg"}, "d.svg", "", "", 1., 0, 0},
      {{"in.obj", "out.obj", "--svg=d.svg", "--line-width", "0.35", "--view", "s.txt"},
       "d.svg",
       "",
       "s.txt",
       0.35,
       0,
       0},
      {{"in.obj", "out.obj", "--render", "p.png", "--size=640x480", "--view=s.txt"},
       "",
       "p.png",
       "s.txt",
       1.,
       640,
       480},
      {{"--render", "p.png", "--svg", "d.svg", "in.obj", "out.obj", "--size", "1X2"},
       "d.svg",
       "p.png",
       "",
       1.,
       1,
       2},
  };
  for (const Case& c : cases) {
    BatchOptions o;
    ASSERT_EQ(parseBatchArguments(c.args, o), "");
    EXPECT_EQ(o.svg, c.svg);
    EXPECT_EQ(o.render, c.render);
    EXPECT_EQ(o.view, c.view);
    EXPECT_EQ(o.lineWidth, c.lineWidth);
    EXPECT_EQ(o.width, c.width);
    EXPECT_EQ(o.height, c.height);
  }
  // The rows append the refused text and the closing quote to this common beginning. They cover a
  // missing height, a width of 0 in "0x5", a third number, a sign that a number conversion would
  // accept, and 16385, which is one above the limit.
  const std::string sizeError = "--size must be WIDTHxHEIGHT in pixels (1 to 16384), not '";
  const std::pair<std::vector<std::string>, std::string> bad[] = {
      {{"a", "b", "--svg="}, "--svg needs a file name"},
      {{"a", "b", "--render="}, "--render needs a file name"},
      {{"a", "b", "--view="}, "--view needs a file name"},
      {{"a", "b", "--view", "s.txt"}, "--view needs --svg FILE or --render FILE.png"},
      {{"a", "b", "--line-width", "2"}, "--line-width needs --svg FILE"},
      {{"a", "b", "--svg", "d.svg", "--line-width", "0"},
       "--line-width must be a positive number, not '0'"},
      {{"a", "b", "--no-markers"}, "--no-markers needs --render FILE.png"},
      {{"a", "b", "--svg", "d.svg", "--no-markers"}, "--no-markers needs --render FILE.png"},
      {{"a", "b", "--render", "p.png", "--size", "640"}, sizeError + "640'"},
      {{"a", "b", "--render", "p.png", "--size", "0x5"}, sizeError + "0x5'"},
      {{"a", "b", "--render", "p.png", "--size", "5x5x5"}, sizeError + "5x5x5'"},
      {{"a", "b", "--render", "p.png", "--size", "+5x5"}, sizeError + "+5x5'"},
      {{"a", "b", "--render", "p.png", "--size", "16385x5"}, sizeError + "16385x5'"},
  };
  for (const auto& [args, error] : bad) {
    BatchOptions o;
    // Five rows share nearly the same message, so the last argument is printed to tell which row
    // failed.
    EXPECT_EQ(parseBatchArguments(args, o), error) << args.back();
  }
}

// A view without a state file, the outputs beside the mesh and what is printed.
TEST(BatchArguments, ViewMaterialAndConsoleOptions) {
  // Expected view and console settings of one command line. turn is true as soon as either angle
  // is given, and the angle that was not given stays 0. zoom stays 1 when zoomGiven is false, so
  // the flag is what separates an explicit "--zoom 1" from none.
  struct Case {
    std::vector<std::string> args;
    bool turn;
    double azimuth, elevation;
    bool zoomGiven;
    double zoom;
    bool fit, material, json, quiet;
    int width, height;
  };
  // The fourth row combines --view with --fit and is accepted, whereas the refusals below reject
  // --view together with --elevation or --zoom. Fitting may thus be applied on top of a loaded
  // view, but a second source for the angle or the zoom may not.
  const Case cases[] = {
      {{"in.obj", "out.obj"}, false, 0., 0., false, 1., false, false, false, false, 0, 0},
      {{"in.obj", "out.obj", "--svg", "d.svg", "--azimuth", "30", "--elevation=-15.5", "--zoom",
        "0.5", "--size", "300x200"},
       true,
       30.,
       -15.5,
       true,
       0.5,
       false,
       false,
       false,
       false,
       300,
       200},
      {{"--render=p.png", "--elevation", "90", "--fit", "in.obj", "out.obj"},
       true,
       0.,
       90.,
       false,
       1.,
       true,
       false,
       false,
       false,
       0,
       0},
      {{"in.obj", "out.obj", "--svg", "d.svg", "--view", "s.txt", "--fit"},
       false,
       0.,
       0.,
       false,
       1.,
       true,
       false,
       false,
       false,
       0,
       0},
      {{"in.obj", "out.obj", "--material", "--json", "-q"},
       false,
       0.,
       0.,
       false,
       1.,
       false,
       true,
       true,
       true,
       0,
       0},
      {{"in.obj", "out.obj", "--quiet"}, false, 0., 0., false, 1., false, false, false, true, 0, 0},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    BatchOptions o;
    ASSERT_EQ(parseBatchArguments(c.args, o), "");
    EXPECT_EQ(o.output, "out.obj");
    EXPECT_EQ(o.turnGiven, c.turn);
    EXPECT_EQ(o.azimuth, c.azimuth);
    EXPECT_EQ(o.elevation, c.elevation);
    EXPECT_EQ(o.zoomGiven, c.zoomGiven);
    EXPECT_EQ(o.zoom, c.zoom);
    EXPECT_EQ(o.fit, c.fit);
    EXPECT_EQ(o.material, c.material);
    EXPECT_EQ(o.json, c.json);
    EXPECT_EQ(o.quiet, c.quiet);
    EXPECT_EQ(o.width, c.width);
    EXPECT_EQ(o.height, c.height);
  }
  // The row with --zoom 2 and --fit but no picture breaks two rules at once. Its expected text
  // fixes their order: the missing --svg or --render is reported before the clash of the two
  // options. With --svg added, the same pair gives the other message.
  const std::pair<std::vector<std::string>, std::string> bad[] = {
      {{"a", "b", "--azimuth", "30"}, "--azimuth needs --svg FILE or --render FILE.png"},
      {{"a", "b", "--fit"}, "--fit needs --svg FILE or --render FILE.png"},
      {{"a", "b", "--zoom", "2", "--fit"}, "--zoom needs --svg FILE or --render FILE.png"},
      {{"a", "b", "--size", "10x10"}, "--size needs --svg FILE or --render FILE.png"},
      {{"a", "b", "--svg", "d.svg", "--azimuth", "east"},
       "--azimuth must be a number of degrees, not 'east'"},
      {{"a", "b", "--svg", "d.svg", "--elevation", "inf"},
       "--elevation must be a number of degrees, not 'inf'"},
      {{"a", "b", "--svg", "d.svg", "--zoom", "0"},
       "--zoom must be a number from 0.05 to 20, not '0'"},
      {{"a", "b", "--svg", "d.svg", "--zoom", "21"},
       "--zoom must be a number from 0.05 to 20, not '21'"},
      {{"a", "b", "--svg", "d.svg", "--view", "s.txt", "--elevation", "10"},
       "--view and --elevation cannot be used together"},
      {{"a", "b", "--svg", "d.svg", "--zoom", "2", "--view", "s.txt"},
       "--view and --zoom cannot be used together"},
      {{"a", "b", "--svg", "d.svg", "--zoom", "2", "--fit"},
       "--zoom and --fit cannot be used together"},
      {{"a", "b", "--json", "--timings"}, "--json and --timings cannot be used together"},
      {{"a", "b", "--json=yes"}, "--json takes no value"},
      {{"a", "b", "--material=x.mtl"}, "--material takes no value"},
      // The tolerance is optional: after a space it would be read as INPUT.
      {{"a", "b", "--converge", "1e-3"},
       "--converge takes its tolerance after '=': write --converge=1e-3"},
      {{"--converge", "0.5", "a", "b"},
       "--converge takes its tolerance after '=': write --converge=0.5"},
  };
  for (const auto& [args, error] : bad) {
    BatchOptions o;
    EXPECT_EQ(parseBatchArguments(args, o), error) << args.back();
  }
}

TEST(BatchArguments, HelpWinsOverEverythingElse) {
  // The first element spells out its type, which lets the others be bare braces. An unknown option
  // before --help does not count, so the parser cannot simply stop at the first bad argument. In
  // the last row --help also wins over an earlier --version.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"},
                                               {"-h"},
                                               {"in.obj", "--bogus", "--help"},
                                               {"--version", "--help"}}) {
    BatchOptions o;
    EXPECT_EQ(parseBatchArguments(args, o), "");
    EXPECT_TRUE(o.help);
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--version"}, {"in.obj", "--bogus", "--version"}}) {
    BatchOptions o;
    // With --version the error is empty as well, even though OUTPUT is missing and --bogus is
    // unknown. A caller has to look at help and version before it uses input or output, because an
    // empty error does not mean that the file names are there.
    EXPECT_EQ(parseBatchArguments(args, o), "");
    EXPECT_TRUE(o.version);
    EXPECT_FALSE(o.help);
  }
}

TEST(BatchArguments, ConvergeTakesAnOptionalTolerance) {
  // A tolerance of 0 means that convergence was not asked for, and the bare option stands for
  // 1e-6. In the second row the word after the bare option is a file name; the check of the output
  // below makes sure that it was not swallowed as the tolerance.
  const std::pair<std::vector<std::string>, double> cases[] = {
      {{"in.obj", "out.obj"}, 0.},
      {{"in.obj", "--converge", "out.obj"}, 1e-6},
      {{"in.obj", "out.obj", "--converge=2.5e-8"}, 2.5e-8},
  };
  for (const auto& [args, tolerance] : cases) {
    BatchOptions o;
    ASSERT_EQ(parseBatchArguments(args, o), "");
    EXPECT_EQ(o.output, "out.obj");
    EXPECT_EQ(o.converge, tolerance);
  }
}

TEST(BatchArguments, OrderingNamesTheStripeSolvesOrdering) {
  // The choice is stored as a single flag: "library" is the default and gives the same false as
  // leaving the option out, and "vertex" gives true. The output is checked too, because the
  // option's value must not end up among the file names.
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"in.obj", "out.obj"}, false},
      {{"in.obj", "out.obj", "--ordering", "library"}, false},
      {{"in.obj", "out.obj", "--ordering=vertex"}, true},
      {{"--ordering", "vertex", "in.obj", "out.obj"}, true},
  };
  for (const auto& [args, vertex] : cases) {
    BatchOptions o;
    ASSERT_EQ(parseBatchArguments(args, o), "") << args.back();
    EXPECT_EQ(o.vertexOrdering, vertex) << args.size() << " arguments";
    EXPECT_EQ(o.output, "out.obj");
  }
}

TEST(BatchSummary, FormatsCountsWithSingularAndPlural) {
  // The file name is left empty at first, and the line then starts directly with the counts. Once
  // a name is set further down, the same line gets it as a prefix with a colon. Seconds have three
  // decimals, so 0.25 becomes 0.250.
  BatchSummary s;
  s.vertices = 642;
  s.faces = 1280;
  s.components = 1;
  s.singularFaces = 12;
  s.seconds = 0.25;
  EXPECT_EQ(formatSummary(s), "642 vertices, 1280 faces, 1 component, 12 singular faces, 0.250 s");
  s.vertices = 1, s.faces = 1, s.components = 2, s.singularFaces = 1, s.seconds = 1.0;
  EXPECT_EQ(formatSummary(s), "1 vertex, 1 face, 2 components, 1 singular face, 1.000 s");
  s.file = "scans/bunny.ply";
  EXPECT_EQ(formatSummary(s),
            "scans/bunny.ply: 1 vertex, 1 face, 2 components, 1 singular face, 1.000 s");
}

// One JSON object on one line, the file name escaped; the iterations only with --converge,
// each part only when it ran.
TEST(BatchSummary, JsonObjectHoldsTheSummary) {
  // The stage times belong to the whole process and not to the summary, and the JSON text reads
  // them from there. They are cleared before the test so that earlier runs do not show up, and
  // again at its end so that the invented half second does not reach later tests.
  StageTimes::reset();
  StageTimes::add(Stage::FieldSolve, 0.5);
  BatchSummary s;
  s.file = "a \"b\"\\c\n.obj";
  s.vertices = 642, s.faces = 1280, s.components = 1, s.singularFaces = 12, s.seconds = 0.75;
  // "other" is what the listed stages leave of the total: 0.75 s in the summary less 0.5 s in the
  // field solve gives 0.250. Stages that recorded nothing are still listed, with 0.000, so a
  // reader of the JSON finds the same keys in each run.
  const std::string stages =
      "\"stages\": {\"read and build\": 0.000, \"smooth structure and mass matrices\": 0.000, "
      "\"field assembly\": 0.000, \"field solve\": 0.500, \"stripe assembly\": 0.000, "
      "\"stripe solve\": 0.000, \"integration\": 0.000, \"gluing\": 0.000, \"write\": 0.000, "
      "\"curve tracing\": 0.000, \"curve write\": 0.000, \"other\": 0.250}";
  const std::string head = "{\"file\": \"a \\\"b\\\"\\\\c\\u000a.obj\", \"vertices\": 642, "
                           "\"faces\": 1280, \"components\": 1, \"singular_faces\": 12, "
                           "\"seconds\": 0.750, ";
  EXPECT_EQ(formatJsonSummary(s), head + stages + "}");

  s.converging = true;
  // The three values are the steps, the residual and whether it converged. The residual is cut to
  // three significant digits, so 8.123e-7 is printed as 8.12e-07. The field part still holds its
  // initial state here and is therefore left out of the text.
  s.stripes = {31, 8.123e-7, true};
  EXPECT_EQ(formatJsonSummary(s),
            head + stages +
                ", \"iterations\": {\"stripes\": {\"steps\": 31, \"residual\": 8.12e-07, "
                "\"converged\": true}}}");
  // The field is filled in after the stripes but has to be printed before them: the order follows
  // the computation and not the assignments. A part that did not converge is reported with false
  // and is not dropped.
  s.field = {200, 0.25, false};
  EXPECT_EQ(formatJsonSummary(s),
            head + stages +
                ", \"iterations\": {\"field\": {\"steps\": 200, \"residual\": 0.25, "
                "\"converged\": false}, \"stripes\": {\"steps\": 31, \"residual\": 8.12e-07, "
                "\"converged\": true}}}");
  StageTimes::reset();
}

// ---------------------------------------------------------------------------
// The executable

class BatchExe : public ::testing::Test {
protected:
  // A fatal failure in SetUp keeps GoogleTest from running the test body, so a tool that was not
  // built gives one clear message per test instead of a series of confusing mismatches.
  void SetUp() override {
    ASSERT_TRUE(fileExists(batchExe())) << batchExe() << " is not built";
    ASSERT_FALSE(dir.path().empty());
    input = dir.file("in.obj");
    // 162 vertices, 320 triangles, closed: a line field has singularities.
    ASSERT_EQ(Generators::writeObjFile(input, Generators::bumpySphere(2, 0.25)), 0);
  }
  // GoogleTest builds a new object of this class for each test, so each one starts with its own
  // folder that holds just in.obj. File names such as o.obj can therefore be reused between tests
  // without one seeing the files of another.
  TempDir dir;
  std::string input;
};

TEST_F(BatchExe, BadArgumentsExitWithStatusOneAndTheUsageLine) {
  // OUTPUT is a relative name here, unlike in the other runs. Nothing appears in the working
  // folder, because the run ends while the arguments are parsed.
  RunResult r = runExe(dir, "'" + input + "' out.obj --coordinates 5");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "lineweave-batch: --coordinates must be 1 or 2, not '5'\n" +
                       std::string(batchUsage()) + "\n");
  EXPECT_EQ(r.out, "");

  RunResult none = runExe(dir, "");
  EXPECT_EQ(none.status, 1);
  // rfind with position 0 can match only at the very start, so a result of 0 means "begins with".
  // The same idiom is used throughout the file; unlike find, it does not search the rest of a long
  // text when the start differs.
  EXPECT_EQ(none.err.rfind("lineweave-batch: missing INPUT and OUTPUT.obj\n", 0), 0u);
}

// --help: the usage line, then each option with its default, taken from the code's own
// defaults rather than written twice.
TEST_F(BatchExe, HelpStatesTheDefaults) {
  RunResult r = runExe(dir, "--help");
  EXPECT_EQ(r.status, 0);
  // The test program links the same batchHelp as the tool, so this equality shows only that the
  // tool prints it unchanged and on standard output. The pieces looked up below check what it
  // says.
  EXPECT_EQ(r.out, batchHelp());
  EXPECT_EQ(r.out.rfind(std::string(batchUsage()) + "\n", 0), 0u);
  EXPECT_EQ(r.err, "");
  std::ostringstream frequency;
  // The default is read from StripeSettings and written by a stream with its usual six significant
  // digits. The help has to format the number the same way, and a changed default then needs no
  // change here.
  frequency << "(default " << StripeSettings().frequency << ")";
  for (const std::string& line :
       {std::string("--field KIND          smoothest (default)"), frequency.str(),
        std::string("--coordinates 1|2     stripe coordinates to compute (default 1)"),
        std::string("frequency 2*pi*N/d"), std::string(".ply (ASCII or binary), .off or .stl")})
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
}

TEST_F(BatchExe, UnreadableInputAndUnwritableOutputFail) {
  std::string missing = dir.file("missing.obj");
  RunResult r = runExe(dir, "'" + missing + "' '" + dir.file("o.obj") + "'");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Error reading from mesh file " + missing), std::string::npos) << r.err;
  EXPECT_FALSE(fileExists(dir.file("o.obj")));

  // A fifo without a writer is refused at once rather than waited on.
  const std::string fifo = dir.file("pipe.ply");
  // Opening a fifo for reading normally blocks until some process opens it for writing. Nobody
  // does so here, so a tool that opened its input before looking at the file type would hang the
  // test instead of failing it.
  ASSERT_EQ(std::system(("mkfifo '" + fifo + "'").c_str()), 0);
  RunResult p = runExe(dir, "'" + fifo + "' '" + dir.file("o.obj") + "'");
  EXPECT_EQ(p.status, 1);
  EXPECT_EQ(p.err,
            "Error reading from mesh file " + fifo + ": it is not a regular file but a fifo\n");

  std::string unwritable = dir.file("no/such/dir/out.obj");
  RunResult w = runExe(dir, "'" + input + "' '" + unwritable + "'");
  EXPECT_EQ(w.status, 1);
  EXPECT_NE(w.err.find("Error writing to mesh file " + unwritable), std::string::npos) << w.err;
}

// The close-up tool's standard output is meant for a file: the list of faces with a
// zero, or a viewer state that reads back; the computation's progress goes elsewhere.
TEST_F(BatchExe, CloseUpToolPrintsOnlyTheListOrTheView) {
  const std::string exe = std::string(LW_BINARY_DIR) + "/lineweave-closeup";
  ASSERT_TRUE(fileExists(exe)) << exe << " is not built";
  RunResult list = runTool(dir, exe, "'" + input + "'");
  ASSERT_EQ(list.status, 0) << list.err;
  std::istringstream lines(list.out);
  // The first line is kept because the second half of the test needs a face that really is in the
  // list. Any line that does not start with "face " fails, so a stray progress line on standard
  // output is noticed.
  std::string line, first;
  int faces = 0;
  while (std::getline(lines, line)) {
    EXPECT_EQ(line.rfind("face ", 0), 0u) << line;
    if (first.empty()) first = line;
    faces++;
  }
  ASSERT_GT(faces, 0) << "a closed surface's field has singular faces";
  EXPECT_NE(list.err.find("Computing stripe pattern..."), std::string::npos) << list.err;

  // Cuts out the word after "face ", which is five characters long. For "face 17 ..." the next
  // space is at 7, so 7 - 5 = 2 characters give "17". If nothing follows the number, the search
  // returns npos, the length becomes huge, and substr stops at the end of the line.
  const std::string face = first.substr(5, first.find(' ', 5) - 5);
  RunResult view = runTool(dir, exe, "'" + input + "' --face " + face + " --span 0.2");
  ASSERT_EQ(view.status, 0) << view.err;
  // writeObjFile serves as a plain text writer here; its argument need not be OBJ text. The tool's
  // standard output is stored unchanged, as a user's redirection would store it.
  ASSERT_EQ(Generators::writeObjFile(dir.file("view.txt"), view.out), 0);
  ViewerState state;
  EXPECT_EQ(readViewerState(dir.file("view.txt"), state), 0) << view.out;
  // Reading the state and formatting it again must give the same text. An extra line on standard
  // output or a value that changes on the way through the reader would break the equality, even
  // where the reader itself accepted the file.
  EXPECT_EQ(formatViewerState(state), view.out);
}

// The output path is checked before the input is read: nothing is computed for a file
// that could not be written.
TEST_F(BatchExe, UnwritableOutputFailsBeforeAnyComputation) {
  // Three different obstacles are prepared: a regular file used as if it were a folder, a folder
  // that already has the output's name, and a path whose folders do not exist. Each makes the
  // system give another reason, so a single fixed message could not pass.
  ASSERT_EQ(Generators::writeObjFile(dir.file("plain"), "not a folder\n"), 0);
  ASSERT_EQ(std::system(("mkdir '" + dir.file("folder.obj") + "'").c_str()), 0);
  struct Case {
    std::string output, reason;
  };
  const Case cases[] = {{dir.file("no/such/dir/out.obj"), "No such file or directory"},
                        {dir.file("plain/out.obj"), "Not a directory"},
                        {dir.file("folder.obj"), "Is a directory"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    RunResult r = runExe(dir, "'" + input + "' '" + c.output + "'");
    EXPECT_EQ(r.status, 1);
    // The whole standard error is compared, so the run must print this line and nothing else. The
    // reasons are the system's own texts for the failed open, which is why the three rows differ.
    EXPECT_EQ(r.err, "Error writing to mesh file " + c.output + ": " + c.reason + "\n");
    EXPECT_EQ(r.out, ""); // no progress line: nothing was read or computed
  }
  // The other outputs are checked as early, each with its writer's message.
  struct Other {
    std::string option, message;
  };
  const std::string missing = dir.file("no/such/dir/extra");
  // The mesh output is writable in these runs, so only the extra output can cause the failure.
  // That o.obj does not exist afterwards shows that checking it early leaves no empty file behind
  // when another output is refused.
  const Other others[] = {{"--curves", "Error writing to curve file "},
                          {"--svg", "Error writing to drawing file "}};
  for (const Other& o : others) {
    SCOPED_TRACE(o.option);
    RunResult r = runExe(dir, "'" + input + "' '" + dir.file("o.obj") + "' " + o.option + " '" +
                                  missing + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, o.message + missing + ": No such file or directory\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fileExists(dir.file("o.obj")));
  }
}

// A stand-in for the off-screen renderer: writes a small file through the same writer as
// the real one, or fails as a renderer without a display would.
PictureWriter pictureStub(bool works) {
  return
      [works](const Session&, const ViewerState&, int width, int height, const std::string& path) {
        if (!works) {
          std::cerr << "Error: no picture for " << path << std::endl;
          return 1;
        }
        const FileWriteResult result = writeFile(
            path, [&](std::ostream& out) { out << "picture " << width << "x" << height << "\n"; });
        return result.ok ? 0 : 1;
      };
}

// Outcome of a run in the test's own process. Compared with a child process it can look into the
// session afterwards: readInput is true if the mesh got any vertices, which tells "refused before
// reading" from "read, then failed".
struct InProcessRun {
  int status = -1;
  std::string out, err;
  bool readInput = false; // the session holds a mesh afterwards
};

// runBatch in this process with the given arguments (which must parse).
InProcessRun runInProcess(const std::vector<std::string>& args, bool pictureWorks = true) {
  InProcessRun r;
  BatchOptions options;
  // A parse error is reported but does not stop the helper, so runBatch would still run with
  // whatever options were set. Callers pass arguments that parse; refusals by the parser belong to
  // the tests further up.
  const std::string error = parseBatchArguments(args, options);
  EXPECT_EQ(error, "");
  Session session;
  BatchSummary summary;
  // The two captures are nested, so both streams are caught during the same call and come back as
  // separate texts.
  r.out = TestMeshes::captureStdout([&] {
    r.err = TestMeshes::captureStderr(
        [&] { r.status = runBatch(options, session, summary, pictureStub(pictureWorks)); });
  });
  // Asked only after runBatch has returned. The session is local to this helper, so the answer has
  // to be stored in the result before the session goes away.
  r.readInput = !session.mesh.vertices.empty();
  return r;
}

// OUTPUT is written in the format its extension names, and a name of any other format is
// refused before anything is read or computed, as --render is for anything but PNG.
TEST_F(BatchExe, OutputFormatsFollowTheExtension) {
  const std::string mesh = " is not a mesh format this program writes (.obj, .ply, .off or .stl)";
  const std::string png =
      " is not a picture format this program writes (PNG only: name the file .png)";
  // One output name with what must happen to it. For a refused run the message contains the word
  // FILE, which the loop replaces by the full path of the mesh or of the picture, whichever is
  // refused; for an accepted run it is empty.
  struct Case {
    std::string output; // in the run's folder
    std::string render; // --render FILE, or none
    int status;
    std::string refusal; // the whole standard error of a refused run, FILE standing for the path
    std::string start;   // how the written OUTPUT begins
    bool warns;          // the line saying that the file holds no stripe coordinates
  };
  // The extension is compared without regard to case, no extension at all means OBJ, and only the
  // last one counts, so out.obj.txt is refused as .txt. Refusals quote the extension in lower
  // case: pic.JPEG is reported as .jpeg. OFF and STL files get the warning about missing stripe
  // coordinates, PLY and OBJ files do not.
  const Case cases[] = {
      {"out.ply", "", 0, "", "ply\nformat binary_little_endian 1.0\n", false},
      {"out.PLY", "", 0, "", "ply\nformat binary_little_endian 1.0\n", false},
      {"out.off", "", 0, "", "OFF\n162 320 0\n", true},
      {"out.stl", "", 0, "", "binary STL written by Lineweave", true},
      {"out.obj", "", 0, "", "v ", false},
      {"out", "", 0, "", "v ", false},
      {"out.gltf", "", 1, "Error writing to mesh file FILE: .gltf" + mesh, "", false},
      {"out.obj.txt", "", 1, "Error writing to mesh file FILE: .txt" + mesh, "", false},
      {"out.obj", "pic.jpg", 1, "Error: --render FILE: .jpg" + png, "", false},
      {"out.obj", "pic.JPEG", 1, "Error: --render FILE: .jpeg" + png, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output + " " + c.render);
    const std::string output = dir.file(c.output);
    std::string args = "'" + input + "' '" + output + "'";
    std::string refused = output;
    if (!c.render.empty()) {
      refused = dir.file(c.render);
      args += " --render '" + refused + "'";
    }
    const RunResult r = runExe(dir, args);
    EXPECT_EQ(r.status, c.status) << r.err;
    const std::string written = readText(output);
    if (c.status != 0) {
      std::string expected = c.refusal;
      // Each row with a non-zero status contains FILE; without it find would return npos and
      // replace would throw. A new refusal row therefore has to contain the word too.
      expected.replace(expected.find("FILE"), 4, refused);
      EXPECT_EQ(r.err, expected + "\n");
      EXPECT_EQ(r.out, ""); // nothing was read or computed
      EXPECT_FALSE(fileExists(output));
      EXPECT_FALSE(fileExists(refused));
      continue;
    }
    EXPECT_EQ(written.rfind(c.start, 0), 0u) << written.substr(0, 60);
    const std::string warning = "Warning: " + output + " holds no stripe coordinates";
    // Compares two truth values, so the warning must be there for OFF and STL and must be absent
    // for the other formats. A search for its presence alone would miss a warning printed too
    // often.
    EXPECT_EQ(r.err.find(warning) != std::string::npos, c.warns) << r.err;
    Mesh back;
    TestMeshes::captureStderr([&] { EXPECT_EQ(readMeshFile(output, back), 0); });
    // An STL file lists three corners per triangle without sharing them, 960 corners for these 320
    // faces. Getting 162 vertices back shows that equal corners are joined again when the file is
    // read.
    EXPECT_EQ(back.vertices.size(), 162u);
    // Later rows use out.obj again and expect that a refused run leaves no such file. The copy
    // from the accepted run has to go first, or that check would find it.
    std::remove(output.c_str());
  }
  // A picture named .png in any case, or without an extension, is drawn.
  for (const char* name : {"pic.PNG", "picture"}) {
    SCOPED_TRACE(name);
    const InProcessRun r = runInProcess({input, dir.file("o.obj"), "--render", dir.file(name)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readText(dir.file(name)), "picture 512x512\n");
  }
}

// Names in the folder other than the expected ones: what a run left behind.
std::vector<std::string> strayFiles(const std::string& folder,
                                    const std::vector<std::string>& expected) {
  std::vector<std::string> stray;
  // Looks at the folder itself and not into subfolders. The entries come in no particular order,
  // so the result is useful for comparison with an empty list but not with a list of several
  // names.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (std::find(expected.begin(), expected.end(), name) == expected.end()) stray.push_back(name);
  }
  return stray;
}

// An output that is also the input, the view or another output is refused before the
// input is read, with one line naming both; spelling a path differently does not hide it.
TEST_F(BatchExe, AnOutputThatIsAnotherFileOfTheRunIsRefusedFirst) {
  // Prepares three more ways to reach in.obj: through a subfolder and back, through a link to the
  // folder itself, and through a hard link. The first two can be resolved to one path. The hard
  // link has an unrelated name of its own, and only the identity of the file on disk reveals it.
  ASSERT_EQ(std::system(("mkdir '" + dir.file("sub") + "' && ln -s '" + dir.path() + "' '" +
                         dir.file("folder-link") + "' && ln '" + input + "' '" +
                         dir.file("hard.obj") + "'")
                            .c_str()),
            0);
  const std::string view = dir.file("view.txt");
  ASSERT_EQ(writeViewerState(view, ViewerState()), 0);
  const std::string before = readText(input);
  const std::string same = dir.file("same.obj"), o = dir.file("o.obj");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Some rows pair outputs that do not exist yet, such as c.obj and sub/../c.obj. There is no file
  // to identify then, so the folder part has to be resolved and the names compared. The last two
  // rows clash with files that --material derives from OUTPUT: o.obj brings o.mtl and
  // o_stripes.png along.
  const Case cases[] = {
      {{input, input}, "OUTPUT.obj " + input + " is the same file as INPUT " + input},
      {{input, dir.file("sub/../in.obj")},
       "OUTPUT.obj " + dir.file("sub/../in.obj") + " is the same file as INPUT " + input},
      {{input, dir.file("./in.obj")},
       "OUTPUT.obj " + dir.file("./in.obj") + " is the same file as INPUT " + input},
      {{input, dir.file("folder-link/in.obj")},
       "OUTPUT.obj " + dir.file("folder-link/in.obj") + " is the same file as INPUT " + input},
      {{input, dir.file("hard.obj")},
       "OUTPUT.obj " + dir.file("hard.obj") + " is the same file as INPUT " + input},
      {{input, same, "--curves", same},
       "--curves " + same + " is the same file as OUTPUT.obj " + same},
      {{input, o, "--curves", dir.file("c.obj"), "--svg", dir.file("sub/../c.obj")},
       "--svg " + dir.file("sub/../c.obj") + " is the same file as --curves " + dir.file("c.obj")},
      {{input, o, "--svg", view, "--view", view},
       "--svg " + view + " is the same file as --view " + view},
      {{input, o, "--svg", dir.file("d.svg"), "--render", dir.file("folder-link/d.svg")},
       "--render " + dir.file("folder-link/d.svg") + " is the same file as --svg " +
           dir.file("d.svg")},
      {{input, o, "--render", input}, "--render " + input + " is the same file as INPUT " + input},
      {{input, o, "--material", "--curves", dir.file("o.mtl")},
       "--curves " + dir.file("o.mtl") + " is the same file as OUTPUT.mtl " + dir.file("o.mtl")},
      {{input, o, "--material", "--render", dir.file("sub/../o_stripes.png")},
       "--render " + dir.file("sub/../o_stripes.png") + " is the same file as the texture " +
           dir.file("o_stripes.png")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const InProcessRun r = runInProcess(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: " + c.message + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(r.readInput);
    // The texts are compared inside EXPECT_TRUE, so a failure prints a short line and not two
    // whole mesh files. The check stands in the loop so that the row which damaged the input is
    // named.
    EXPECT_TRUE(readText(input) == before);
  }
  // Has to come before the first runExe below, because that helper leaves stdout.txt and
  // stderr.txt in the folder and both would be listed here. The runs above are in process and go
  // through the captures instead.
  EXPECT_EQ(strayFiles(dir.path(), {"in.obj", "hard.obj", "sub", "folder-link", "view.txt"}),
            std::vector<std::string>());

  // The tool itself: status 1 and the line alone.
  RunResult r = runExe(dir, "'" + input + "' '" + input + "'");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: OUTPUT.obj " + input + " is the same file as INPUT " + input + "\n");
  EXPECT_TRUE(readText(input) == before);
  // Devices take any number of outputs.
  RunResult null = runExe(dir, "'" + input + "' /dev/null --curves /dev/null --svg /dev/null");
  EXPECT_EQ(null.status, 0) << null.err;
}

// With several outputs, no old file is replaced unless every one was written in full:
// the picture fails after the curves and the drawing were written, or the disk fills up
// (here: the file size limit) on the mesh after the picture was written. Every old file
// stays, and no temporary is left.
TEST_F(BatchExe, NoOldFileIsReplacedUnlessEveryOutputIsWritten) {
  const std::string curves = dir.file("c.obj"), svg = dir.file("d.svg"),
                    picture = dir.file("p.png"), out = dir.file("o.obj");
  // Names that may be in the folder after a run. A temporary file left beside an output would have
  // another name and show up as a stray.
  const std::vector<std::string> all = {"in.obj", "c.obj", "d.svg", "p.png", "o.obj"};
  const std::vector<std::string> args = {input,   out, "--curves", curves,
                                         "--svg", svg, "--render", picture};
  // Puts a recognisable old text into each output, its own path included, so that a file
  // overwritten with another one's content would be noticed too. It is called again before the
  // second failure, because the successful run in between replaces two of the files.
  auto oldFiles = [&] {
    for (const std::string& f : {curves, svg, picture, out})
      ASSERT_EQ(Generators::writeObjFile(f, "old " + f + "\n"), 0);
  };
  auto unchanged = [&] {
    for (const std::string& f : {curves, svg, picture, out})
      EXPECT_EQ(readText(f), "old " + f + "\n") << f;
    EXPECT_EQ(strayFiles(dir.path(), all), std::vector<std::string>());
  };

  oldFiles();
  const InProcessRun failedPicture = runInProcess(args, false);
  EXPECT_EQ(failedPicture.status, 1);
  EXPECT_NE(failedPicture.err.find("Error: no picture for " + picture + "\n"), std::string::npos);
  unchanged();

  // The picture (a few bytes) fits under the limit, the mesh does not.
  const InProcessRun complete = runInProcess({input, out, "--render", picture});
  ASSERT_EQ(complete.status, 0) << complete.err;
  const size_t meshSize = readText(out).size(), pictureSize = readText(picture).size();
  ASSERT_LT(pictureSize, meshSize);

  oldFiles();
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Going over the file size limit raises SIGXFSZ, which by default ends the process, here the
  // whole test program. With the signal ignored, the write fails with an error instead, and that
  // error's text is the "File too large" expected below.
  auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // The middle of the two sizes lets the picture through and stops the mesh: for 16 and 20000
  // bytes the limit is 10008. Only the soft limit is lowered; the hard one is kept, which allows
  // an ordinary process to raise the soft one again.
  small.rlim_cur = (pictureSize + meshSize) / 2;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const InProcessRun fullDisk = runInProcess({input, out, "--render", picture});
  // The limit applies to all that this process writes, so it is lifted before any check can print.
  // It also has to be lifted before the signal handler comes back, or a large write in between
  // could end the program.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);
  EXPECT_EQ(fullDisk.status, 1);
  EXPECT_NE(fullDisk.err.find("Error writing to mesh file " + out + ": File too large\n"),
            std::string::npos)
      << fullDisk.err;
  unchanged();
}

// A degenerate mesh (one triangle with collinear corners) on which every solve fails:
// status 1, a line saying that no stripes were computed, and no file.
TEST_F(BatchExe, FailedSolveExitsWithStatusOneAndWritesNothing) {
  const std::string flat = dir.file("collinear.obj"), out = dir.file("o.obj");
  // The three corners lie on the x axis, so the only triangle has area 0. The file itself is well
  // formed and is read without complaint; the failure has to come from the solve.
  ASSERT_EQ(Generators::writeObjFile(flat, "v 0 0 0\nv 1 0 0\nv 2 0 0\nf 1 2 3\n"), 0);
  RunResult r = runExe(dir, "'" + flat + "' '" + out + "'");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("inverse iteration failed"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Error: the solve failed, so no stripes were computed; " + out +
                       " was not written\n"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fileExists(out));
  EXPECT_EQ(r.out.find(" vertices, "), std::string::npos); // no summary line
}

// --stripes N sets the frequency to 2 pi N / d (d the bounding-box diagonal), so its file
// is byte for byte the one --frequency writes with that value; on a mesh without extent
// it fails.
TEST_F(BatchExe, StripesAcrossTheDiagonalSetTheFrequency) {
  Mesh mesh;
  ASSERT_EQ(readMeshFile(input, mesh), 0);
  // Both corners of the box start at the first vertex and not at zero; otherwise the origin would
  // count as part of the mesh and enlarge the box of a model that lies away from it. The mesh must
  // have a vertex, which the successful read above stands for.
  Vector lo = mesh.vertices[0].position, hi = lo;
  for (const Vertex& v : mesh.vertices) {
    lo = Vector(std::min(lo.x, v.position.x), std::min(lo.y, v.position.y),
                std::min(lo.z, v.position.z));
    hi = Vector(std::max(hi.x, v.position.x), std::max(hi.y, v.position.y),
                std::max(hi.z, v.position.z));
  }
  const double diagonal = (hi - lo).norm();
  ASSERT_GT(diagonal, 0.);
  char frequency[64];
  // Seventeen significant digits are enough to get the identical double back from text. With
  // fewer, the second run would use a slightly different frequency and the files could differ. For
  // a diagonal of 2, twelve stripes give 2 pi * 12 / 2, about 37.7.
  std::snprintf(frequency, sizeof frequency, "%.17g", 6.283185307179586 * 12. / diagonal);

  const std::string byStripes = dir.file("stripes.obj"), byFrequency = dir.file("frequency.obj");
  RunResult s = runExe(dir, "'" + input + "' '" + byStripes + "' --stripes 12");
  RunResult f = runExe(dir, "'" + input + "' '" + byFrequency + "' --frequency " + frequency);
  ASSERT_EQ(s.status, 0) << s.err;
  ASSERT_EQ(f.status, 0) << f.err;
  EXPECT_TRUE(readText(byStripes) == readText(byFrequency));
  RunResult plain = runExe(dir, "'" + input + "' '" + dir.file("plain.obj") + "'");
  // Guards against a comparison that proves nothing: if both options were ignored, the two files
  // above would still be equal. They must also differ from the file made with the default
  // frequency.
  EXPECT_FALSE(readText(byStripes) == readText(dir.file("plain.obj")));

  const std::string point = dir.file("point.obj");
  // All three corners are the same point, so the diagonal is 0 and the division by it has no
  // usable result. The run must say so and name the file, rather than go on with an infinite
  // frequency.
  ASSERT_EQ(Generators::writeObjFile(point, "v 1 1 1\nv 1 1 1\nv 1 1 1\nf 1 2 3\n"), 0);
  RunResult none = runExe(dir, "'" + point + "' '" + dir.file("o.obj") + "' --stripes 3");
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("Error: --stripes needs a mesh with extent; " + point +
                          " has a bounding-box diagonal of 0\n"),
            std::string::npos)
      << none.err;
  EXPECT_FALSE(fileExists(dir.file("o.obj")));
}

// Other formats go through the same reading path: a tetrahedron as OFF (upper-case
// extension) is processed and written as OBJ.
TEST_F(BatchExe, ReadsOtherFormatsByExtension) {
  const std::string tetrahedron = dir.file("tetra.OFF"), out = dir.file("tetra.obj");
  // The OFF header gives 4 vertices and 4 faces, with 0 for the edges. Indices in OFF count from 0
  // and in OBJ from 1, so reading and writing pass through a change of numbering.
  ASSERT_EQ(Generators::writeObjFile(tetrahedron, "OFF\n4 4 0\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n"
                                                  "3 0 2 1\n3 0 1 3\n3 0 3 2\n3 1 2 3\n"),
            0);
  RunResult r = runExe(dir, "'" + tetrahedron + "' '" + out + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind(tetrahedron + ": 4 vertices, 4 faces, 1 component, ", 0), 0u) << r.out;
  const std::string written = readText(out);
  EXPECT_EQ(countOccurrences(written, "\nv "), 3); // the first "v " line starts the file
  EXPECT_EQ(written.rfind("v ", 0), 0u);
  EXPECT_EQ(countOccurrences(written, "\nf "), 4);
}

TEST_F(BatchExe, InputWithoutFacesFailsAndWritesNothing) {
  std::string points = dir.file("points.obj");
  ASSERT_EQ(Generators::writeObjFile(points, "v 0 0 0\nv 1 0 0\n"), 0);
  RunResult r = runExe(dir, "'" + points + "' '" + dir.file("o.obj") + "'");
  EXPECT_EQ(r.status, 1);
  // Only the presence of a message is checked, not its wording. What matters here is the status
  // and that no output appears for a file that has vertices but no faces.
  EXPECT_NE(r.err, "");
  EXPECT_FALSE(fileExists(dir.file("o.obj")));
}

// The file must be byte for byte what the viewer's keys produce: the same
// session actions on a freshly read mesh.
TEST_F(BatchExe, WritesExactlyWhatTheViewerSequenceWrites) {
  // One set of options in two forms: as text for the tool and as values for the library calls.
  // They have to be kept in step by hand; a mismatch shows up as differing files. The last member
  // has a default so that four of the rows can leave it out.
  struct Case {
    const char* args;
    bool curvature;
    unsigned coordinates;
    double frequency; // 0: the mesh default
    double converge;  // 0: the fixed steps
    bool vertexOrdering = false;
  };
  const Case cases[] = {{"", false, 1, 0., 0.},
                        {"--coordinates 2 --frequency 17.5", false, 2, 17.5, 0.},
                        {"--field curvature --coordinates 2", true, 2, 0., 0.},
                        {"--converge=1e-9 --coordinates 2", false, 2, 0., 1e-9},
                        {"--ordering vertex --coordinates 2", false, 2, 0., 0., true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::string out = dir.file("batch.obj"), expected = dir.file("library.obj");
    RunResult r = runExe(dir, "'" + input + "' '" + out + "' " + c.args);
    ASSERT_EQ(r.status, 0) << r.err;

    Session session;
    const Mesh& mesh = session.mesh;
    // The library side repeats the run step by step: open the mesh, apply the settings, compute,
    // then write. The settings must be in place before the computation, since the result depends
    // on them.
    ASSERT_EQ(session.open(input), 0);
    if (c.frequency > 0.) {
      ASSERT_TRUE(session.setFrequency(c.frequency));
    }
    session.setCoordinates(c.coordinates);
    session.setConvergence(c.converge);
    session.setVertexOrdering(c.vertexOrdering);
    if (c.curvature)
      session.processCurvature();
    else
      session.processSmoothest();
    ASSERT_EQ(session.write(expected), 0);
    // The summary line ends with what the iterations reached, when asked for.
    const std::string iterations = session.iterationSummary();
    // The text about iterations has to be empty exactly when no tolerance was set. In the row with
    // 1e-9 both solves must also have reached the tolerance, so that the files are compared for
    // converged results.
    EXPECT_EQ(iterations.empty(), c.converge == 0.);
    if (!iterations.empty()) {
      // The text between " s, " and the line end pins the place of the iterations: directly after
      // the seconds and last on the summary line.
      EXPECT_NE(r.out.find(" s, " + iterations + "\n"), std::string::npos) << r.out;
      EXPECT_TRUE(session.lineField().iteration.converged && session.stripes().iteration.converged);
    }

    std::string written = readText(out);
    EXPECT_FALSE(written.empty());
    EXPECT_TRUE(written == readText(expected)) << "batch output differs from the library's";

    // Counts the singular faces again from the field itself instead of trusting the tool's number:
    // those with a non-zero index, leaving out the boundary faces. The expected summary is then
    // built from this count, with the singular form for exactly one.
    int singular = 0;
    for (const Face& f : mesh.faces)
      if (!f.isBoundary() && fieldIndex(session.operators(), session.lineField(), f) != 0.)
        singular++;
    std::string summary = "162 vertices, 320 faces, 1 component, " + std::to_string(singular) +
                          (singular == 1 ? " singular face, " : " singular faces, ");
    EXPECT_NE(r.out.find(summary), std::string::npos) << r.out;
    // The stripe message appears once per coordinate, so twice with --coordinates 2, while the
    // field message below appears once in either case: both coordinates come from the same field.
    // The two streams are joined, so the count does not depend on where the lines were printed.
    EXPECT_EQ(countOccurrences(r.out + r.err, "Computing stripe pattern..."),
              static_cast<int>(c.coordinates));
    EXPECT_EQ(countOccurrences(r.out + r.err,
                               c.curvature ? "Computing curvature-aligned direction field..."
                                           : "Computing globally smoothest direction field..."),
              1);
  }
}

// --curves writes what the viewer's `l` writes after the same keys, and the mesh file
// stays what it is without the option.
TEST_F(BatchExe, CurvesAreTheSessionsCurvesOfTheSameRun) {
  // Band edges of coordinate 1 are there: an OBJ group, or PLY edges "a b 1 curve 1".
  auto hasBandEdgesOfCoordinate1 = [](const std::string& text) {
    if (text.find("\ng coordinate1_edges\n") != std::string::npos) return true;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      // Splits the line at white space by reading words until the stream ends. A line counts if it
      // has five words with "1" as the third and fifth, which is how the PLY file marks a band
      // edge of that coordinate.
      std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
      if (w.size() == 5 && w[2] == "1" && w[4] == "1") return true;
    }
    return false;
  };
  for (const char* name : {"curves.obj", "curves.ply"}) {
    SCOPED_TRACE(name);
    const std::string curves = dir.file(name), expected = dir.file(std::string("ref_") + name);
    const std::string out = dir.file("with.obj"), plain = dir.file("without.obj");
    RunResult r = runExe(dir, "'" + input + "' '" + out + "' --coordinates 2 --curves '" + curves +
                                  "' --band-edges");
    ASSERT_EQ(r.status, 0) << r.err;
    // The same run without --curves, with the same number of coordinates. Its mesh file is the
    // reference that shows that writing curves has no effect on OUTPUT.
    ASSERT_EQ(runExe(dir, "'" + input + "' '" + plain + "' --coordinates 2").status, 0);
    EXPECT_TRUE(readText(out) == readText(plain));

    Session session;
    TestMeshes::captureStdout([&] {
      TestMeshes::captureStderr([&] {
        ASSERT_EQ(session.open(input), 0);
        session.setCoordinates(2);
        session.processSmoothest();
      });
    });
    StripeCurveOptions both;
    both.bandEdges = true;
    ASSERT_EQ(session.writeCurves(expected, both), 0);
    const std::string written = readText(curves);
    // Makes the comparison below worth something: if --band-edges were ignored on both sides, two
    // equal files without any band edges would pass.
    EXPECT_TRUE(hasBandEdgesOfCoordinate1(written));
    EXPECT_TRUE(written == readText(expected)) << "batch curves differ from the session's";
  }
  RunResult w = runExe(dir, "'" + input + "' '" + dir.file("o.obj") + "' --curves '" +
                                dir.file("no/dir/c.obj") + "'");
  EXPECT_EQ(w.status, 1);
  EXPECT_NE(w.err.find("Error writing to curve file " + dir.file("no/dir/c.obj")),
            std::string::npos)
      << w.err;
}

TEST_F(BatchExe, TimingsTableListsEveryStage) {
  RunResult r = runExe(dir, "'" + input + "' '" + dir.file("o.obj") + "' --timings");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* stage :
       {"read and build", "smooth structure and mass matrices", "field assembly", "field solve",
        "stripe assembly", "stripe solve", "integration", "gluing", "write", "total"}) {
    // The name is searched for together with the line break before it and the blank after it, so
    // "write" is not found inside "curve write" and each stage needs a line of its own.
    EXPECT_NE(r.out.find("\n" + std::string(stage) + " "), std::string::npos) << stage;
  }
  RunResult plain = runExe(dir, "'" + input + "' '" + dir.file("o.obj") + "'");
  // Without --timings no stage name may appear on standard output, which shows that the table is
  // tied to the option.
  EXPECT_EQ(plain.out.find("field solve"), std::string::npos);
}

// The square [0,1]^2 as n x n cells like Generators::flatGrid(n), but each
// cell split along its other diagonal: the same vertices, another pattern.
std::string flippedGrid(int n) {
  std::ostringstream out;
  // The default of six digits would move a coordinate such as 1/12 noticeably. With 17 digits the
  // reader gets back the exact double of i / n.
  out.precision(17);
  for (int j = 0; j <= n; j++)
    for (int i = 0; i <= n; i++) out << "v " << double(i) / n << " " << double(j) / n << " 0\n";
  // OBJ numbers vertices from 1, and they are written row by row with n + 1 in each. For n = 12
  // the first corner is 1 and the last is 12 * 13 + 12 + 1 = 169.
  auto id = [n](int i, int j) { return j * (n + 1) + i + 1; };
  for (int j = 0; j < n; j++) {
    for (int i = 0; i < n; i++) {
      // The two triangles of a cell share the edge from its lower right to its upper left corner.
      // Both list their corners counter-clockwise, so the whole grid faces +z and neighbouring
      // triangles agree in orientation.
      out << "f " << id(i, j) << " " << id(i + 1, j) << " " << id(i, j + 1) << "\n";
      out << "f " << id(i + 1, j) << " " << id(i + 1, j + 1) << " " << id(i, j + 1) << "\n";
    }
  }
  return out.str();
}

// Every corner coordinate and vertex stripe value after the viewer's space
// key with two coordinates, as raw doubles (the written file rounds them).
std::vector<double> processedValues(const std::string& path) {
  Session session;
  // A file that cannot be read gives an empty list. Callers have to check for that, because two
  // empty lists would compare as equal.
  if (session.open(path) != 0) return {};
  session.setCoordinates(2);
  session.processSmoothest();
  const StripeCoordinates& stripes = session.stripes();
  const std::vector<Complex>& direction = session.lineField().direction;
  std::vector<double> values;
  for (const Complex& t : stripes.texcoord) values.insert(values.end(), {t.re, t.im});
  // The same index is used for the field's directions and for the stripe values, so both arrays
  // must have one entry per vertex. The order of the numbers is fixed, which lets two results be
  // compared position by position.
  for (size_t v = 0; v < direction.size(); v++)
    values.insert(values.end(), {direction[v].re, direction[v].im, stripes.parameterization[v].re,
                                 stripes.parameterization[v].im});
  return values;
}

// processedValues computed in a child process forked now, before this
// process has seen a mesh of the same size.
std::vector<double> processedValuesInChild(const std::string& path) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  // The child starts with a copy of the parent's memory, including whatever the solvers have kept
  // so far. Its result counts as fresh only if the parent has not yet processed a mesh of this
  // size, hence the early call in the test below.
  if (pid == 0) {
    close(fds[0]);
    std::vector<double> v = processedValues(path);
    const char* p = reinterpret_cast<const char*>(v.data());
    size_t left = v.size() * sizeof(double);
    while (left > 0) {
      // A pipe may take fewer bytes than offered, so the loop goes on from where the last write
      // stopped. An error ends the child with status 1, which the parent turns into an empty
      // result.
      ssize_t n = write(fds[1], p, left);
      if (n <= 0) _exit(1);
      p += n;
      left -= size_t(n);
    }
    // _exit leaves at once, without exit handlers, destructors of static objects or flushing of
    // copied output buffers. A plain return would let the child carry on with the rest of the test
    // program beside its parent.
    _exit(0);
  }
  // The parent must close its own copy of the writing end: a read reports the end of the data only
  // when no writer is left, so the loop below would otherwise wait forever.
  close(fds[1]);
  std::string bytes;
  char buf[1 << 14];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) bytes.append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  // Waiting comes after the reading has finished. In the other order a child with more data than
  // the pipe holds would block in its write while the parent waits for it to exit.
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  std::vector<double> v(bytes.size() / sizeof(double));
  // The bytes are copied into real doubles rather than read through a cast pointer, as the
  // string's buffer is not an array of doubles. Copying keeps each bit, which printing and parsing
  // the numbers might not.
  std::memcpy(v.data(), bytes.data(), v.size() * sizeof(double));
  return v;
}

// After a mesh of the same size but another connectivity, and when run
// again, a mesh must get bit for bit the values it gets in a process that
// never saw either: whatever the solvers keep between calls may change the
// cost of a run but never its result.
TEST_F(BatchExe, EarlierMeshOfTheSameSizeDoesNotLeakIntoTheNext) {
  std::string first = dir.file("disk.obj"), second = dir.file("flipped.obj");
  // 169 vertices each.
  ASSERT_EQ(Generators::writeObjFile(first, Generators::flatDisk(7)), 0);
  ASSERT_EQ(Generators::writeObjFile(second, flippedGrid(12)), 0);
  // Must stay in front of the calls below. Once this process has worked on either mesh, a forked
  // child would inherit the solvers' state and would no longer be an independent reference.
  std::vector<double> fresh = processedValuesInChild(second);
  ASSERT_FALSE(fresh.empty());

  // The disk is processed only for what it leaves behind in the solvers. Its values are not
  // compared; the check just makes sure that it was really read.
  ASSERT_FALSE(processedValues(first).empty());
  EXPECT_TRUE(processedValues(second) == fresh) << "after another mesh of the same size";
  // The first run of the second mesh follows a different mesh, this one follows itself, so a kept
  // analysis may be reused here. Both must match the fresh values exactly; a NaN anywhere would
  // fail too, since it is not equal to itself.
  EXPECT_TRUE(processedValues(second) == fresh) << "with the analysis of its own first run";
}

// ---------------------------------------------------------------------------
// Streams, exit status and the outputs of the executable

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops the line breaks, and a break at the very end adds no empty entry: "a\nb\n" gives
  // two lines and an empty text gives none. A last line without a break is still returned.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Arguments -> exit status, standard output and standard error. Standard output holds the
// results alone (the summary, which names INPUT, or the JSON object); the progress lines go
// to standard error, and -q drops them. A bad output is refused before anything is read.
TEST_F(BatchExe, ArgumentsGiveTheirStatusAndStreams) {
  const std::string o = dir.file("o.obj");
  // Two folders take the names that --material derives for its own files: folder.obj needs
  // folder.mtl, and pic.obj needs pic_stripes.png. The mesh outputs themselves are free, so only
  // the check of the derived files can refuse these runs.
  ASSERT_EQ(
      std::system(
          ("mkdir '" + dir.file("folder.mtl") + "' '" + dir.file("pic_stripes.png") + "'").c_str()),
      0);
  const std::string summaryStart = input + ": 162 vertices, 320 faces, 1 component, ";
  const std::string jsonStart =
      "{\"file\": \"" + input + "\", \"vertices\": 162, \"faces\": 320, \"components\": 1, ";
  // What standard output must hold. SummaryAndTable differs from Summary by the timings table
  // after the first two lines.
  enum class Out { Empty, Summary, SummaryAndTable, Json, Version };
  // How standard error is judged. Exactly means that the message is all there is, which rules out
  // progress lines; StartsWith is for argument errors, where the usage line follows the message.
  enum class Err { Empty, Progress, Exactly, StartsWith };
  struct Case {
    std::string args;
    int status;
    Out out;
    Err err;
    std::string message; // for Err::Exactly and Err::StartsWith
  };
  const std::string missing = dir.file("no/such/dir/x");
  const Case cases[] = {
      {"--version", 0, Out::Version, Err::Empty, ""},
      // At one stripe across, the mesh resolves the stripes: no coarse-mesh warning.
      {"'" + input + "' '" + o + "' --stripes 1", 0, Out::Summary, Err::Progress, ""},
      {"'" + input + "' '" + o + "' -q --stripes 1", 0, Out::Summary, Err::Empty, ""},
      {"-q '" + input + "' '" + o + "' --timings --stripes 1", 0, Out::SummaryAndTable, Err::Empty,
       ""},
      {"'" + input + "' '" + o + "' --json --quiet --stripes 1", 0, Out::Json, Err::Empty, ""},
      {"'" + input + "' '" + o + "' --json --stripes 1", 0, Out::Json, Err::Progress, ""},
      {"'" + input + "' '" + o + "' --converge 1e-3", 1, Out::Empty, Err::StartsWith,
       "lineweave-batch: --converge takes its tolerance after '=': write --converge=1e-3\n"},
      {"'" + input + "' '" + o + "' --svg '" + missing + ".svg'", 1, Out::Empty, Err::Exactly,
       "Error writing to drawing file " + missing + ".svg: No such file or directory\n"},
      {"'" + input + "' '" + o + "' -q --curves '" + missing + ".obj'", 1, Out::Empty, Err::Exactly,
       "Error writing to curve file " + missing + ".obj: No such file or directory\n"},
      {"'" + input + "' '" + dir.file("folder.obj") + "' --material", 1, Out::Empty, Err::Exactly,
       "Error writing to material file " + dir.file("folder.mtl") + ": Is a directory\n"},
      {"'" + input + "' '" + dir.file("pic.obj") + "' --material", 1, Out::Empty, Err::Exactly,
       "Error: could not open file " + dir.file("pic_stripes.png") +
           " for output: Is a directory\n"},
      {"'" + input + "' /dev/null --material", 1, Out::Empty, Err::Exactly,
       "Error: --material needs OUTPUT.obj to be a file, not /dev/null\n"},
      {"'" + input + "' '" + dir.file("o.ply") + "' --material", 1, Out::Empty, Err::Exactly,
       "Error: --material needs OUTPUT.obj to be an OBJ file, not " + dir.file("o.ply") + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // The same o.obj is used by most rows. Without removing it, the check that a refused run wrote
    // nothing would find the file of an earlier successful one.
    std::remove(o.c_str());
    const RunResult r = runExe(dir, c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    const std::vector<std::string> out = linesOf(r.out);
    switch (c.out) {
    case Out::Empty:
      EXPECT_EQ(r.out, "");
      EXPECT_FALSE(fileExists(o));
      break;
    case Out::Version:
      EXPECT_EQ(r.out, batchVersion() + "\n");
      break;
    case Out::Summary:
    case Out::SummaryAndTable:
      ASSERT_FALSE(out.empty());
      ASSERT_GE(out.size(), 2u) << r.out;
      EXPECT_EQ(out[0].rfind(summaryStart, 0), 0u) << out[0];
      EXPECT_EQ(out[1].rfind("Resolution: ", 0), 0u) << r.out;
      // Compares two conditions with each other: exactly two lines for a plain summary, and more
      // than two when the table was asked for. The third line may therefore be read just below.
      EXPECT_EQ(out.size() == 2, c.out == Out::Summary) << r.out;
      if (c.out == Out::SummaryAndTable) {
        EXPECT_EQ(out[2].rfind("stage ", 0), 0u) << r.out;
      }
      break;
    case Out::Json:
      ASSERT_EQ(out.size(), 1u) << r.out;
      EXPECT_EQ(out[0].rfind(jsonStart, 0), 0u) << out[0];
      EXPECT_EQ(out[0].back(), '}');
      EXPECT_NE(out[0].find(", \"stages\": {\"read and build\": "), std::string::npos);
      break;
    }
    switch (c.err) {
    case Err::Empty:
      EXPECT_EQ(r.err, "");
      break;
    case Err::Progress:
      // The two progress lines of the computation, perhaps with status lines of a stage.
      EXPECT_EQ(countOccurrences(r.err, "Computing globally smoothest direction field...\n"), 1);
      EXPECT_EQ(countOccurrences(r.err, "Computing stripe pattern...\n"), 1);
      // Besides the two counted lines, other lines may appear only if they begin with "Computing "
      // or with two blanks, as the status lines do. A warning would fail here, which is why these
      // rows ask for a single stripe across the mesh.
      for (const std::string& line : linesOf(r.err))
        EXPECT_TRUE(line.rfind("Computing ", 0) == 0 || line.rfind("  ", 0) == 0) << line;
      break;
    case Err::Exactly:
      EXPECT_EQ(r.err, c.message);
      break;
    case Err::StartsWith:
      EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
      break;
    }
  }
}

// `lineweave-batch in.obj /dev/stdout | gzip`: standard output carries the file alone and
// the summary goes to standard error, after the file was written.
TEST_F(BatchExe, FileOnStandardOutputKeepsItClean) {
  const std::string file = dir.file("file.obj"), piped = dir.file("piped.obj"),
                    err = dir.file("err.txt");
  ASSERT_EQ(runExe(dir, "'" + input + "' '" + file + "' -q").status, 0);
  const std::string cmd =
      "'" + batchExe() + "' '" + input + "' /dev/stdout 2>'" + err + "' | cat >'" + piped + "'";
  // The status of a pipeline is that of its last command, so the 0 checked here comes from cat and
  // says nothing about the tool. Whether the tool succeeded is seen from the bytes that arrived
  // and from the lines in err.txt.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_TRUE(readText(piped) == readText(file));
  const std::vector<std::string> lines = linesOf(readText(err));
  // The last three lines are addressed from the end, because a varying number of progress lines
  // may come first. Without this check the index below could fall outside the list.
  ASSERT_GE(lines.size(), 3u);
  // The summary and the resolution, then the coarse-mesh warning of this mesh.
  EXPECT_EQ(lines[lines.size() - 3].rfind(input + ": 162 vertices, 320 faces, ", 0), 0u)
      << readText(err);
  EXPECT_EQ(lines[lines.size() - 2].rfind("Resolution: ", 0), 0u) << readText(err);
  EXPECT_EQ(lines.back().rfind("Warning: the mesh is too coarse", 0), 0u) << readText(err);
}

// The picture's target is checked as early as the others.
TEST_F(BatchExe, UnwritablePictureFailsBeforeTheInputIsRead) {
  const std::string missing = dir.file("no/such/dir/p.png");
  const InProcessRun r = runInProcess({input, dir.file("o.obj"), "--render", missing});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Error: could not open file " + missing + " for output: No such file or directory\n");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(r.readInput);
}

// --material: the default OBJ with two lines before it, the material and its texture
// beside it; the OBJ reads back.
TEST_F(BatchExe, MaterialMakesTheObjOpenStriped) {
  for (const unsigned coordinates : {1u, 2u}) {
    SCOPED_TRACE(coordinates);
    const std::string args = " --coordinates " + std::to_string(coordinates) + " -q";
    const std::string plain = dir.file("plain.obj"), out = dir.file("striped.obj");
    ASSERT_EQ(runExe(dir, "'" + input + "' '" + plain + "'" + args).status, 0);
    const RunResult r = runExe(dir, "'" + input + "' '" + out + "' --material" + args);
    ASSERT_EQ(r.status, 0) << r.err;
    // The comparison covers the whole file: the two material lines, then the plain output without
    // any change. The names in it are relative, so the three files can be moved together.
    EXPECT_TRUE(readText(out) == "mtllib striped.mtl\nusemtl stripes\n" + readText(plain));
    const std::string material = readText(dir.file("striped.mtl"));
    EXPECT_NE(material.find("\nnewmtl stripes\n"), std::string::npos) << material;
    EXPECT_NE(material.find("\nmap_Kd striped_stripes.png\n"), std::string::npos) << material;

    Image texture;
    ASSERT_EQ(texture.readPng(dir.file("striped_stripes.png").c_str()), 0);
    const Image expected = stripeTexture(coordinates);
    // The sizes have to agree before the loop below, which uses an index of the one image to read
    // from the other.
    ASSERT_EQ(texture.width(), expected.width());
    ASSERT_EQ(texture.height(), expected.height());
    // readPng gives red, green, blue; the texture is stored blue, green, red.
    double worst = 0.;
    for (size_t k = 0; k < texture.pixels.size(); k++) {
      // Swaps the first and third sample within each pixel: k - k % 3 is the pixel's start and 2 -
      // k % 3 the mirrored place. Thus 3 maps to 5, 4 to itself and 5 to 3.
      const size_t swapped = k - k % 3 + (2 - k % 3);
      worst = std::max(worst, double(std::fabs(texture.pixels[k] - expected.pixels[swapped])));
    }
    // The PNG holds 8 bits per sample, so a value can come back slightly changed. One step of
    // 1/255, with a little room for the arithmetic, is the most that is accepted.
    EXPECT_LE(worst, 1. / 255. + 1e-6);

    Session session;
    TestMeshes::captureStderr([&] { ASSERT_EQ(session.open(out), 0); });
    EXPECT_EQ(session.mesh.vertices.size(), 162u);
  }
}

TEST(BatchMaterial, FilesBesideTheOutput) {
  // Only the last extension of the file name is cut off, in either case of letters. A dot in a
  // folder name does not count, as "a.b/out" shows, and a name that consists of the extension
  // alone is kept whole, so ".obj" gives ".obj.mtl".
  const std::pair<std::string, std::string> cases[] = {{"out.obj", "out"},
                                                       {"dir/out.OBJ", "dir/out"},
                                                       {"a.b/out", "a.b/out"},
                                                       {"a.b/out.v2.obj", "a.b/out.v2"},
                                                       {".obj", ".obj"}};
  for (const auto& [output, stem] : cases) {
    EXPECT_EQ(materialFile(output), stem + ".mtl") << output;
    EXPECT_EQ(textureFile(output), stem + "_stripes.png") << output;
  }
}

// Darkness of a texture sample between the surface colour (0) and the ink (1), from its
// red sample (the last of blue, green, red).
double darkness(const Image& image, int x, int y) {
  const double base = 1., ink = 0.16;
  // Maps the red sample linearly: 1 gives 0, 0.16 gives 1 and the middle value 0.58 gives 0.5.
  // Each pixel has three samples, and + 2 selects the last of them. The row is widened to size_t
  // before it is multiplied.
  return (base - image.pixels[3 * (size_t(y) * image.width() + x) + 2]) / (base - ink);
}

// One stripe period across the texture, dark at u = 0 where the viewer draws coordinate pi:
// even about u = 0 (so the repeated texture joins without a seam), half dark with one
// coordinate and constant along v; with two, a grid.
TEST(BatchMaterial, StripeTextureTilesAndCoversItsDuty) {
  const int n = 64;
  for (const unsigned coordinates : {1u, 2u}) {
    SCOPED_TRACE(coordinates);
    const Image t = stripeTexture(coordinates, n);
    ASSERT_EQ(t.width(), n);
    ASSERT_EQ(t.height(), n);
    double sum = 0.;
    for (int y = 0; y < n; y++)
      for (int x = 0; x < n; x++) {
        const double d = darkness(t, x, y);
        sum += d;
        // Pixel x has its centre at (x + 0.5) / n, so n - 1 - x has the mirrored position 1 - u:
        // with 64 pixels, column 0 pairs with column 63. Equal darkness there means that the
        // pattern meets itself when the texture repeats.
        EXPECT_NEAR(d, darkness(t, n - 1 - x, y), 1e-6) << x << " " << y;
        EXPECT_NEAR(d, darkness(t, x, n - 1 - y), 1e-6) << x << " " << y;
        if (coordinates == 1) {
          EXPECT_NEAR(d, darkness(t, x, 0), 1e-6);
        }
      }
    const double duty = coordinates == 1 ? 0.5 : 0.14;
    // With two coordinates a pixel stays clear only where neither set of lines covers it, a share
    // of 0.86 * 0.86 = 0.7396. The grid thus covers 0.2604 of the texture and not twice 0.14,
    // because the crossings count once.
    const double covered = coordinates == 1 ? duty : 1. - (1. - duty) * (1. - duty);
    EXPECT_NEAR(sum / (n * n), covered, 1e-4);
    EXPECT_NEAR(darkness(t, 0, n / 2), 1., 1e-6);     // u = 0: ink
    EXPECT_NEAR(darkness(t, n / 2, n / 2), 0., 1e-6); // u = 1/2: the surface
  }
}

// ---------------------------------------------------------------------------
// Views without a state file

Vector turned(const Quaternion& rotation, const Vector& p) {
  double m[16];
  Camera::rotationMatrix(rotation, m);
  // The matrix is stored column by column, so the first row is m[0], m[4], m[8]. Reading it row by
  // row would apply the inverse rotation, and the signs expected in the test below would be
  // reversed.
  return Vector(m[0] * p.x + m[4] * p.y + m[8] * p.z, m[1] * p.x + m[5] * p.y + m[9] * p.z,
                m[2] * p.x + m[6] * p.y + m[10] * p.z);
}

// The eye sits on the view's -z axis: the model direction turned onto -z is the one it
// looks from. Moving right round the model, the eye comes to its -x side (the right of a
// fresh view, whose image mirrors x); rising, it looks down the +y axis.
TEST(BatchView, AzimuthAndElevationOrbitTheEye) {
  const double s = std::sqrt(0.5);
  // Two angles and the direction in the model that must end up pointing at the eye after the
  // rotation.
  struct Case {
    double azimuth, elevation;
    Vector towardsEye; // model direction that faces the eye
  };
  // The row with 90 and 45 degrees checks the order of the two turns: the eye goes round to -x and
  // then rises halfway towards +y, which gives (-s, s, 0). At an elevation of 90 the azimuth no
  // longer changes the direction, so two rows share +y.
  const Case cases[] = {{0., 0., Vector(0., 0., -1.)},  {90., 0., Vector(-1., 0., 0.)},
                        {-90., 0., Vector(1., 0., 0.)}, {180., 0., Vector(0., 0., 1.)},
                        {0., 90., Vector(0., 1., 0.)},  {0., -90., Vector(0., -1., 0.)},
                        {90., 45., Vector(-s, s, 0.)},  {90., 90., Vector(0., 1., 0.)},
                        {45., 0., Vector(-s, 0., -s)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.azimuth) + " " + std::to_string(c.elevation));
    const Quaternion q = orbitRotation(c.azimuth, c.elevation);
    EXPECT_NEAR(q.norm(), 1., 1e-12);
    const Vector t = turned(q, c.towardsEye);
    EXPECT_NEAR(t.x, 0., 1e-12);
    EXPECT_NEAR(t.y, 0., 1e-12);
    EXPECT_NEAR(t.z, -1., 1e-12);
    // The model's up stays up in the picture (no roll): +y turns into the upper half.
    if (std::fabs(c.elevation) < 90.) {
      EXPECT_GT(turned(q, Vector(0., 1., 0.)).y, 0.);
    }
  }
}

// After --fit every vertex lies inside the window with a margin of 5 % of its height, and
// the model fills it: some vertex reaches the margin.
TEST(BatchView, FitFillsTheWindowWithinTheMargin) {
  TempDir dir;
  // A box ten times as long as it is thick, away from the origin.
  const std::string box = dir.file("box.obj"), sphere = dir.file("sphere.obj");
  ASSERT_EQ(Generators::writeObjFile(box, "v 3 1 1\nv 13 1 1\nv 13 2 1\nv 3 2 1\n"
                                          "v 3 1 2\nv 13 1 2\nv 13 2 2\nv 3 2 2\n"
                                          "f 1 3 2\nf 1 4 3\nf 5 6 7\nf 5 7 8\nf 1 2 6\nf 1 6 5\n"
                                          "f 2 3 7\nf 2 7 6\nf 3 4 8\nf 3 8 7\nf 4 1 5\nf 4 5 8\n"),
            0);
  ASSERT_EQ(Generators::writeObjFile(sphere, Generators::bumpySphere(2, 0.25)), 0);
  struct Case {
    std::string mesh;
    double azimuth, elevation;
    int width, height;
  };
  const Case cases[] = {{box, 0., 0., 512, 512},      {box, 30., 20., 800, 300},
                        {box, 90., 0., 300, 800},     {sphere, 0., 0., 512, 512},
                        {sphere, 10., 60., 640, 480}, {box, 0., 90., 200, 900}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mesh + " " + std::to_string(c.azimuth) + " " + std::to_string(c.elevation) +
                 " " + std::to_string(c.width) + "x" + std::to_string(c.height));
    Mesh mesh;
    TestMeshes::captureStderr([&] { ASSERT_EQ(readMeshFile(c.mesh, mesh), 0); });
    ViewerState view;
    // The rotation and the window size are inputs of the fit and have to be set before it, because
    // how much room the model needs depends on both. The cases include windows much wider and much
    // taller than the model's outline.
    view.rotation = orbitRotation(c.azimuth, c.elevation);
    view.width = c.width;
    view.height = c.height;
    fitView(mesh, view);
    const ViewProjection projection(view, mesh);
    // The margin is measured by the height on all four sides: an 800x300 window keeps 15 pixels
    // free at the left and right too, not 5 % of its width.
    const double margin = 0.05 * c.height;
    double slack = INFINITY; // the least distance of a vertex from the margin
    for (const Vertex& v : mesh.vertices) {
      const ViewProjection::Pixel p = projection.project(v.position);
      // The depth is tested first because the pixel position of a point at or behind the eye would
      // mean nothing, and the distances below could look right by accident.
      ASSERT_GT(p.depth, 0.);
      slack = std::min(
          {slack, p.x - margin, c.width - margin - p.x, p.y - margin, c.height - margin - p.y});
    }
    // Two bounds work together: not below zero, apart from rounding, means that no vertex enters
    // the margin, and under half a pixel means that at least one vertex nearly touches it. The
    // first alone would accept a tiny model in the middle of the window.
    EXPECT_GT(slack, -1e-3);
    EXPECT_LT(slack, 0.5); // half a pixel from the margin
  }
}

// --size is the drawing's window too; --fit moves the drawing's silhouette to the margin.
TEST_F(BatchExe, SizeAndFitShapeTheDrawing) {
  const std::string svg = dir.file("d.svg"), o = dir.file("o.obj");
  RunResult r = runExe(dir, "'" + input + "' '" + o + "' -q --svg '" + svg +
                                "' --size 300x200 --azimuth 20 --elevation 10 --fit");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string text = readText(svg);
  EXPECT_NE(text.find("width=\"300\" height=\"200\" viewBox=\"0 0 300 200\""), std::string::npos);
  // Starts with an inverted, infinite box. If the drawing had no points at all, it would stay that
  // way and the checks of the top and bottom below would fail instead of passing unnoticed.
  double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
  for (size_t p = text.find("points=\""); p != std::string::npos;
       p = text.find("points=\"", p + 1)) {
    // points=" is 8 characters long, so the list starts at p + 8 and its length is the position of
    // the closing quote less p + 8.
    std::istringstream points(text.substr(p + 8, text.find('"', p + 8) - p - 8));
    double x, y;
    char comma;
    // Each pair has the form "x,y": the comma is read into its own variable, and the blank between
    // pairs is skipped by the stream. The loop ends at the end of the list, when no further number
    // can be read.
    while (points >> x >> comma >> y) {
      lo[0] = std::min(lo[0], x), hi[0] = std::max(hi[0], x);
      lo[1] = std::min(lo[1], y), hi[1] = std::max(hi[1], y);
    }
  }
  // The silhouette lies within the 10-pixel margin and reaches it at the top and bottom
  // (the sphere is wider than the window's height allows), within a few pixels.
  EXPECT_GE(lo[0], 10. - 1.);
  EXPECT_LE(hi[0], 290. + 1.);
  EXPECT_NEAR(lo[1], 10., 3.);
  EXPECT_NEAR(hi[1], 190., 3.);
}

// ---------------------------------------------------------------------------
// Progress

TEST(BatchProgress, StatusLineNamesTheStageAndItsSteps) {
  Progress::Report none;
  Progress::Report step7;
  // Other reports are copied from this one and differ by a field or two: one without a known total
  // and one in its second pass. The scope tells which solve the steps belong to.
  step7.stage = "Stripe pattern", step7.step = 7, step7.steps = 20, step7.pass = 1,
  step7.scope = 12;
  Progress::Report open = step7;
  open.steps = 0;
  Progress::Report second = step7;
  second.pass = 2, second.step = 3;
  struct Case {
    Stage stage;
    Progress::Report report;
    long scope;
    double seconds;
    const char* line;
  };
  // The percentage counts finished steps: while step 7 of 20 is running, 6 are done, which is 30
  // %, and step 3 gives 10 %. Without a total neither "of" nor a percentage is printed. Where no
  // steps of the current scope are known, a solve is shown as factorising; a stage that is not a
  // solve shows just its name and time.
  const Case cases[] = {
      {Stage::ReadBuild, none, 3, 1.04, "  read and build, 1.0 s"},
      {Stage::StripeAssembly, step7, 12, 2., "  stripe assembly, 2.0 s"},
      {Stage::FieldSolve, none, 5, 2., "  field solve: factorising, 2.0 s"},
      // Steps of an earlier scope (the first coordinate's) are not this one's.
      {Stage::StripeSolve, step7, 14, 9.25, "  stripe solve: factorising, 9.2 s"},
      {Stage::StripeSolve, step7, 12, 4.06, "  stripe solve: step 7 of 20 (30%), 4.1 s"},
      {Stage::FieldSolve, open, 12, 4.1, "  field solve: step 7, 4.1 s"},
      {Stage::StripeSolve, second, 12, 9.2, "  stripe solve: pass 2, step 3 of 20 (10%), 9.2 s"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(progressLine(c.stage, c.report, c.scope, c.seconds), c.line);
}

// Whatever the library prints on either stream lands, line by line and in order, on the
// one stream the console was given; quiet drops the progress lines and nothing else.
// Afterwards both streams are back.
TEST(BatchProgress, ConsoleSendsEveryLineToStandardError) {
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet);
    std::ostringstream err;
    Progress progress;
    std::string after;
    // The captures stand for the real streams outside the console. Only what is printed after the
    // console has stopped may reach them, so any text that slipped past it would show up in the
    // comparisons at the end.
    const std::string stdoutText = TestMeshes::captureStdout([&] {
      after = TestMeshes::captureStderr([&] {
        // The console takes over both streams from here until stop is called and writes what it
        // collects to err.
        BatchConsole console(err, quiet, false, progress);
        std::cout << "Computing globally smoothest direction field..." << std::endl;
        std::cerr << "Warning: vertex 3 is isolated\n";
        // A line written in two parts must arrive as one, so the console has to hold back text
        // until its line break. The texts are mixed between the two streams to show that their
        // order is kept across them.
        std::cout << "half a ";
        std::cout << "line\n";
        std::cerr << "Computing stripe pattern..." << std::endl;
        std::cerr << "Error: it broke" << std::endl;
        std::cerr << "no line end";
        // Stopping has to pass on text that is still waiting for its line break, adding the break
        // itself, and give the streams back. The two lines printed afterwards prove the second
        // part.
        console.stop();
        std::cout << "result\n";
        std::cerr << "later\n";
      });
    });
    const std::string progressLines =
        quiet ? "" : "Computing globally smoothest direction field...\n";
    // The two "Computing" lines vanish when quiet, although one was printed on standard output and
    // the other on standard error: the text decides and not the stream. Warnings, errors and
    // ordinary lines stay.
    EXPECT_EQ(err.str(), progressLines + "Warning: vertex 3 is isolated\nhalf a line\n" +
                             (quiet ? "" : "Computing stripe pattern...\n") +
                             "Error: it broke\nno line end\n");
    EXPECT_EQ(stdoutText, "result\n");
    EXPECT_EQ(after, "later\n");
  }
}

} // namespace

// ---------------------------------------------------------------------------
// Alignment

TEST(BatchAlign, OptionsAndTheirRefusals) {
  BatchOptions o;
  ASSERT_EQ(parseBatchArguments(
                {"a", "b", "--align", "s.obj", "--align-weight=2.5", "--align-features", "30"}, o),
            "");
  EXPECT_EQ(o.align, "s.obj");
  EXPECT_EQ(o.alignWeight, 2.5);
  EXPECT_TRUE(o.alignFeatures);
  EXPECT_EQ(o.featureAngle, 30.);
  // The options of the first parse are passed in again on purpose. The weight going back from 2.5
  // to 1 and the empty file name show that parsing starts from the defaults and keeps nothing of
  // an earlier call. An angle of 0 is the lowest accepted value.
  ASSERT_EQ(parseBatchArguments({"a", "b", "--align-features=0"}, o), "");
  EXPECT_EQ(o.alignWeight, 1.); // the default
  EXPECT_TRUE(o.align.empty());

  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  // The weight accepts 0 but nothing negative or not finite, and the angle's upper end is
  // excluded: 180 itself is refused. The last two rows are combinations in which each option is
  // valid by itself.
  const Case cases[] = {
      {{"a", "b", "--align"}, "--align needs a value"},
      {{"a", "b", "--align="}, "--align needs a file name"},
      {{"a", "b", "--align-weight", "1"},
       "--align-weight needs --align FILE or --align-features ANGLE"},
      {{"a", "b", "--align", "s", "--align-weight", "-1"},
       "--align-weight must be a finite number, 0 or more, not '-1'"},
      {{"a", "b", "--align", "s", "--align-weight", "nan"},
       "--align-weight must be a finite number, 0 or more, not 'nan'"},
      {{"a", "b", "--align", "s", "--align-weight", "inf"},
       "--align-weight must be a finite number, 0 or more, not 'inf'"},
      {{"a", "b", "--align-features", "180"},
       "--align-features must be an angle in degrees from 0 to less than 180, not '180'"},
      {{"a", "b", "--align-features", "-5"},
       "--align-features must be an angle in degrees from 0 to less than 180, not '-5'"},
      {{"a", "b", "--align-features", "sharp"},
       "--align-features must be an angle in degrees from 0 to less than 180, not 'sharp'"},
      {{"a", "b", "--align", "s", "--field", "curvature"},
       "--align aligns the smoothest field, not --field curvature"},
      {{"a", "b", "--align-features", "30", "--refine"},
       "--align-features and --refine cannot be used together"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseBatchArguments(c.args, o), c.error) << c.args.back();
  }
}

TEST(BatchAlign, StrokeFileRefusalsNameFileAndLineAndWriteNothing) {
  TempDir dir;
  const std::string in = dir.file("grid.obj"), out = dir.file("out.obj");
  ASSERT_TRUE(TestMeshes::writeText(in, Generators::flatGrid(6)));
  // A stroke file and the end of its message. Most rows name the line after the path, counted from
  // 1, and the row without strokes has no single line to blame.
  struct Case {
    const char* name;
    const char* text;
    std::string error; // after "Error: --align PATH"
  };
  const std::vector<Case> cases = {
      {"bad index", "v 0 0 0\nv 1 1 0\nl 1 4\n",
       ":3: vertex 4 is not among the 2 vertices read so far ('l 1 4')"},
      {"bad number", "v 0 0 0\nv 1 one 0\nl 1 2\n",
       ":2: 'one' is not a finite number ('v 1 one 0')"},
      {"no strokes", "v 0 0 0\n", ": the file holds no stroke ('l' line)"},
      {"off the surface", "v 0.1 0.1 0\nv 0.9 0.9 2\nl 1 2\n",
       ":2: the stroke point is 2 from the surface, more than 0.0141421 (1 % of the mesh's size): "
       "the strokes must lie on the surface"},
  };
  for (const Case& c : cases) {
    const std::string strokes = dir.file("strokes.obj");
    ASSERT_TRUE(TestMeshes::writeText(strokes, c.text));
    const RunResult r = runExe(dir, "'" + in + "' '" + out + "' -q --align '" + strokes + "'");
    EXPECT_EQ(r.status, 1) << c.name;
    // The runs use -q, so standard error holds the refusal alone and can be compared as a whole.
    EXPECT_EQ(r.err, "Error: --align " + strokes + c.error + "\n") << c.name;
    EXPECT_FALSE(fileExists(out)) << c.name;
  }
  const RunResult missing =
      runExe(dir, "'" + in + "' '" + out + "' -q --align '" + dir.file("none.obj") + "'");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "Error: --align " + dir.file("none.obj") +
                             ": the stroke file cannot be read: No such file or directory\n");
}

// Weight 0 writes the plain file byte for byte; a stroke and the features change it, and a
// stroke file written by --curves reads back.
TEST(BatchAlign, WeightZeroIsThePlainFileAndAlignmentChangesIt) {
  TempDir dir;
  const std::string in = dir.file("sphere.obj");
  ASSERT_TRUE(TestMeshes::writeText(in, Generators::bumpySphere(2, 0.2)));
  // All the runs share these arguments, so a difference between two files can only come from the
  // alignment options added to them.
  const std::string q = " -q --stripes 6 ";
  auto run = [&](const std::string& name, const std::string& args) {
    const RunResult r = runExe(dir, "'" + in + "' '" + dir.file(name) + "'" + q + args);
    EXPECT_EQ(r.status, 0) << args << "\n" << r.err;
    return readText(dir.file(name));
  };
  // Has to be the first run: besides the reference mesh it writes curves.obj, which the later runs
  // read as their stroke file.
  const std::string plain = run("plain.obj", "--curves '" + dir.file("curves.obj") + "'");
  // An empty reference would make the equalities below meaningless, as two outputs that could not
  // be read would match.
  ASSERT_FALSE(plain.empty());
  EXPECT_EQ(run("zero.obj", "--align '" + dir.file("curves.obj") + "' --align-weight 0"), plain);
  EXPECT_EQ(run("zero2.obj", "--align-features 10 --align-weight=0"), plain);
  const std::string stroked = run("stroked.obj", "--align '" + dir.file("curves.obj") + "'");
  // The opposite check to the weight of 0: with the default weight of 1 the same stroke file must
  // have an effect. Together they show that the strokes are used and that the weight is what
  // switches them off.
  EXPECT_NE(stroked, plain);
  EXPECT_NE(run("features.obj", "--align-features 10"), plain);
}
