// Halfedge mesh: building from polygon soup, the structure's invariants,
// element queries, copies, indexing and connected components.
#include "Generators.h"
#include "Mesh.h"
#include "MeshIO.h"
#include "StripePattern.h"
#include "TestMeshes.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

using namespace Korvo;
using namespace TestMeshes;
namespace G = Korvo::Generators;

namespace {

// Builds OBJ text through MeshIO::read, so the builder's messages are all that
// stderr receives.
int build(const std::string& obj, Mesh& mesh, std::string* messages = nullptr) {
  return buildObj(obj, mesh, messages);
}

// Boundary loops are stored in mesh.faces beside the real faces, so the number of real faces is
// mesh.faces.size() minus this result. Adding the bool counts one for a loop and nothing for a
// real face.
size_t countLoops(const Mesh& mesh) {
  size_t n = 0;
  for (const Face& f : mesh.faces) n += f.isBoundary();
  return n;
}

// ---------------------------------------------------------------------------
// Building

struct Counts {
  // Expected figures for one input. The faces figure includes the boundary loops: the single
  // triangle has 2, itself and its loop. With loops counted as faces, an open patch gets the chi
  // of a closed surface: 3 - 3 + 2 = 2 for the triangle, and 25 - 55 + 32 = 2 for the grid with a
  // hole and its two loops.
  const char* name;
  std::string obj;
  size_t vertices, edges, faces, loops;
  int chi;
};

TEST(BuildMesh, CountsEulerCharacteristicAndInvariants) {
  const Counts cases[] = {
      {"singleTriangle", G::singleTriangle(), 3, 3, 2, 1, 2},
      {"tetrahedron", G::tetrahedron(), 4, 6, 4, 0, 2},
      {"twoTrianglesSharingASide", twoTrianglesSharingASide(), 4, 5, 3, 1, 2},
      {"flatGrid(3)", G::flatGrid(3), 16, 33, 19, 1, 2},
      {"gridWithHole(4)", gridWithHole(4), 25, 55, 32, 2, 2},
      {"flatDisk(2)", G::flatDisk(2), 19, 42, 25, 1, 2},
      {"icosphere(2)", G::icosphere(2), 162, 480, 320, 0, 2},
      {"twoSpheres(1)", G::twoSpheres(1), 84, 240, 160, 0, 4},
      {"torus", G::torus(7, 5, 2., 0.5), 35, 105, 70, 0, 0},
      {"genusSurface(1, 1, 0)", G::genusSurface(1, 1, 0), 32, 96, 64, 0, 0},
  };
  for (const Counts& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh mesh;
    std::string messages;
    ASSERT_EQ(build(c.obj, mesh, &messages), 0);
    EXPECT_EQ(messages, "");
    EXPECT_EQ(mesh.vertices.size(), c.vertices);
    EXPECT_EQ(mesh.edges.size(), c.edges);
    // Twice the edge count holds for open meshes too, because the open side of a boundary edge has
    // a loop halfedge as its twin.
    EXPECT_EQ(mesh.halfedges.size(), 2 * c.edges);
    EXPECT_EQ(mesh.faces.size(), c.faces);
    EXPECT_EQ(countLoops(mesh), c.loops);
    EXPECT_EQ(mesh.eulerCharacteristic(), c.chi);
    EXPECT_EQ(halfedgeFault(mesh), "");
  }
}

// A closed surface of genus g has Euler characteristic 2 - 2g, so the three rounds expect 0, -2
// and -4. The loop count must be 0 as well, since a boundary loop counts as a face and would hide
// a hole in the characteristic.
TEST(BuildMesh, GeneratedSurfacesHaveTheirGenus) {
  for (int genus = 1; genus <= 3; ++genus) {
    SCOPED_TRACE(genus);
    Mesh mesh;
    std::string messages;
    ASSERT_EQ(build(G::genusSurface(genus, 2, 3), mesh, &messages), 0);
    EXPECT_EQ(messages, "");
    EXPECT_EQ(mesh.eulerCharacteristic(), 2 - 2 * genus);
    EXPECT_EQ(countLoops(mesh), 0u);
    EXPECT_EQ(halfedgeFault(mesh), "");
  }
}

// Pins the layout that other code can index by: the three corners come first in the halfedge list
// and their loop halfedges after them, and the triangle precedes its loop in the face list.
TEST(BuildMesh, SingleTriangleLoopRunsAgainstTheFace) {
  Mesh mesh;
  ASSERT_EQ(build(G::singleTriangle(), mesh), 0);
  const Face& triangle = mesh.faces[0];
  const Face& loop = mesh.faces[1];
  ASSERT_FALSE(triangle.isBoundary());
  ASSERT_TRUE(loop.isBoundary());
  // The face's he is its last corner; the loop's he the last loop halfedge.
  EXPECT_EQ(triangle.he->vertex, &mesh.vertices[2]);
  EXPECT_EQ(loop.he, &mesh.halfedges.back());
  // For k = 0, h runs from vertex 0 to 1 and its flip from 1 to 0. The loop goes on from 0 to 2,
  // the twin of that runs from 2 to 0, and its next is h again.
  for (int k = 0; k < 3; ++k) {
    const HalfEdge& h = mesh.halfedges[k];
    EXPECT_TRUE(h.flip->onBoundary);
    EXPECT_EQ(h.edge->he, &h); // the corner, not the loop halfedge, is canonical
    // Loop next: from the head of h back along the previous corner.
    EXPECT_EQ(h.flip->next->flip->next, &h);
    // A boundary vertex starts its walk at the loop halfedge that leaves it.
    EXPECT_TRUE(mesh.vertices[k].he->onBoundary);
    EXPECT_EQ(mesh.vertices[k].valence(), 2); // its corner and its loop halfedge
  }
}

TEST(BuildMesh, LoopHalfedgesCarryTheTexcoordOfTheCornerLeavingTheirVertex) {
  // Distinct texture coordinates per corner: vertex k's corner names vt k+1.
  const std::string obj = G::singleTriangle() + "vt 0.1 0.2\nvt 0.3 0.4\nvt 0.5 0.6\n" +
                          "v 1.5 0.866 0\nvt 0.7 0.8\nvt 0.9 0.1\nvt 0.2 0.3\n";
  // Faces: 1 2 3 with vt 1 2 3, and 2 4 3 with vt 4 5 6 (vertex 2 and 3 again).
  Mesh mesh;
  ASSERT_EQ(build(obj + "f 1/1 2/2 3/3\nf 2/4 4/5 3/6\n", mesh), 0);
  ASSERT_EQ(halfedgeFault(mesh), "");
  // Texture coordinates sit beside the mesh in a list addressed by halfedge index, with room for
  // the loop halfedges as well as the corners.
  ASSERT_EQ(mesh.inputTexcoords.size(), mesh.halfedges.size());
  auto texcoord = [&](const HalfEdge& h) { return mesh.inputTexcoords[size_t(h.index)]; };
  int loopHalfedges = 0;
  for (const HalfEdge& r : mesh.halfedges) {
    if (!r.onBoundary) continue;
    ++loopHalfedges;
    // The face corner that leaves r's tail along the boundary. At vertex 2
    // that is the second face's corner (vt 4), not the first face's (vt 2).
    const HalfEdge* corner = nullptr;
    // A halfedge's vertex is its tail. Asking for a face halfedge with an open flip singles out
    // the corner that leaves along the boundary, where a match on the vertex alone could pick a
    // corner from inside the surface.
    for (const HalfEdge& h : mesh.halfedges) {
      if (!h.onBoundary && h.flip->onBoundary && h.vertex == r.vertex) corner = &h;
    }
    ASSERT_NE(corner, nullptr);
    EXPECT_EQ(texcoord(r).re, texcoord(*corner).re);
    EXPECT_EQ(texcoord(r).im, texcoord(*corner).im);
  }
  EXPECT_EQ(loopHalfedges, 4);
}

TEST(BuildMesh, SeveralPatchesWithHolesKeepEveryReferenceValid) {
  // Three grids with holes side by side: six loops, more than the
  // single-surface estimate of loop faces.
  std::string obj;
  // Each copy moves x by 2 * copy and its face indices by 25 * copy, the vertex count of
  // gridWithHole(4), so vertex 1 of the third copy becomes 51. The copies share no vertex, which
  // makes each one add its own outer loop, hole loop and characteristic of 2.
  for (int copy = 0; copy < 3; ++copy) {
    std::istringstream in(gridWithHole(4));
    for (std::string line; std::getline(in, line);) {
      std::istringstream ss(line);
      std::string keyword;
      ss >> keyword;
      if (keyword == "v") {
        double x, y, z;
        ss >> x >> y >> z;
        obj += "v " + std::to_string(x + 2 * copy) + " " + std::to_string(y) + " 0\n";
      } else {
        obj += "f";
        // Reads corners until extraction fails. This relies on the grid's face lines holding plain
        // vertex numbers, as a slash would end the loop early.
        for (int v; ss >> v;) obj += " " + std::to_string(v + 25 * copy);
        obj += "\n";
      }
    }
  }
  Mesh mesh;
  ASSERT_EQ(build(obj, mesh), 0);
  EXPECT_EQ(countLoops(mesh), 6u);
  EXPECT_EQ(mesh.eulerCharacteristic(), 6);
  EXPECT_EQ(halfedgeFault(mesh), "");
}

TEST(BuildMesh, DegenerateFaceLinesAreAllReportedAndRefused) {
  MeshData data;
  data.positions = {Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0), Vector(1, 1, 0)};
  // An Index holds a zero-based position first and a texture coordinate second, with -2 standing
  // for an entry that is not given. Faces 1 and 3 have enough corners; faces 0 and 2 do as well in
  // form, but the ones under test are the two-corner and the empty list.
  data.indices = {{Index(0, -2, -2), Index(1, -2, -2), Index(2, -2, -2)},
                  {Index(1, -2, -2), Index(3, -2, -2)},
                  {Index(1, -2, -2), Index(3, -2, -2), Index(2, -2, -2)},
                  {}};
  Mesh mesh;
  std::string messages = captureStderr([&] { EXPECT_EQ(MeshIO::buildMesh(data, mesh), 1); });
  EXPECT_EQ(messages, "Error: face 1 is degenerate (fewer than three vertices)!\n"
                      "Error: face 2 is degenerate (fewer than three vertices)!\n");
}

