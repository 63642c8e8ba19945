// Refinement for the stripes: the conforming split of marked faces (Refinement.h), the
// measure of how finely a mesh samples its stripes and the warning it gives
// (StripeResolution.h), and the refining action (Session::refine), which must leave the
// default path alone.
#include "Batch.h"
#include "Generators.h"
#include "MeshIO.h"
#include "Overlay.h"
#include "Refinement.h"
#include "Session.h"
#include "StripeResolution.h"
#include "TestMeshes.h"
#include <algorithm>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace Korvo;

namespace {

using TestMeshes::LoadedSession;

Mesh loaded(const std::string& obj) {
  Mesh mesh;
  std::string messages;
  EXPECT_EQ(TestMeshes::loadObj(obj, mesh, &messages), 0) << messages;
  return mesh;
}

// The refined soup built into a halfedge mesh; the build's console lines in `messages`.
Mesh built(const RefinementPlan& plan, std::string& messages) {
  Mesh mesh;
  messages = TestMeshes::captureStderr([&] { EXPECT_EQ(MeshIO::replaceMesh(plan.soup, mesh), 0); });
  mesh.indexElements();
  return mesh;
}

double totalArea(const Mesh& mesh) {
  double area = 0.;
  for (const Face& f : mesh.faces)
    if (!f.isBoundary()) area += f.area();
  return area;
}

size_t boundaryLoops(const Mesh& mesh) {
  return size_t(std::count_if(mesh.faces.begin(), mesh.faces.end(),
                              [](const Face& f) { return f.isBoundary(); }));
}

size_t realFaces(const Mesh& mesh) { return mesh.faces.size() - boundaryLoops(mesh); }

// Every few faces marked, by a fixed rule.
std::vector<char> everyKth(const Mesh& mesh, int k) {
  std::vector<char> marked(mesh.faces.size(), 0);
  for (const Face& f : mesh.faces)
    if (!f.isBoundary() && f.index % k == 0) marked[f.index] = 1;
  return marked;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Splitting faces

// Marked faces are split into four halves of their shape, the rest only as far as
// conformity needs; the result is a valid mesh of the same surface: same topology
// (Euler characteristic, boundary loops), same area, same orientation, no cracks (a
// closed surface stays closed), the old vertices first and unmoved, every new vertex
// the midpoint of an old edge.
TEST(Refinement, SplitsMarkedFacesConformingAndKeepsTheSurface) {
  struct Case {
    const char* name;
    std::string obj;
    int markEvery; // 1: every face
    // Where every face of the result must face: 'z' up (+z), 'o' away from the origin.
    char facing;
  } cases[] = {
      {"single triangle, marked", Generators::singleTriangle(), 1, 'z'},
      {"tetrahedron, every face", Generators::tetrahedron(), 1, 'o'},
      {"flat grid 4x4, every 7th face", Generators::flatGrid(4), 7, 'z'},
      {"icosphere(2), every 5th face", Generators::icosphere(2), 5, 'o'},
      {"torus, every 3rd face", Generators::torus(12, 8, 1., 0.3), 3, '-'},
      {"grid with a hole, every 4th face", TestMeshes::gridWithHole(5), 4, 'z'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Mesh mesh = loaded(c.obj);
    const std::vector<char> marked = everyKth(mesh, c.markEvery);
    const RefinementPlan plan = planRefinement(mesh, marked);
    std::string messages;
    const Mesh refined = built(plan, messages);
    EXPECT_EQ(messages, "") << "the refined soup builds without a warning";
    EXPECT_EQ(TestMeshes::halfedgeFault(refined), "");

    EXPECT_EQ(refined.eulerCharacteristic(), mesh.eulerCharacteristic());
    EXPECT_EQ(boundaryLoops(refined), boundaryLoops(mesh)) << "a crack would add a loop";
    EXPECT_NEAR(totalArea(refined), totalArea(mesh), 1e-12 * totalArea(mesh));
    EXPECT_EQ(plan.faces, realFaces(refined));
    EXPECT_EQ(refined.vertices.size(), mesh.vertices.size() + plan.splitEdges);

    // Each marked face becomes at least four faces; nothing else shrinks in number.
    const size_t nMarked = size_t(std::count(marked.begin(), marked.end(), 1));
    EXPECT_GE(plan.faces, realFaces(mesh) + 3 * nMarked);

    for (size_t v = 0; v < mesh.vertices.size(); v++)
      ASSERT_TRUE(refined.vertices[v].position == mesh.vertices[v].position) << "vertex " << v;
    std::set<std::pair<int, int>> oldEdges;
    for (const Edge& e : mesh.edges)
      oldEdges.insert(std::minmax(e.he->vertex->index, e.he->flip->vertex->index));
    size_t midpoints = 0;
    for (const auto& [a, b] : oldEdges) {
      const Vector m = 0.5 * (mesh.vertices[a].position + mesh.vertices[b].position);
      for (size_t v = mesh.vertices.size(); v < refined.vertices.size(); v++)
        if ((refined.vertices[v].position - m).norm() == 0.) midpoints++;
    }
    EXPECT_EQ(midpoints, plan.splitEdges) << "every new vertex is an old edge's midpoint";

    // Pieces face the way their faces did.
    for (const Face& f : refined.faces) {
      if (f.isBoundary() || c.facing == '-') continue;
      const double along = c.facing == 'z' ? f.normal().z : dot(f.normal(), f.barycenter());
      ASSERT_GT(along, 0.) << "face " << f.index;
    }
  }
}

TEST(Refinement, NothingMarkedGivesTheMeshBackAndEverythingMarkedQuadruplesIt) {
  const Mesh mesh = loaded(Generators::icosphere(1));
  const RefinementPlan none = planRefinement(mesh, {});
  EXPECT_EQ(none.splitEdges, 0u);
  EXPECT_EQ(none.faces, realFaces(mesh));
  const RefinementPlan all = planRefinement(mesh, std::vector<char>(mesh.faces.size(), 1));
  EXPECT_EQ(all.splitEdges, mesh.edges.size());
  EXPECT_EQ(all.faces, 4 * realFaces(mesh));
  // Halves of each face's shape: every edge of the result is half an old edge or joins
  // two midpoints of one face (half of the third side).
  std::string messages;
  const Mesh refined = built(all, messages);
  double longestOld = 0., longestNew = 0.;
  for (const Edge& e : mesh.edges) longestOld = std::max(longestOld, e.length());
  for (const Edge& e : refined.edges) longestNew = std::max(longestNew, e.length());
  EXPECT_LE(longestNew, 0.5 * longestOld + 1e-15);
}

// One marked face in a flat grid: its neighbours are cut only across the shared edges
// (and their own longest ones), never leaving a midpoint on an unsplit edge.
TEST(Refinement, OneMarkedFaceSplitsOnlyItsSurroundings) {
  const Mesh mesh = loaded(Generators::flatGrid(4));
  std::vector<char> marked(mesh.faces.size(), 0);
  marked[12] = 1;
  const RefinementPlan plan = planRefinement(mesh, marked);
  EXPECT_GE(plan.splitEdges, 3u);
  EXPECT_LT(plan.faces, 2 * realFaces(mesh)) << "the split stays local";
  std::string messages;
  const Mesh refined = built(plan, messages);
  EXPECT_EQ(boundaryLoops(refined), 1u);
  EXPECT_EQ(refined.eulerCharacteristic(), mesh.eulerCharacteristic());
}

// ---------------------------------------------------------------------------------------
// The measure

// The steps are the 1-forms the stripe passes use: with one coordinate exactly the
// stored values, with two the larger of both coordinates' values.
TEST(StripeResolution, StepsAreTheStripeOneForms) {
  LoadedSession loaded(Generators::bumpySphere(2, 0.2));
  Session& s = loaded.session;
  EXPECT_TRUE(stripeSteps(s.pattern()).empty()) << "no stripes yet";
  TestMeshes::ConsoleCapture quiet;
  s.processSmoothest();
  std::vector<double> first;
  for (const double omega : s.stripes().omega) first.push_back(std::fabs(omega));
  const std::vector<double> one = stripeSteps(s.pattern());
  ASSERT_EQ(one.size(), s.mesh.edges.size());
  for (size_t e = 0; e < one.size(); e++) ASSERT_EQ(one[e], first[e]) << "edge " << e;

  s.setCoordinates(2);
  s.updateStripes(); // the edges now hold coordinate 1's 1-form
  const std::vector<double> two = stripeSteps(s.pattern());
  double largest = 0.;
  for (size_t e = 0; e < two.size(); e++) {
    const double expected = std::max(first[e], std::fabs(s.stripes().omega[e]));
    ASSERT_NEAR(two[e], expected, 1e-9 * (1. + expected)) << "edge " << e;
    // Never more than the frequency times the edge's length.
    ASSERT_LE(two[e], s.frequency() * s.mesh.edges[e].length() * (1. + 1e-12));
    largest = std::max(largest, two[e]);
  }
  EXPECT_GT(largest, 0.);
}

// Edges per period from the mean edge length, in closed form on a flat grid:
// n(n+1) horizontal and n(n+1) vertical edges of length 1/n, n^2 diagonals of sqrt 2 / n.
TEST(StripeResolution, EdgesPerPeriodOfAFlatGrid) {
  for (int n : {2, 5}) {
    SCOPED_TRACE(n);
    LoadedSession loaded(Generators::flatGrid(n));
    Session& s = loaded.session;
    ASSERT_TRUE(s.setFrequency(10.));
    const double count = 2. * n * (n + 1) + double(n) * n;
    const double mean = (2. * n * (n + 1) / n + n * std::sqrt(2.)) / count;
    const StripeResolution r = measureStripeResolution(s.pattern());
    EXPECT_EQ(r.edges, int(count));
    EXPECT_NEAR(r.meanEdgeLength, mean, 1e-14);
    EXPECT_NEAR(r.edgesPerPeriod, 2. * M_PI / (10. * mean), 1e-12);
    EXPECT_EQ(r.coordinates, 0u);
    EXPECT_EQ(r.tooCoarse(), r.edgesPerPeriod < StripeResolution::kMinEdgesPerPeriod);
  }
}

// The warning: on a coarse double torus at the default frequency, on the window tests'
// sphere at a frequency its edges cannot carry, and not where the mesh resolves it.
TEST(StripeResolution, WarnsWhenTheMeshIsTooCoarse) {
  struct Case {
    const char* name;
    std::string obj;
    double frequency; // 0: the default
    bool coarse;
  } cases[] = {
      {"double torus (400 faces) at the default frequency", Generators::doubleTorus(2, 10), 0.,
       true},
      {"small bumpy sphere at 8x the default frequency", TestMeshes::smallBumpySphere(), 1040.,
       true},
      {"icosphere(4) at 4 periods across", Generators::icosphere(4), 4. * 2. * M_PI / 2., false},
      {"flat grid 30x30 at 3 periods across", Generators::flatGrid(30), 3. * 2. * M_PI, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedSession loaded(c.obj);
    Session& s = loaded.session;
    if (c.frequency > 0.) {
      ASSERT_TRUE(s.setFrequency(c.frequency));
    }
    TestMeshes::ConsoleCapture quiet;
    s.processSmoothest();
    const StripeResolution r = s.resolution();
    EXPECT_EQ(r.coordinates, 1u);
    EXPECT_EQ(r.tooCoarse(), c.coarse) << describeResolution(r);
    const std::string warning = s.coarseWarning("--refine");
    if (!c.coarse) {
      EXPECT_EQ(warning, "");
      continue;
    }
    char numbers[200];
    if (r.zeroFaces > 0)
      std::snprintf(numbers, sizeof numbers,
                    "%.1f edges per period (%.1f around zeros), %.0f %% of edges", r.edgesPerPeriod,
                    r.coreEdgesPerPeriod, 100. * r.coarseShare);
    else
      std::snprintf(numbers, sizeof numbers, "%.1f edges per period, %.0f %% of edges",
                    r.edgesPerPeriod, 100. * r.coarseShare);
    EXPECT_EQ(warning, std::string("Warning: the mesh is too coarse for this frequency: ") +
                           numbers +
                           " step more than a third of a period; use --refine or a lower "
                           "frequency.");
  }
}

// The bundled example (81 920 faces, 3.7 edges per period at the default frequency) is
// too coarse around its +1/2 cores: the warning fires there, and at half the frequency,
// where the same edges resolve the pattern, it does not.
TEST(StripeResolution, TheBundledExampleWarnsAtTheDefaultFrequencyNotAtHalfIt) {
  std::ifstream file(std::string(LW_SOURCE_DIR) + "/examples/example.obj");
  ASSERT_TRUE(file) << "examples/example.obj is missing";
  std::stringstream text;
  text << file.rdbuf();
  LoadedSession loaded(text.str());
  Session& s = loaded.session;
  const double defaultFrequency = s.frequency();
  for (const double frequency : {defaultFrequency, defaultFrequency / 2.}) {
    SCOPED_TRACE("frequency " + std::to_string(frequency));
    ASSERT_TRUE(s.setFrequency(frequency));
    TestMeshes::ConsoleCapture quiet;
    s.processSmoothest();
    const StripeResolution r = s.resolution();
    ASSERT_GT(r.zeroFaces, 0);
    const bool coarse = frequency == defaultFrequency;
    EXPECT_EQ(r.tooCoarse(), coarse) << describeResolution(r);
    EXPECT_EQ(r.coreEdgesPerPeriod < StripeResolution::kMinCoreEdgesPerPeriod, coarse);
    const std::string warning = s.coarseWarning("--refine");
    if (coarse)
      EXPECT_EQ(warning.rfind("Warning: the mesh is too coarse for this frequency: ", 0), 0u)
          << warning;
    else
      EXPECT_EQ(warning, "");
  }
}

TEST(StripeResolution, DescriptionAndOverlayLines) {
  StripeResolution r;
  r.edges = 100;
  r.edgesPerPeriod = 3.74;
  EXPECT_EQ(describeResolution(r), "3.7 edges per period");
  r.coordinates = 1;
  r.medianStep = 1.2945;
  r.coarseShare = 0.184;
  r.zeroFaces = 3;
  r.coreEdgesPerPeriod = 3.26;
  EXPECT_EQ(describeResolution(r), "3.7 edges per period (3.3 around zeros), median step 1.3 rad, "
                                   "18 % of edges step more than a third of a period");
  EXPECT_EQ(resolutionLines(3.74, 3.26, 0.184, true, "refined 10 -> 40 faces in 1 round, resolved"),
            (std::vector<std::string>{"Refined 10 -> 40 faces in 1 round, resolved",
                                      "3.7 edges/period (3.3 at zeros), 18 % coarse steps",
                                      "Too coarse: start with --refine or lower the frequency"}));
  EXPECT_EQ(resolutionLines(7.4, 0., 0., false, ""),
            (std::vector<std::string>{"7.4 edges/period, 0 % coarse steps"}));
}

// ---------------------------------------------------------------------------------------
// The refining action

// A sphere too coarse for its frequency: refine() splits until the measure is satisfied,
// keeps every old vertex where it was and every new one on the old surface, leaves the
// iteration setting as it found it, and `r` goes back to the file's mesh.
TEST(SessionRefine, RefinesUntilResolvedWithinTheBudget) {
  LoadedSession loaded(Generators::icosphere(2)); // 320 faces on the unit sphere
  Session& s = loaded.session;
  ASSERT_TRUE(s.setFrequency(12.));
  const Mesh before = s.mesh;
  TestMeshes::ConsoleCapture quiet;
  s.processSmoothest();
  EXPECT_TRUE(s.resolution().tooCoarse());

  s.setRefinement(true);
  s.processSmoothest();
  const Session::RefineReport& report = s.lastRefinement();
  EXPECT_TRUE(s.solved());
  EXPECT_EQ(report.facesBefore, 320u);
  EXPECT_EQ(report.facesAfter, realFaces(s.mesh));
  EXPECT_GT(report.facesAfter, report.facesBefore);
  EXPECT_LE(report.facesAfter, Session::kDefaultBudgetFactor * report.facesBefore);
  EXPECT_GE(report.rounds, 1);
  EXPECT_TRUE(report.resolved || report.budgetReached) << s.refinementSummary();
  EXPECT_FALSE(s.eigenIteration().tolerance > 0.) << "the 20-step setting comes back";
  EXPECT_EQ(s.frequency(), 12.);
  EXPECT_EQ(s.stripes().computed, 1u);
  EXPECT_EQ(TestMeshes::halfedgeFault(s.mesh), "");
  EXPECT_EQ(s.mesh.eulerCharacteristic(), 2);

  for (size_t v = 0; v < before.vertices.size(); v++)
    ASSERT_TRUE(s.mesh.vertices[v].position == before.vertices[v].position) << "vertex " << v;
  // A new vertex lies on an old flat face, inside the unit sphere by at most the old
  // faces' sag (the icosphere's vertices are on it).
  for (size_t v = before.vertices.size(); v < s.mesh.vertices.size(); v++) {
    const double r = s.mesh.vertices[v].position.norm();
    ASSERT_LE(r, 1. + 1e-12);
    ASSERT_GT(r, 0.9);
  }
  EXPECT_EQ(s.refinementSummary().rfind("refined 320 -> ", 0), 0u) << s.refinementSummary();

  ASSERT_EQ(s.reload(), 0);
  EXPECT_EQ(realFaces(s.mesh), 320u) << "r reads the file again";
}

// The budget caps what a round may make: one too small for any split leaves the mesh.
TEST(SessionRefine, AFaceBudgetStopsBeforeAnySplit) {
  LoadedSession loaded(Generators::icosphere(2));
  Session& s = loaded.session;
  ASSERT_TRUE(s.setFrequency(12.));
  s.setRefinement(true, 321);
  TestMeshes::ConsoleCapture quiet;
  s.processSmoothest();
  EXPECT_TRUE(s.lastRefinement().budgetReached);
  EXPECT_EQ(s.lastRefinement().rounds, 0);
  EXPECT_EQ(realFaces(s.mesh), 320u);
  EXPECT_EQ(s.refinementSummary(), "refined 320 -> 320 faces in 0 rounds, stopped at the face "
                                   "budget, converged");
  EXPECT_TRUE(s.solved());
}

// A mesh that resolves its stripes is left as it is.
TEST(SessionRefine, AResolvedMeshIsNotSplit) {
  LoadedSession loaded(Generators::flatGrid(30));
  Session& s = loaded.session;
  ASSERT_TRUE(s.setFrequency(3. * 2. * M_PI));
  s.setRefinement(true);
  TestMeshes::ConsoleCapture quiet;
  s.processSmoothest();
  EXPECT_TRUE(s.lastRefinement().resolved);
  EXPECT_EQ(s.lastRefinement().rounds, 0);
  EXPECT_EQ(realFaces(s.mesh), 1800u);
}

// The window tests' sphere at 6.5 edges per period passes the warning, though some of
// the faces around its zeros have edges longer than the split's rule allows: --refine
// leaves it alone, as the measure calls it resolved.
TEST(SessionRefine, AMeshTheWarningPassesIsNotSplit) {
  LoadedSession loaded(TestMeshes::smallBumpySphere());
  Session& s = loaded.session;
  ASSERT_TRUE(s.setFrequency(2. * M_PI / (6.5 * s.resolution().meanEdgeLength)));
  TestMeshes::ConsoleCapture quiet;
  s.processSmoothest();
  ASSERT_FALSE(s.resolution().tooCoarse()) << describeResolution(s.resolution());
  const std::vector<char> marked = underResolvedFaces(s.pattern());
  const size_t faces = realFaces(s.mesh);
  ASSERT_GT(double(std::count(marked.begin(), marked.end(), 1)),
            Session::kResolvedShare * double(faces))
      << "the split's rule should mark some faces here";
  s.setRefinement(true);
  s.processSmoothest();
  EXPECT_TRUE(s.lastRefinement().resolved);
  EXPECT_EQ(s.lastRefinement().rounds, 0);
  EXPECT_EQ(realFaces(s.mesh), faces);
  EXPECT_EQ(s.refinementSummary(), "refined 1 280 -> 1 280 faces in 0 rounds, already resolved, "
                                   "converged");
}

// Without --refine nothing changes: the same file as a session that never heard of
// refinement, and no split.
TEST(SessionRefine, OffByDefaultAndTheWrittenFileStaysTheSame) {
  LoadedSession plain(Generators::icosphere(2)), off(Generators::icosphere(2));
  for (Session* s : {&plain.session, &off.session}) {
    ASSERT_TRUE(s->setFrequency(12.));
  }
  off.session.setRefinement(false, 1000);
  std::ostringstream a, b;
  {
    TestMeshes::ConsoleCapture quiet;
    plain.session.processSmoothest();
    off.session.processSmoothest();
    ASSERT_EQ(plain.session.write(a), 0);
    ASSERT_EQ(off.session.write(b), 0);
  }
  EXPECT_EQ(realFaces(off.session.mesh), 320u);
  EXPECT_EQ(off.session.refinementSummary(), "");
  EXPECT_TRUE(a.str() == b.str());
}

// ---------------------------------------------------------------------------------------
// lineweave-batch's options

TEST(BatchRefineOptions, ParsedAndRefused) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
    bool refine;
    size_t budget;
  } cases[] = {
      {{"in.obj", "out.obj"}, "", false, 0},
      {{"in.obj", "out.obj", "--refine"}, "", true, 0},
      {{"in.obj", "out.obj", "--refine", "--refine-budget", "5000"}, "", true, 5000},
      {{"in.obj", "out.obj", "--refine", "--refine-budget=7"}, "", true, 7},
      {{"in.obj", "out.obj", "--refine-budget", "5000"},
       "--refine-budget needs --refine",
       false,
       0},
      {{"in.obj", "out.obj", "--refine=1"}, "--refine takes no value", false, 0},
      {{"in.obj", "out.obj", "--refine", "--refine-budget", "0"},
       "--refine-budget must be a face count from 1 to 2000000000, not '0'",
       false,
       0},
      {{"in.obj", "out.obj", "--refine", "--refine-budget", "12x"},
       "--refine-budget must be a face count from 1 to 2000000000, not '12x'",
       false,
       0},
      {{"in.obj", "out.obj", "--refine", "--refine-budget"},
       "--refine-budget needs a value",
       false,
       0},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    BatchOptions options;
    EXPECT_EQ(parseBatchArguments(c.args, options), c.error);
    if (!c.error.empty()) continue;
    EXPECT_EQ(options.refine, c.refine);
    EXPECT_EQ(options.refineBudget, c.budget);
  }
}
