// The diagnostics channel: what real situations report (kind, code and text), where a
// record goes with and without a scope, and how the batch console prints records.
#include "Actions.h"
#include "BatchProgress.h"
#include "Diagnostics.h"
#include "Generators.h"
#include "LineField.h"
#include "MeshIO.h"
#include "Session.h"
#include "TestMeshes.h"
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace Korvo;
namespace G = Korvo::Generators;

namespace {

struct Expected {
  DiagnosticKind kind;
  const char* code;
  const char* line; // the console line
};

const char* kindName(DiagnosticKind kind) {
  switch (kind) {
  case DiagnosticKind::Info:
    return "info";
  case DiagnosticKind::Warning:
    return "warning";
  case DiagnosticKind::Refusal:
    return "refusal";
  case DiagnosticKind::Failure:
    return "failure";
  }
  return "?";
}

std::string describe(const std::vector<Diagnostic>& records) {
  std::string text;
  for (const Diagnostic& d : records)
    text += std::string(kindName(d.kind)) + " " + d.code + ": " + d.line() + "\n";
  return text;
}

// A closed sphere with the index 1/2 on one face: the indices add up to 1/2, not 2.
int unbalancedIndices() {
  TestMeshes::LoadedSession loaded(G::icosphere(1));
  const Mesh& mesh = loaded.session.mesh;
  FieldOperators ops = buildFieldOperators(mesh);
  LineField prescribed = zeroField(mesh, 2);
  prescribed.singularityIndex.assign(mesh.faces.size(), 0.);
  prescribed.singularityIndex[3] = 0.5;
  SymbolicCache cache;
  computeTrivialSection(mesh, ops, prescribed, 0., FieldSolve{&cache, InverseIteration()});
  return 0;
}

// One triangle whose corners lie on a line: every solve on it fails.
int collinearTriangle() {
  Session session;
  if (TestMeshes::openCollinearTriangle(session) != 0) return 1;
  session.computeSmoothestField();
  return 0;
}

int readObj(const std::string& text) {
  Mesh mesh;
  std::istringstream in(text);
  return MeshIO::read(in, mesh);
}

int prescribeOnAFaceThatIsNot() {
  TestMeshes::LoadedSession loaded(G::flatGrid(3));
  return loaded.session.prescribeSingularities({{1000, 0.5}});
}

} // namespace