// The first two faces use the edge in opposite directions, as neighbours should, and the third
// brings the count to three. The message names zero-based vertices, so vertices 1 and 2 of the
// text appear as (0, 1).
TEST(BuildMesh, ThirdFaceOnAnEdgeIsRefused) {
  const std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 -1 0\nv 0 0 1\n"
                          "f 1 2 3\nf 2 1 4\nf 1 2 5\n";
  Mesh mesh;
  std::string messages;
  EXPECT_EQ(build(obj, mesh, &messages), 1);
  EXPECT_EQ(messages,
            "Error: edge (0, 1) is nonmanifold (more than two faces sharing a single edge)!\n");
}

TEST(BuildMesh, IsolatedVertexIsWarnedAboutAndKeepsNoHalfedge) {
  Mesh mesh;
  std::string messages;
  ASSERT_EQ(build(G::singleTriangle() + "v 5 5 5\n", mesh, &messages), 0);
  EXPECT_EQ(messages, "Warning: vertex 3 is isolated (not contained in any face).\n");
  ASSERT_EQ(mesh.vertices.size(), 4u);
  const Vertex& v = mesh.vertices[3];
  EXPECT_TRUE(v.isIsolated());
  // An isolated vertex points at a shared marker instead of null. The marker is not an element of
  // the mesh, which the loop over the halfedges below confirms, so code must compare with
  // noHalfEdge() before it follows he.
  EXPECT_EQ(v.he, noHalfEdge());
  // Walks and queries pass an isolated vertex over instead of following it.
  EXPECT_FALSE(v.onBoundary());
  EXPECT_EQ(v.valence(), 0);
  EXPECT_EQ(v.dualArea(), 0.);
  EXPECT_EQ(v.angleSum(), 0.);
  // The normal keeps unit length even with no face to average, so it does not turn into a zero
  // vector or NaN.
  EXPECT_EQ(v.normal().norm(), 1.);
  for (const HalfEdge& h : mesh.halfedges) EXPECT_NE(&h, noHalfEdge());
  EXPECT_EQ(halfedgeFault(mesh), "");
}

// Two fans touch at vertex 0 without sharing an edge. A walk by flip and next stays inside the fan
// that the vertex's he belongs to, so queries on such a vertex cover one fan and the mesh is still
// accepted with a warning.
TEST(BuildMesh, TwoFansAtOneVertexGiveTwoLoopsAndAWarning) {
  Mesh mesh;
  std::string messages;
  ASSERT_EQ(build(bowtie(), mesh, &messages), 0);
  EXPECT_EQ(messages, "Warning: vertex 0 is nonmanifold.\n");
  EXPECT_EQ(countLoops(mesh), 2u);
  EXPECT_EQ(halfedgeFault(mesh), "");
  EXPECT_TRUE(mesh.vertices[0].onBoundary());
  EXPECT_EQ(mesh.vertices[0].valence(), 2); // one fan: its corner and its loop halfedge
}

TEST(BuildMesh, InconsistentlyOrientedNeighboursAreNamedOnce) {
  // Square 1 2 3 4 split along 1-3, plus triangle 2 5 3: the second and third
  // run along the sides they share with the first the same way as it does.
  const std::string flipped = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\n"
                              "f 1 2 3\nf 1 4 3\nf 2 3 5\n";
  Mesh mesh;
  std::string messages;
  ASSERT_EQ(build(flipped, mesh, &messages), 0);
  // The walks around vertices 1 and 2 are thrown off too, hence their
  // nonmanifold warnings; the orientation itself is one line.
  std::vector<std::string> warnings = lines(messages);
  // The first face runs 3 to 1 and 2 to 3; the second also runs 3 to 1 and the third also 2 to 3.
  // That makes two bad edges, but the message names just the first, zero-based as (0, 2), and
  // gives the total.
  EXPECT_EQ(warnings.back(), "Warning: the faces on edge (0, 2) are inconsistently oriented "
                             "(2 edges in all).");
  EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                          [](const std::string& w) { return w.find("oriented") != w.npos; }),
            1);
  // Still a valid structure: every halfedge has its twin and every cycle closes.
  EXPECT_EQ(halfedgeFault(mesh, false), "");
}

TEST(BuildMesh, MoebiusStripBuildsWithoutLosingAHalfedge) {
  // A strip of four quads whose ends are glued with a half twist: no
  // consistent orientation exists, and the boundary is a single curve.
  std::string obj;
  // Eight cross-sections of two vertices each give 16 vertices, and the quad between neighbouring
  // sections is cut into two triangles.
  const int n = 8;
  for (int i = 0; i < n; ++i) {
    double t = 2. * M_PI * i / n;
    for (int s = -1; s <= 1; s += 2) {
      // The offset from the centre circle turns by t / 2 while t goes once round, so the strip
      // arrives back at its start turned by half a turn.
      double w = 0.3 * s;
      obj += "v " + std::to_string((1 + w * std::cos(t / 2)) * std::cos(t)) + " " +
             std::to_string((1 + w * std::cos(t / 2)) * std::sin(t)) + " " +
             std::to_string(w * std::sin(t / 2)) + "\n";
    }
  }
  for (int i = 0; i < n; ++i) {
    int a = 2 * i + 1, b = 2 * i + 2;
    // Away from the seam a joins a + 2 and b joins b + 2. For i = 7, a = 15 and b = 16 join
    // vertices 2 and 1, swapping the two sides so that the twist closes.
    int c = i + 1 < n ? a + 2 : 2, d = i + 1 < n ? b + 2 : 1; // twisted at the seam
    obj += "f " + std::to_string(a) + " " + std::to_string(c) + " " + std::to_string(d) + "\n";
    obj += "f " + std::to_string(a) + " " + std::to_string(d) + " " + std::to_string(b) + "\n";
  }
  Mesh mesh;
  std::string messages;
  ASSERT_EQ(build(obj, mesh, &messages), 0);
  EXPECT_NE(messages.find("inconsistently oriented"), std::string::npos);
  // The second argument is false here because a strip with one side cannot pass a check for
  // consistent orientation; the references, flips and cycles are still tested.
  EXPECT_EQ(halfedgeFault(mesh, false), "");
  EXPECT_EQ(mesh.halfedges.size(), 2 * mesh.edges.size());
}

TEST(BuildMesh, RandomSoupsAreRefusedOrBuiltIntoAValidStructure) {
  // Small random triangle soups on six vertices: any orientation, repeated
  // and nonmanifold configurations. Each is refused (nonmanifold edge) or
  // builds a structure whose references, flips and cycles all hold.
  unsigned state = 12345;
  // A small linear congruential generator with a fixed seed, so the soups are the same on each run
  // and do not depend on the library's rand(). The unsigned arithmetic wraps without undefined
  // behaviour, and the shift takes the high bits because the low ones repeat with short periods.
  auto draw = [&](int n) {
    state = state * 1103515245u + 12345u;
    return (int)((state >> 16) % (unsigned)n);
  };
  int built = 0;
  for (int trial = 0; trial < 400; ++trial) {
    MeshData data;
    // C++ leaves the order in which arguments are evaluated open, so compilers may hand these
    // draws to x, y and z differently. The number of draws is the same either way, so the face
    // indices that follow do not change.
    for (int v = 0; v < 6; ++v) data.positions.push_back(Vector(draw(5), draw(5), draw(5)));
    int nFaces = 1 + draw(10);
    for (int f = 0; f < nFaces; ++f) {
      // Makes three distinct corners, so a refusal comes from the edges and not from a repeated
      // vertex. b is drawn from five values and moved past a: a = 2 and b = 2 give b = 3. c then
      // steps on, modulo 6, until it differs from both, which takes at most two steps.
      int a = draw(6), b = draw(5), c = draw(4);
      b += b >= a;
      while (c == a || c == b) c = (c + 1) % 6;
      data.indices.push_back({Index(a, -2, -2), Index(b, -2, -2), Index(c, -2, -2)});
    }
    Mesh mesh;
    int result;
    captureStderr([&] { result = MeshIO::buildMesh(data, mesh); });
    // A refused soup is a valid outcome, and its mesh is not looked at.
    if (result != 0) continue;
    ++built;
    ASSERT_EQ(halfedgeFault(mesh, false), "") << "trial " << trial;
    for (const Vertex& v : mesh.vertices) EXPECT_TRUE(v.isIsolated() || v.valence() >= 1);
  }
  // Keeps the test from passing with nothing tested: if the builder refused nearly all soups, the
  // checks in the loop would hardly run.
  EXPECT_GT(built, 100);
}

// However many degenerate triangles an input has, the builder must sum them up in one line, and
// write no such line for an input without them. The mesh is built in either case; degeneracy is a
// warning, not a refusal.
TEST(BuildMesh, DegenerateTrianglesAreCountedInOneWarning) {
  for (const HardCase& c : hardCases()) {
    SCOPED_TRACE(c.name);
    Mesh mesh;
    std::string messages;
    ASSERT_EQ(build(c.obj, mesh, &messages), 0);
    // Qualified because the local variable has the same name as the helper and hides it from its
    // own initializer.
    const std::vector<std::string> lines = TestMeshes::lines(messages);
    const auto warnings = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find(" degenerate face") != std::string::npos;
    });
    EXPECT_EQ(warnings, c.degenerate ? 1 : 0) << messages;
    if (c.degenerate) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), c.degenerateWarning), lines.end())
          << messages;
    }
  }
}