// Each situation hands these records, in this order, to the sink of its thread, and
// nothing reaches the console meanwhile; the console line of each is the one the batch
// tool prints.
TEST(Diagnostics, RealSituationsReportTheirRecords) {
  struct Case {
    const char* name;
    std::function<int()> run;
    int status;
    std::vector<Expected> records;
  };
  const std::vector<Case> cases = {
      {"unbalanced singularity indices",
       unbalancedIndices,
       0,
       {{DiagnosticKind::Warning, "fields.unbalanced-indices",
         "WARNING: singularity indices do not satisfy Poincaré-Hopf! They add up to 0.5, but "
         "must add up to 2, the Euler characteristic V - E + F of this mesh."}}},
      {"a solve on a triangle without area",
       collinearTriangle,
       0,
       {{DiagnosticKind::Warning, "mesh.build.degenerate-faces",
         "Warning: 1 degenerate face (zero area or a corner angle near 0), the first is face 0; "
         "their cotangent weights are clamped to finite values."},
        {DiagnosticKind::Info, "progress.smoothest-field",
         "Computing globally smoothest direction field..."},
        {DiagnosticKind::Failure, "solver.inverse-iteration",
         "inverse iteration failed: the eigenvector is not finite (singular matrix?)"}}},
      {"an isolated vertex",
       [] { return readObj(G::singleTriangle() + "v 5 5 5\n"); },
       0,
       {{DiagnosticKind::Warning, "mesh.build.isolated-vertex",
         "Warning: vertex 3 is isolated (not contained in any face)."}}},
      {"a line that is not OBJ",
       [] { return readObj("v 0 0 0\nthis is not a mesh\n"); },
       1,
       {{DiagnosticKind::Refusal, "mesh.read.not-obj",
         "Error: does not appear to be a valid Wavefront OBJ file!"},
        {DiagnosticKind::Warning, "mesh.read.offending-line",
         "(Offending line: this is not a mesh)"}}},
      {"an edge of three faces",
       [] {
         return readObj("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nv 0 0 -1\n"
                        "f 1 2 3\nf 2 1 4\nf 1 2 5\n");
       },
       1,
       {{DiagnosticKind::Refusal, "mesh.build.nonmanifold-edge",
         "Error: edge (0, 1) is nonmanifold (more than two faces sharing a single edge)!"}}},
      {"a prescribed index on a face that is not there",
       prescribeOnAFaceThatIsNot,
       1,
       {{DiagnosticKind::Refusal, "singularities.not-a-face",
         "Error: 1000 is not a face of the mesh."}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiagnosticLog log;
    TestMeshes::ConsoleCapture console;
    int status = -1;
    {
      DiagnosticScope scope(log);
      status = c.run();
    }
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(console.out(), "");
    EXPECT_EQ(console.err(), "");
    // Progress lines of the set-up (the stripes of a session) are not the case's.
    std::vector<Diagnostic> records;
    for (const Diagnostic& d : log.records())
      if (d.code != "progress.stripes") records.push_back(d);
    ASSERT_EQ(records.size(), c.records.size()) << describe(records);
    for (size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(records[i].kind, c.records[i].kind) << describe(records);
      EXPECT_EQ(records[i].code, c.records[i].code);
      EXPECT_EQ(records[i].line(), c.records[i].line);
    }
  }
}

// A file's refusal names the file in its own words: no "Error: " before them, and the
// text that Python raises is the whole line.
TEST(Diagnostics, AFileRefusalIsItsOwnLine) {
  DiagnosticLog log;
  int status = 0;
  std::string folder;
  {
    TestMeshes::ConsoleCapture console;
    DiagnosticScope scope(log);
    TestMeshes::LoadedSession loaded(G::flatGrid(3));
    loaded.session.processSmoothest();
    folder = loaded.dir.path();
    status = loaded.session.write(folder + "/missing/out.obj");
  }
  EXPECT_EQ(status, 1);
  ASSERT_FALSE(log.records().empty());
  const Diagnostic& last = log.records().back();
  EXPECT_EQ(last.kind, DiagnosticKind::Refusal);
  EXPECT_EQ(last.code, "mesh.unwritable");
  EXPECT_EQ(last.prefix, "");
  EXPECT_EQ(last.text,
            "Error writing to mesh file " + folder + "/missing/out.obj: No such file or directory");
  EXPECT_EQ(log.firstLine(DiagnosticKind::Refusal), last.text);
}

// Without a scope a record is the console line on its stream; a scope takes the records of
// its own thread only, and the one before it comes back when it ends.
TEST(Diagnostics, ScopesArePerThreadAndNest) {
  TestMeshes::ConsoleCapture console;
  reportInfo("test.out", "to standard output", ConsoleStream::Output);
  reportWarning("test.err", "to standard error");
  EXPECT_EQ(console.out(), "to standard output\n");
  EXPECT_EQ(console.err(), "Warning: to standard error\n");
  console.clear();

  DiagnosticLog outer, inner(&outer);
  {
    DiagnosticScope a(outer);
    reportRefusal("test.outer", "first");
    std::thread other([] { reportWarning("test.other", "from another thread"); });
    other.join();
    {
      DiagnosticScope b(inner);
      reportWarning("test.inner", "second");
    }
    reportRefusal("test.outer", "third", "");
  }
  reportWarning("test.after", "after");
  EXPECT_EQ(describe(outer.records()), "refusal test.outer: Error: first\n"
                                       "warning test.inner: Warning: second\n"
                                       "refusal test.outer: third\n");
  EXPECT_EQ(describe(inner.records()), "warning test.inner: Warning: second\n");
  EXPECT_EQ(console.err(), "Warning: from another thread\nWarning: after\n");
  EXPECT_EQ(console.out(), "");
}

// The batch console prints a record's console line in order with the lines printed on the
// streams; quiet drops the progress records and nothing else.
TEST(Diagnostics, TheBatchConsolePrintsRecordsAsLines) {
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet);
    std::ostringstream err;
    Progress progress;
    const std::string stdoutText = TestMeshes::captureStdout([&] {
      BatchConsole console(err, quiet, false, progress);
      DiagnosticScope scope(console);
      reportInfo("progress.smoothest-field", "Computing globally smoothest direction field...",
                 ConsoleStream::Output);
      std::cerr << "Error: a line of the tool" << std::endl;
      reportWarning("mesh.build.isolated-vertex",
                    "vertex 4 is isolated (not contained in any face).");
      Diagnostic failure;
      failure.kind = DiagnosticKind::Failure;
      failure.code = "solver.cholesky-solve";
      failure.text = "Cholesky solve failed: the library returned no solution";
      report(failure);
      console.stop();
    });
    EXPECT_EQ(err.str(),
              std::string(quiet ? "" : "Computing globally smoothest direction field...\n") +
                  "Error: a line of the tool\n"
                  "Warning: vertex 4 is isolated (not contained in any face).\n"
                  "Cholesky solve failed: the library returned no solution\n");
    EXPECT_EQ(stdoutText, "");
  }
}

// The window's batch keeps its warnings for the overlay, each as its console line, and
// passes every record on to the sink it ran under (the terminal); a reload that failed
// is told by its refusal alone, without the warning about the offending line.
TEST(Diagnostics, TheWindowsBatchKeepsItsWarnings) {
  TestMeshes::LoadedSession loaded(G::singleTriangle());
  const std::string path = loaded.dir.file("input.obj");
  const Action reload(Action::Kind::Reload);
  struct Case {
    const char* name;
    std::string file;
    int status;
    std::vector<std::string> warnings;
    std::string error;
    const char* passedOn; // the codes the outer sink heard, in order
  };
  const std::vector<Case> cases = {
      {"an unused vertex",
       G::singleTriangle() + "v 5 5 5\n",
       0,
       {"Warning: vertex 3 is isolated (not contained in any face)."},
       "",
       "mesh.build.isolated-vertex\n"},
      {"a line that is not OBJ",
       "v 0 0 0\nthis is not a mesh\n",
       1,
       {},
       "Error: does not appear to be a valid Wavefront OBJ file!",
       "mesh.read.not-obj\nmesh.read.offending-line\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(TestMeshes::writeText(path, c.file));
    DiagnosticLog terminal;
    BatchResult result;
    {
      DiagnosticScope scope(terminal);
      result = runActions(loaded.session, {reload});
    }
    EXPECT_EQ(result.reloadStatus, c.status);
    EXPECT_EQ(result.warnings, c.warnings);
    EXPECT_EQ(result.reloadError, c.error);
    std::string heard;
    for (const Diagnostic& d : terminal.records()) heard += d.code + "\n";
    EXPECT_EQ(heard, c.passedOn);
  }
}