TEST(BuildMesh, UndefinedIndicesAreRefusedBeforeAnythingIsBuilt) {
  struct Case {
    const char* name;
    std::vector<Index> corners;
    std::string message;
  };
  // These messages number faces from 0 but vertices and texture coordinates from 1: position index
  // 3 is reported as vertex 4 of 3, and texture index 1 as coordinate 2 of 1.
  const Case cases[] = {
      {"no position",
       {Index(0, -2, -2), Index(-2, -2, -2), Index(2, -2, -2)},
       "Error: face 0 has a corner without a vertex index.\n"},
      {"beyond the positions",
       {Index(0, -2, -2), Index(1, -2, -2), Index(3, -2, -2)},
       "Error: face 0 refers to vertex 4, but the file defines 3.\n"},
      {"beyond the texcoords",
       {Index(0, 1, -2), Index(1, -2, -2), Index(2, -2, -2)},
       "Error: face 0 refers to texture coordinate 2, but the file defines 1.\n"},
      {"repeated vertex",
       {Index(0, -2, -2), Index(1, -2, -2), Index(1, -2, -2)},
       "Error: face 0 uses vertex 2 more than once.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MeshData data;
    data.positions = {Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0)};
    data.texcoords = {Complex(0, 0)};
    data.indices = {c.corners};
    Mesh mesh;
    // The mesh starts as a valid tetrahedron, so the checks after the refusal show that the input
    // is validated before the old contents are cleared. Starting from an empty mesh could not tell
    // the two apart.
    ASSERT_EQ(build(G::tetrahedron(), mesh), 0);
    EXPECT_EQ(captureStderr([&] { EXPECT_EQ(MeshIO::buildMesh(data, mesh), 1); }), c.message);
    EXPECT_EQ(mesh.faces.size(), 4u);
    EXPECT_EQ(halfedgeFault(mesh), "");
  }
}

TEST(BuildMesh, PreallocationLeavesRoomForEveryElement) {
  MeshData data;
  {
    // A grid with a hole and a separate triangle: three loops.
    std::istringstream in(gridWithHole(4) + "v 5 5 0\nv 6 5 0\nv 5 6 0\nf 26 27 28\n");
    ASSERT_EQ(MeshIO::readMeshData(in, data), 0);
  }
  Mesh mesh;
  // The mesh is filled first so that preallocation has something to clear; it must empty the four
  // lists as well as reserve room in them.
  ASSERT_EQ(build(G::tetrahedron(), mesh), 0);
  MeshIO::preallocateMeshElements(data, mesh);
  EXPECT_TRUE(mesh.halfedges.empty() && mesh.vertices.empty() && mesh.edges.empty() &&
              mesh.faces.empty());
  // Elements refer to each other by address, so a list that grew beyond its reserve during the
  // build would leave dangling pointers. Unchanged capacities show that the estimate covered the
  // three loops.
  size_t h = mesh.halfedges.capacity(), f = mesh.faces.capacity();
  ASSERT_EQ(MeshIO::buildMesh(data, mesh), 0);
  // Never reallocated: every reference taken during the build stays valid.
  EXPECT_EQ(mesh.halfedges.capacity(), h);
  EXPECT_EQ(mesh.faces.capacity(), f);
  // The halfedge reserve is exact, loop halfedges included, while for faces just an unchanged
  // capacity is required.
  EXPECT_EQ(mesh.halfedges.size(), h);
  EXPECT_EQ(halfedgeFault(mesh), "");
}

// ---------------------------------------------------------------------------
// Generators

// Six times the signed volume enclosed by a closed, outward-oriented mesh.
double sixVolume(const Mesh& mesh) {
  // Adds a . (b x c) over the faces, six times the signed volume of the tetrahedron from the
  // origin to each face. On a closed mesh the parts outside cancel wherever the origin lies, and a
  // positive sum means outward faces. Starting at he, the last corner, is harmless because the
  // product keeps its value under rotation of the three. Loops are not skipped, so the mesh must
  // have none.
  double v = 0.;
  for (const Face& f : mesh.faces) {
    const Vector& a = f.he->vertex->position;
    const Vector& b = f.he->next->vertex->position;
    const Vector& c = f.he->next->next->vertex->position;
    v += dot(a, cross(b, c));
  }
  return v;
}

TEST(Generators, DocumentedCountsAndOrientation) {
  struct Case {
    const char* name;
    std::string obj;
    size_t vertices, triangles;
    int chi;
    bool closed;
  };
  // Zero counts mean that the size is not checked, as for the double torus, whose characteristic
  // of -2 and closedness are still tested.
  const Case cases[] = {
      {"flatGrid(4)", G::flatGrid(4), 25, 32, 2, false},
      {"flatDisk(3)", G::flatDisk(3), 37, 54, 2, false},
      {"icosphere(0)", G::icosphere(0), 12, 20, 2, true},
      {"icosphere(3)", G::icosphere(3), 642, 1280, 2, true},
      {"torus(9, 4)", G::torus(9, 4, 3., 1.), 36, 72, 0, true},
      {"doubleTorus(2, 2)", G::doubleTorus(2, 2), 0, 0, -2, true},
      {"twoSpheres(1)", G::twoSpheres(1), 84, 160, 4, true},
      {"bumpySphere(2, 0.3)", G::bumpySphere(2, 0.3), 162, 320, 2, true},
      {"tetrahedron", G::tetrahedron(), 4, 4, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh mesh;
    std::string messages;
    ASSERT_EQ(build(c.obj, mesh, &messages), 0);
    EXPECT_EQ(messages, "");
    // The generators called here write no texture coordinates; flatGrid does so when its second
    // argument is true.
    EXPECT_EQ(c.obj.find("vt "), std::string::npos);
    // The documented counts are of triangles, so the loops in the face list are taken off first.
    size_t triangles = mesh.faces.size() - countLoops(mesh);
    if (c.vertices) {
      EXPECT_EQ(mesh.vertices.size(), c.vertices);
      EXPECT_EQ(triangles, c.triangles);
    }
    EXPECT_EQ(mesh.eulerCharacteristic(), c.chi);
    EXPECT_EQ(countLoops(mesh) == 0, c.closed);
    EXPECT_EQ(halfedgeFault(mesh), ""); // consistently oriented
    if (c.closed) {
      EXPECT_GT(sixVolume(mesh), 0.); // outward normals
    }
    for (const Face& f : mesh.faces) {
      if (f.isBoundary()) continue;
      EXPECT_GT(f.area(), 0.);
      if (!c.closed) {
        EXPECT_GT(f.normal().z, 0.99); // flat ones face +z
      }
    }
  }
}

// Checks positions against closed formulas. The grid is compared with exact equality, so the
// generator must write enough digits for a double to survive the text; the curved shapes get a
// tolerance for their rounding.
TEST(Generators, ShapesAndExactDigits) {
  // The grid's vertex (i, j) is number j (n+1) + i + 1, at (i/n, j/n), and
  // reading the text back gives exactly i/n.
  Mesh grid = meshFromObj(G::flatGrid(3, true));
  for (int j = 0; j <= 3; ++j) {
    for (int i = 0; i <= 3; ++i) {
      const Vertex& v = grid.vertices[j * 4 + i];
      EXPECT_EQ(v.position.x, (double)i / 3);
      EXPECT_EQ(v.position.y, (double)j / 3);
    }
  }
  ASSERT_EQ(grid.inputTexcoords.size(), grid.halfedges.size());
  for (const HalfEdge& h : grid.halfedges) {
    // Maps the unit square onto -pi to pi in both directions: x = 0 gives -pi, x = 0.5 gives 0 and
    // x = 1 gives pi. Loop halfedges take part too, since they carry the coordinate of a corner at
    // the same vertex.
    const Complex& texcoord = grid.inputTexcoords[size_t(h.index)];
    EXPECT_NEAR(texcoord.re, 2 * M_PI * (h.vertex->position.x - 0.5), 1e-14);
    EXPECT_NEAR(texcoord.im, 2 * M_PI * (h.vertex->position.y - 0.5), 1e-14);
  }

  Mesh sphere = meshFromObj(G::icosphere(2));
  for (const Vertex& v : sphere.vertices) EXPECT_NEAR(v.position.norm(), 1., 1e-15);
  Mesh disk = meshFromObj(G::flatDisk(2));
  for (const Vertex& v : disk.vertices) {
    // flatDisk(2) has radius 1 and two rings, so radii 0, 0.5 and 1 become 0, 1 and 2. Only ring 2
    // may lie on the boundary.
    double r = v.position.norm() * 2; // ring number
    EXPECT_NEAR(r, std::round(r), 1e-14);
    EXPECT_EQ(v.onBoundary(), std::round(r) == 2.);
  }
  Mesh bumpy = meshFromObj(G::bumpySphere(1, 0.4));
  Mesh plain = meshFromObj(G::icosphere(1));
  for (size_t i = 0; i < plain.vertices.size(); ++i) {
    const Vector& p = plain.vertices[i].position;
    // The bumpy sphere numbers its vertices as the plain one does, so the plain vertex i gives the
    // point p at which the radius formula is evaluated.
    double radius = 1 + 0.4 * std::sin(3 * p.x) * std::sin(3 * p.y) * std::sin(3 * p.z);
    EXPECT_NEAR(bumpy.vertices[i].position.norm(), radius, 1e-14);
  }
  Mesh two = meshFromObj(G::twoSpheres(0));
  // icosphere(0) has 12 vertices, so vertex 12 is the second sphere's copy of vertex 0 and their
  // difference is the shift between the spheres.
  EXPECT_NEAR((two.vertices[12].position - two.vertices[0].position).x, 3., 1e-15);
  Mesh torus = meshFromObj(G::torus(6, 5, 2., 0.5));
  for (const Vertex& v : torus.vertices) {
    // The distance from the z axis less the major radius 2 is the offset from the tube's centre
    // circle within the plane. Combined with z it must give the tube radius 0.5.
    double ring = std::hypot(v.position.x, v.position.y) - 2.;
    EXPECT_NEAR(std::hypot(ring, v.position.z), 0.5, 1e-14);
  }
}

TEST(Generators, WriteObjFile) {
  TempDir dir;
  EXPECT_EQ(G::writeObjFile(dir.file("t.obj"), G::tetrahedron()), 0);
  EXPECT_EQ(readText(dir.file("t.obj")), G::tetrahedron());
  // The directory in this path does not exist, so opening the file fails; the writer must return 1
  // and name the path.
  const std::string bad = dir.file("missing/t.obj");
  EXPECT_EQ(captureStderr([&] { EXPECT_EQ(G::writeObjFile(bad, "x"), 1); }),
            "Error: cannot write the file " + bad + "\n");
}

// ---------------------------------------------------------------------------
// Element queries

TEST(ElementQueries, EquilateralTriangle) {
  Mesh mesh = meshFromObj(G::singleTriangle());
  for (const HalfEdge& h : mesh.halfedges) {
    EXPECT_NEAR(h.edge->length(), 1., 1e-15);
    if (h.onBoundary) {
      // A loop halfedge contributes a cotangent of 0, so a sum over both sides of a boundary edge
      // reduces to the side that has a face.
      EXPECT_EQ(h.cotan(), 0.);
      continue;
    }
    EXPECT_NEAR(h.angle(), M_PI / 3., 1e-15);
    EXPECT_NEAR(h.cotan(), 1. / std::sqrt(3.), 1e-15);
  }
  const Face& f = mesh.faces[0];
  // With side 1 the area is sqrt(3) / 4, about 0.433, and each vertex owns a third of it as its
  // dual area.
  const double area = std::sqrt(3.) / 4.;
  EXPECT_NEAR(f.area(), area, 1e-15);
  EXPECT_NEAR((f.normal() - Vector(0, 0, 1)).norm(), 0., 1e-15);
  EXPECT_NEAR((f.barycenter() - Vector(0.5, std::sqrt(3.) / 6., 0)).norm(), 0., 1e-15);
  for (const Vertex& v : mesh.vertices) {
    EXPECT_NEAR(v.dualArea(), area / 3., 1e-15);
    EXPECT_NEAR((v.normal() - Vector(0, 0, 1)).norm(), 0., 1e-15);
  }
}

TEST(ElementQueries, CotanFloorAndCeilingKeepEveryCornerFinite) {
  struct Corner {
    const char* name;
    Vector apex, a, b; // angle at apex between a and b
    double cotan;
    double angle;
  };
  const double big = cotanCeiling;
  // A right angle has cotangent 0 and 135 degrees has -1, and both are raised to the floor. An
  // angle of 0 would give infinity and the needle's 1e-9 gives about 1e9; both are cut to the
  // ceiling. Where sides have no length the angle has a fixed fallback: pi / 2 with one zero side,
  // pi / 3 with three.
  const Corner cases[] = {
      {"right angle", Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0), cotanFloor, M_PI / 2},
      {"obtuse", Vector(0, 0, 0), Vector(1, 0, 0), Vector(-1, 1, 0), cotanFloor, 3 * M_PI / 4},
      {"sixty degrees", Vector(0, 0, 0), Vector(1, 0, 0), Vector(0.5, std::sqrt(3.) / 2, 0),
       1. / std::sqrt(3.), M_PI / 3},
      {"collinear, angle 0", Vector(0, 0, 0), Vector(1, 0, 0), Vector(2, 0, 0), big, 0.},
      {"collinear, angle pi", Vector(0, 0, 0), Vector(1, 0, 0), Vector(-1, 0, 0), cotanFloor, M_PI},
      {"apex on a corner", Vector(0, 0, 0), Vector(0, 0, 0), Vector(1, 0, 0), cotanFloor, M_PI / 2},
      {"all three coincide", Vector(1, 1, 1), Vector(1, 1, 1), Vector(1, 1, 1), cotanFloor,
       M_PI / 3},
      {"needle", Vector(0, 0, 0), Vector(1, 0, 0), Vector(1, 1e-9, 0), big, 1e-9},
  };
  for (const Corner& c : cases) {
    SCOPED_TRACE(c.name);
    // Corners a, b, apex: the first halfedge (a -> b) is opposite the apex.
    MeshData data;
    data.positions = {c.a, c.b, c.apex};
    data.indices = {{Index(0, -2, -2), Index(1, -2, -2), Index(2, -2, -2)}};
    Mesh mesh;
    // An ASSERT inside a lambda leaves just the lambda, so a failed build would be reported but
    // the test would go on. The capture keeps the expected degeneracy warnings off the console.
    captureStderr([&] { ASSERT_EQ(MeshIO::buildMesh(data, mesh), 0); });
    const HalfEdge& h = mesh.halfedges[0];
    // The tolerance is relative because the expected values run from the small floor to the large
    // ceiling.
    EXPECT_NEAR(h.cotan(), c.cotan, 1e-12 * c.cotan);
    EXPECT_NEAR(h.angle(), c.angle, 1e-8); // acos is blunt near 0
    for (const HalfEdge& g : mesh.halfedges) {
      EXPECT_TRUE(std::isfinite(g.cotan()));
      EXPECT_TRUE(std::isfinite(g.angle()));
    }
    // The face may have no area here, so normalizing its area vector without a guard would divide
    // by zero.
    Vector n = mesh.vertices[0].normal();
    EXPECT_TRUE(std::isfinite(n.norm()));
  }
}

// Degeneracy must be judged relative to a triangle's size. At scale 1e-8 areas shrink by 1e-16, so
// a fixed threshold on area would call sound triangles degenerate.
TEST(ElementQueries, CotangentsAndDegeneracyAreScaleInvariant) {
  Mesh unit = meshFromObj(G::bumpySphere(1, 0.3));
  for (double scale : {1e8, 1e-8}) {
    SCOPED_TRACE(scale);
    Mesh scaled = meshFromObj(G::bumpySphere(1, 0.3));
    // The mesh is scaled after it is built, so this also requires the queries to read the current
    // positions instead of values kept from the build.
    for (Vertex& v : scaled.vertices) v.position *= scale;
    for (size_t i = 0; i < unit.halfedges.size(); ++i) {
      EXPECT_NEAR(scaled.halfedges[i].cotan(), unit.halfedges[i].cotan(),
                  1e-12 * unit.halfedges[i].cotan());
    }
    for (const Face& f : scaled.faces) EXPECT_FALSE(f.isDegenerate());
    EXPECT_NEAR(scaled.faces[0].area(), unit.faces[0].area() * scale * scale,
                1e-12 * scale * scale);
  }
}

TEST(ElementQueries, AngleNeverNaNWhenRoundingPushesTheCosinePastOne) {
  // Nearly collinear corners whose unit vectors' dot product rounds above 1.
  Mesh mesh = meshFromObj("v 0 0 0\nv 0.1 0.3 0.7\nv 0.2 0.6 1.4000000000000001\nf 2 3 1\n");
  for (const HalfEdge& h : mesh.halfedges) {
    if (h.onBoundary) continue;
    double a = h.angle();
    // Comparisons with NaN are false, so these two bounds also fail if acos was given a cosine
    // beyond 1.
    EXPECT_GE(a, 0.);
    EXPECT_LE(a, M_PI);
  }
}

TEST(ElementQueries, InteriorAngleSumDualAreaAndValenceOnAGrid) {
  Mesh mesh = meshFromObj(G::flatGrid(2));
  // Centre vertex (1, 1), number 4: six triangles of area 1/8 around it.
  const Vertex& centre = mesh.vertices[4];
  EXPECT_FALSE(centre.onBoundary());
  EXPECT_EQ(centre.valence(), 6);
  EXPECT_NEAR(centre.angleSum(), 2 * M_PI, 1e-14);
  // The six triangles give 6 * 0.125 / 3 = 0.25, a quarter of the unit square for the one inner
  // vertex.
  EXPECT_NEAR(centre.dualArea(), 6 * 0.125 / 3, 1e-15);
  // Corner (0, 0): the two triangles of the first cell, plus its loop
  // halfedge in the walk.
  const Vertex& corner = mesh.vertices[0];
  EXPECT_TRUE(corner.onBoundary());
  EXPECT_EQ(corner.valence(), 3);
  EXPECT_NEAR(corner.dualArea(), 2 * 0.125 / 3, 1e-15);
  // Every face corner of the grid's cotangents: 1 at 45 degrees, the floor at 90.
  for (const HalfEdge& h : mesh.halfedges) {
    if (h.onBoundary) continue;
    double c = h.cotan();
    EXPECT_TRUE(std::fabs(c - 1.) < 1e-14 || c == cotanFloor) << c;
  }
}

TEST(ElementQueries, DihedralAngleOfAFold) {
  // Triangle A B C in z = 0 and B A D folded by theta about the x axis.
  for (double theta : {0., 0.7, -0.7}) {
    SCOPED_TRACE(theta);
    std::ostringstream obj;
    // Seventeen significant digits carry a double through text unchanged, which the tolerance of
    // 1e-14 needs.
    obj.precision(17);
    obj << "v 0 0 0\nv 1 0 0\nv 0.5 1 0\nv 0.5 " << -std::cos(theta) << " " << std::sin(theta)
        << "\n";
    // Both face orders are built so that the shared edge's he lies once in each triangle; the
    // signed angle must not depend on which side is canonical. Raising D towards +z counts as
    // negative, so theta = 0.7 gives -0.7 and a flat pair gives 0.
    for (const char* faces : {"f 1 2 3\nf 2 1 4\n", "f 2 1 4\nf 1 2 3\n"}) {
      Mesh mesh = meshFromObj(obj.str() + faces);
      const Edge* shared = nullptr;
      for (const Edge& e : mesh.edges) {
        // An edge's he is a face corner where the edge has one, so looking at its flip is enough
        // to find the edge with a face on both sides.
        if (!e.he->flip->onBoundary) shared = &e;
      }
      ASSERT_NE(shared, nullptr);
      EXPECT_NEAR(shared->dihedralAngle(), -theta, 1e-14);
    }
  }
}

TEST(ElementQueries, OmegaIsAntisymmetricAndCanonicalIsTheEdgeHe) {
  Mesh mesh = meshFromObj(G::flatGrid(2));
  StripeCoordinates stripes;
  // The values are distinct and nonzero, so a wrong index or a lost sign shows. Edge 3 holds 1.75,
  // which must read as 1.75 along its canonical halfedge and -1.75 along the other.
  for (size_t i = 0; i < mesh.edges.size(); ++i) stripes.omega.push_back(0.25 * (double)i + 1.);
  stripes.crossing.assign(mesh.edges.size(), 0);
  stripes.crossing[3] = 1;
  for (const HalfEdge& h : mesh.halfedges) {
    EXPECT_EQ(h.flip->flip, &h);
    EXPECT_NE(h.isCanonical(), h.flip->isCanonical());
    EXPECT_EQ(stripes.omegaAlong(&h), -stripes.omegaAlong(h.flip));
    const double w = stripes.omega[size_t(h.edge->index)];
    EXPECT_EQ(stripes.omegaAlong(&h), h.isCanonical() ? w : -w);
    // Unlike omega, the crossing flag has no direction: both halfedges of edge 3 report it.
    EXPECT_EQ(stripes.crossesSheets(&h), h.edge == &mesh.edges[3]);
    EXPECT_EQ((h.vector() + h.flip->vector()).norm(), 0.);
  }
}

// ---------------------------------------------------------------------------
// Mesh object: copies, indices, components

bool pointsInto(const Mesh& copy) { return halfedgeFault(copy) == ""; }

// The element lists and the file's corner coordinates are what a mesh holds, and what
// copies, assignments and moves carry over: the same counts and the same OBJ text.
bool sameLists(const Mesh& a, const Mesh& b) {
  auto text = [](const Mesh& mesh) {
    std::ostringstream out;
    MeshIO::write(out, mesh, mesh.inputTexcoords);
    return out.str();
  };
  // Addresses differ between copies, so the meshes are compared by counts and by their written
  // text. The counts come first and spare the writing when they already differ.
  return a.halfedges.size() == b.halfedges.size() && a.edges.size() == b.edges.size() &&
         a.faces.size() == b.faces.size() && a.inputTexcoords.size() == b.inputTexcoords.size() &&
         text(a) == text(b);
}

TEST(MeshObject, CopyIsDeepAndCarriesTheElementLists) {
  // The input combines what a copy can lose: corner texture coordinates, a boundary loop and an
  // isolated vertex.
  Mesh source = meshFromObj("v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0.25 0.5\nvt 1 0\nvt 0 1\n"
                            "f 1/1 2/2 3/3\nv 5 5 5\n");
  ASSERT_EQ(source.inputTexcoords.size(), source.halfedges.size());

  Mesh copy(source);
  EXPECT_TRUE(pointsInto(copy));
  EXPECT_TRUE(sameLists(copy, source));
  // The isolated vertex's he is the shared marker and not a list element, so it must come through
  // as it is while the other pointers are redirected into the copy's own lists.
  EXPECT_TRUE(copy.vertices[3].isIsolated());
  copy.vertices[0].position = Vector(9, 9, 9);
  copy.inputTexcoords[0] = Complex(7., 7.);
  EXPECT_EQ(source.vertices[0].position.x, 0.);
  EXPECT_NE(source.inputTexcoords[0].re, 7.);

  Mesh target = meshFromObj(G::tetrahedron());
  // Assigns over a mesh with other contents: the tetrahedron's four faces must give way to the
  // source's two, the triangle and its loop.
  target = source;
  EXPECT_TRUE(pointsInto(target));
  EXPECT_TRUE(sameLists(target, source));
  EXPECT_EQ(target.vertices.size(), 4u);
  EXPECT_EQ(target.faces.size(), 2u);
  target = target; // self-assignment keeps everything
  EXPECT_TRUE(pointsInto(target));
  EXPECT_TRUE(sameLists(target, source));

  // After this move target is not used again; the new mesh must hold valid references of its own.
  Mesh moved(std::move(target));
  EXPECT_TRUE(pointsInto(moved));
  EXPECT_TRUE(sameLists(moved, source));
}

TEST(MeshObject, IndexElementsNumbersListPositions) {
  Mesh mesh = meshFromObj(G::flatGrid(2));
  // Overwrites the indices with a value no list position can have, so an element that
  // indexElements() passes over is noticed.
  for (HalfEdge& h : mesh.halfedges) h.index = -5;
  for (Vertex& v : mesh.vertices) v.index = -5;
  for (Face& f : mesh.faces) f.index = -5;
  for (Edge& e : mesh.edges) e.index = -5;
  mesh.indexElements();
  for (size_t i = 0; i < mesh.halfedges.size(); ++i) EXPECT_EQ(mesh.halfedges[i].index, (int)i);
  for (size_t i = 0; i < mesh.vertices.size(); ++i) EXPECT_EQ(mesh.vertices[i].index, (int)i);
  for (size_t i = 0; i < mesh.edges.size(); ++i) EXPECT_EQ(mesh.edges[i].index, (int)i);
  for (size_t i = 0; i < mesh.faces.size(); ++i) EXPECT_EQ(mesh.faces[i].index, (int)i);
}

// OBJ text with every second face line's corners reversed.
std::string checkerFlipped(const std::string& obj) {
  std::istringstream in(obj);
  std::string out;
  int face = 0;
  for (std::string line; std::getline(in, line);) {
    // The counter moves on face lines alone, because && skips it for others. Faces 0, 2, 4 stay as
    // they are and 1, 3, 5 are reversed: "f 1 2 6" becomes "f 1 6 2". Just three corners are kept,
    // so the input must be triangles.
    if (line[0] == 'f' && face++ % 2 == 1) {
      std::istringstream ss(line.substr(2));
      std::string a, b, c;
      ss >> a >> b >> c;
      line = "f " + a + " " + c + " " + b;
    }
    out += line + "\n";
  }
  return out;
}

TEST(MeshObject, ConnectedComponents) {
  struct Case {
    const char* name;
    std::string obj;
    int components;
  };
  // The bowtie counts as one component because a shared vertex is enough to connect. The isolated
  // vertex adds none, and flipping faces must not split the grid, so the search may not depend on
  // orientation.
  const Case cases[] = {
      {"tetrahedron", G::tetrahedron(), 1},
      {"twoSpheres", G::twoSpheres(0), 2},
      {"bowtie", bowtie(), 1},
      {"isolated vertex", G::singleTriangle() + "v 5 5 5\n", 1},
      {"every other face flipped", checkerFlipped(G::flatGrid(3)), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh mesh = meshFromObj(c.obj);
    std::vector<int> componentOf;
    EXPECT_EQ(mesh.connectedComponents(componentOf), c.components);
    ASSERT_EQ(componentOf.size(), mesh.vertices.size());
    // A negative entry marks an isolated vertex, so code that indexes by component has to check
    // for it first.
    for (size_t i = 0; i < mesh.vertices.size(); ++i)
      EXPECT_EQ(componentOf[i] < 0, mesh.vertices[i].isIsolated());
    for (const HalfEdge& h : mesh.halfedges)
      EXPECT_EQ(componentOf[h.vertex->index], componentOf[h.next->vertex->index]);
  }
  Mesh two = meshFromObj(G::twoSpheres(0));
  std::vector<int> componentOf;
  two.connectedComponents(componentOf);
  EXPECT_EQ(componentOf.front(), 0); // numbered by first vertex
  EXPECT_EQ(componentOf.back(), 1);
}

} // namespace

// ---------------------------------------------------------------------------
// Building from vertex and triangle arrays

namespace {

// The positions and triangles of OBJ text made of "v x y z" and "f a b c" lines.
struct Arrays {
  std::vector<double> positions;
  std::vector<std::int64_t> triangles;
  // The view borrows both vectors, so this object must outlive it and must not grow meanwhile. The
  // sizes passed on are rows of three, not numbers of entries.
  MeshArrays view() const {
    return {positions.data(), positions.size() / 3, triangles.data(), triangles.size() / 3};
  }
};

Arrays arraysOf(const std::string& obj) {
  Arrays a;
  std::istringstream in(obj);
  std::string keyword;
  while (in >> keyword) {
    if (keyword == "v") {
      double x, y, z;
      in >> x >> y >> z;
      a.positions.insert(a.positions.end(), {x, y, z});
    } else if (keyword == "f") {
      std::int64_t i, j, k;
      in >> i >> j >> k;
      // OBJ counts vertices from 1 and the arrays from 0, so "f 1 2 3" is stored as 0, 1, 2.
      a.triangles.insert(a.triangles.end(), {i - 1, j - 1, k - 1});
    }
    // Drops the rest of the line, which also skips lines with another keyword.
    in.ignore(1 << 20, '\n');
  }
  return a;
}

std::string objText(const Mesh& mesh) {
  std::ostringstream out;
  MeshIO::write(out, mesh, mesh.inputTexcoords);
  return out.str();
}

} // namespace

// Both input paths must lead to the same mesh. Comparing the written text covers the positions and
// the faces, for a closed, an open and a two-part surface.
TEST(BuildMeshFromArrays, GivesTheMeshOfTheSameObjText) {
  for (const std::string& obj : {G::icosphere(1), G::flatGrid(4), G::twoSpheres(1)}) {
    Mesh fromText, fromArrays;
    ASSERT_EQ(build(obj, fromText), 0);
    const Arrays a = arraysOf(obj);
    ASSERT_EQ(captureStderr([&] { EXPECT_EQ(MeshIO::read(a.view(), fromArrays), 0); }), "");
    EXPECT_EQ(halfedgeFault(fromArrays), "");
    EXPECT_EQ(objText(fromArrays), objText(fromText));
  }
}

TEST(BuildMeshFromArrays, BadArraysAreRefusedWithTheirRowAndTheMeshIsKept) {
  const double inf = HUGE_VAL, nan = std::nan("");
  struct Case {
    const char* name;
    std::vector<double> positions;
    std::vector<std::int64_t> triangles;
    std::string message;
  };
  // Four vertices, so 3 is the highest valid index. The messages for arrays count from 0, matching
  // the caller's rows: index 4 is reported as vertex 4.
  const std::vector<double> square = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  // The huge coordinate belongs to vertex 3, which the triangle does not use, so positions are
  // checked whether or not a face refers to them. The last case repeats a vertex in corners that
  // are not neighbours in the row, which a test of adjacent entries alone would miss.
  const Case cases[] = {
      {"no triangle", square, {}, "Error: the mesh holds no faces.\n"},
      {"infinite coordinate",
       {0, 0, 0, 1, 0, 0, 1, inf, 0, 0, 1, 0},
       {0, 1, 2},
       "Error: vertex 2 has a coordinate that is not finite.\n"},
      {"NaN coordinate",
       {0, 0, nan, 1, 0, 0, 1, 1, 0, 0, 1, 0},
       {0, 1, 2},
       "Error: vertex 0 has a coordinate that is not finite.\n"},
      {"huge coordinate",
       {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, -1e51, 0},
       {0, 1, 2},
       "Error: vertex 3 has a coordinate beyond 1e50 in magnitude, too large to compute with.\n"},
      {"index too large",
       square,
       {0, 1, 2, 0, 2, 4},
       "Error: face 1 refers to vertex 4, but there are 4 vertices.\n"},
      {"negative index",
       square,
       {0, 1, -1},
       "Error: face 0 refers to vertex -1, but there are 4 vertices.\n"},
      {"repeated vertex",
       square,
       {0, 1, 2, 3, 2, 3},
       "Error: face 1 uses vertex 3 more than once.\n"},
      {"first and last repeated",
       square,
       {2, 1, 2},
       "Error: face 0 uses vertex 2 more than once.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh mesh;
    // A valid mesh is in place before the refused read, so the face count and structure checks
    // below prove that it was kept.
    ASSERT_EQ(build(G::tetrahedron(), mesh), 0);
    const MeshArrays view{c.positions.data(), c.positions.size() / 3, c.triangles.data(),
                          c.triangles.size() / 3};
    EXPECT_EQ(captureStderr([&] { EXPECT_EQ(MeshIO::read(view, mesh), 1); }), c.message);
    EXPECT_EQ(mesh.faces.size(), 4u);
    EXPECT_EQ(halfedgeFault(mesh), "");
  }
}

TEST(BuildMeshFromArrays, TheBuildersOwnChecksStillApply) {
  // Three triangles on the edge (0, 1): refused by the halfedge builder as a file is.
  const Arrays fan{{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 1}, {0, 1, 2, 1, 0, 3, 0, 1, 4}};
  // The same mesh serves both reads: after the refused fan, the second read must still succeed and
  // give just its own warning.
  Mesh mesh;
  EXPECT_EQ(captureStderr([&] { EXPECT_EQ(MeshIO::read(fan.view(), mesh), 1); }),
            "Error: edge (0, 1) is nonmanifold (more than two faces sharing a single edge)!\n");
  // An unused vertex is a warning, as in a file.
  const Arrays spare{{0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 5, 5}, {0, 1, 2}};
  EXPECT_EQ(captureStderr([&] { EXPECT_EQ(MeshIO::read(spare.view(), mesh), 0); }),
            "Warning: vertex 3 is isolated (not contained in any face).\n");
}
