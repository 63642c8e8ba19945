// OBJ files: the reader's dialect and refusals, hostile input, loading into a
// mesh that must survive failed reads, and the writer's exact output.
#include "Generators.h"
#include "Mesh.h"
#include "MeshExport.h"
#include "MeshIO.h"
#include "MeshImport.h"
#include "Session.h"
#include "TestMeshes.h"
#include <climits>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

using namespace Korvo;
using namespace TestMeshes;
namespace G = Korvo::Generators;

namespace {

// Parses text with MeshIO::readMeshData alone, so no mesh is built and a test can look at the raw
// lists. The capture is created before the call, so what the reader prints meanwhile can be taken
// from it. A null messages drops that text; otherwise the string is overwritten, not appended to,
// which lets one string serve several calls.
int readData(const std::string& text, MeshData& data, std::string* messages = nullptr) {
  std::istringstream in(text);
  StreamCapture capture;
  int result = MeshIO::readMeshData(in, data);
  if (messages) *messages = capture.text();
  return result;
}

// MeshIO::read into mesh; the messages it wrote.
std::string readInto(const std::string& text, Mesh& mesh, int expected) {
  // The status is checked with EXPECT because gtest's fatal ASSERT may only be used in a function
  // returning void. A wrong status is therefore recorded and the caller goes on with whatever the
  // mesh holds.
  std::string messages;
  EXPECT_EQ(buildObj(text, mesh, &messages), expected);
  return messages;
}

// The OBJ text of the mesh with the texture coordinates it was read with.
std::string written(const Mesh& mesh) {
  std::ostringstream out;
  MeshIO::write(out, mesh, mesh.inputTexcoords);
  return out.str();
}

// ---------------------------------------------------------------------------
// Reading lines

TEST(ReadMeshData, SkippedLinesGiveEmptyLists) {
  // Covers a commented-out vertex, blank lines, a line of only spaces and a tab, a lone carriage
  // return, ignored keywords and an end without a newline. None of them may add an element or
  // print a message.
  const std::string text = "# comment\n#v 1 2 3\n\n   \t \n\r\no obj\ng group\ns off\n"
                           "mtllib a.mtl\nusemtl m\nk 1\nfs x\n# no final newline";
  MeshData data;
  std::string messages;
  EXPECT_EQ(readData(text, data, &messages), 0);
  EXPECT_EQ(messages, "");
  EXPECT_TRUE(data.positions.empty() && data.texcoords.empty() && data.normals.empty() &&
              data.tangents.empty() && data.indices.empty());
}

TEST(ReadMeshData, UnrecognisedKeywordQuotesTheLine) {
  // Keywords must match whole and in their case: "vp" is not taken for "v", and capital "V" and
  // "F" are refused. "l" is a line element in the OBJ format, but this reader does not accept it
  // either.
  const char* lines[] = {"vp 0.5 0.5", "V 1 2 3", "l 1 2", "F 1 2 3"};
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    MeshData data;
    std::string messages;
    // The bad line sits between two good vertices. The first stays in data after the failure, so a
    // failed readMeshData can leave a partly filled result; keeping the old mesh is up to the read
    // into a Mesh.
    EXPECT_EQ(readData(std::string("v 0 0 0\n") + line + "\nv 1 1 1\n", data, &messages), 1);
    EXPECT_EQ(messages, std::string("Error: does not appear to be a valid Wavefront OBJ file!\n"
                                    "(Offending line: ") +
                            line + ")\n");
    EXPECT_EQ(data.positions.size(), 1u); // nothing after the line is read
  }
}

TEST(ReadMeshData, NumbersAndTexcoordConversion) {
  MeshData data;
  // Texture coordinates are stored in radians around the middle of the unit square: t becomes 2 pi
  // (t - 0.5). "vt 1 1 0" has its third number ignored, and "vt 0.25" has its missing second
  // number read as 0.
  ASSERT_EQ(readData("v 1.5 -2 3e2\nvt 0.5 0.5\nvt 0 0\nvt 1 1 0\nvt 0.25\n"
                     "vn 0 0 1\nvf 1 0 0\n",
                     data),
            0);
  ASSERT_EQ(data.positions.size(), 1u);
  EXPECT_EQ(data.positions[0].x, 1.5);
  EXPECT_EQ(data.positions[0].y, -2.);
  EXPECT_EQ(data.positions[0].z, 300.);
  ASSERT_EQ(data.texcoords.size(), 4u);
  // Halving a double is exact, so the expected values keep the digits of 2 pi and can be compared
  // with EXPECT_EQ. For 0.25 the result is 2 pi * (-0.25) = -pi / 2, and the missing v gives 2 pi
  // * (-0.5) = -pi.
  const double pi = 6.283185307179586 / 2;
  const Complex expected[] = {{0., 0.}, {-pi, -pi}, {pi, pi}, {-pi / 2, -pi}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(data.texcoords[k].re, expected[k].re) << k;
    EXPECT_EQ(data.texcoords[k].im, expected[k].im) << k;
  }
  ASSERT_EQ(data.normals.size(), 1u);
  EXPECT_EQ(data.normals[0].z, 1.);
  ASSERT_EQ(data.tangents.size(), 1u);
  EXPECT_EQ(data.tangents[0].x, 1.);

  // A plus sign, a value below the smallest double, a comment after the numbers.
  MeshData more;
  // Underflow is accepted and reads as 0, while overflow such as 1e999 in a position refuses the
  // file (see refusals).
  ASSERT_EQ(readData("v +1 1e-400 -2.5 # note\n", more), 0);
  ASSERT_EQ(more.positions.size(), 1u);
  EXPECT_EQ(more.positions[0].x, 1.);
  EXPECT_EQ(more.positions[0].y, 0.);
  EXPECT_EQ(more.positions[0].z, -2.5);

  // Normals and "vf" vectors are never used: odd numbers there read as 0
  // instead of refusing the file.
  MeshData unused;
  std::string messages;
  ASSERT_EQ(readData("vn nan nan nan\nvn 1 abc inf\nvf 1e999 2 -nan\nvf 3\n", unused, &messages),
            0);
  EXPECT_EQ(messages, "");
  // Each component is judged by itself: in "1 abc inf" the 1 survives and the other two become 0,
  // and in "1e999 2 -nan" only the middle 2 is kept. Missing components, as in "vf 3", are 0 too.
  const Vector normals[] = {{0., 0., 0.}, {1., 0., 0.}};
  const Vector tangents[] = {{0., 2., 0.}, {3., 0., 0.}};
  ASSERT_EQ(unused.normals.size(), 2u);
  ASSERT_EQ(unused.tangents.size(), 2u);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(unused.normals[k], normals[k]) << k;
    EXPECT_EQ(unused.tangents[k], tangents[k]) << k;
  }
}

TEST(ReadMeshData, CornerFormsAndTrailingComments) {
  MeshData data;
  // The text has no "v" lines, yet it reads with status 0: readMeshData does not check face
  // indices against the lists. That refusal appears only when a mesh is read, as in the "beyond
  // the positions" case.
  ASSERT_EQ(readData("f 1/2/3 4/5/6 7/8/9\nf 1 4 7\nf 1//3 4//6 7//9 # a comment\n"
                     "f 1/2/3/99 4/5 7\n",
                     data),
            0);
  ASSERT_EQ(data.indices.size(), 4u);
  for (const auto& face : data.indices) {
    ASSERT_EQ(face.size(), 3u);
    // Files count from 1 and the lists from 0, so corners 1, 4 and 7 are stored as 0, 3 and 6 in
    // each of the four spellings.
    EXPECT_EQ(face[0].position, 0);
    EXPECT_EQ(face[1].position, 3);
    EXPECT_EQ(face[2].position, 6);
  }
  EXPECT_EQ(data.indices[0][1].texcoord, 4);
  EXPECT_EQ(data.indices[0][1].normal, 5);
  // A part that was left out is stored as a negative number, so it cannot be mistaken for index 0.
  EXPECT_LT(data.indices[1][1].texcoord, 0);
  EXPECT_LT(data.indices[2][1].texcoord, 0);
  EXPECT_EQ(data.indices[2][1].normal, 5);
  EXPECT_EQ(data.indices[3][0].normal, 2); // the fourth part is ignored
  EXPECT_EQ(data.faceLines, (std::vector<int>{1, 2, 3, 4}));
}

TEST(ParseFaceIndex, TokenTable) {
  struct Case {
    const char* token;
    int p, t, n;
  };
  // A number n is stored as n - 1, and -2 marks a part that is absent. "x" gives -1, the same as 0
  // - 1, which keeps an unreadable part apart from a missing one. Huge values are clamped to the
  // int range: INT_MAX still has 1 taken off, while INT_MIN stays because going lower would
  // overflow.
  const Case cases[] = {
      {"7", 6, -2, -2},
      {"7/3", 6, 2, -2},
      {"7//5", 6, -2, 4},
      {"7/3/5", 6, 2, 4},
      {"7/3/5/9", 6, 2, 4},
      {"x", -1, -2, -2},
      {"/3", -2, 2, -2},
      {"-4", -5, -2, -2},
      {"99999999999999", INT_MAX - 1, -2, -2}, // saturates instead of overflowing
      {"-99999999999999", INT_MIN, -2, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    Index i = MeshIO::parseFaceIndex(c.token);
    EXPECT_EQ(i.position, c.p);
    EXPECT_EQ(i.texcoord, c.t);
    EXPECT_EQ(i.normal, c.n);
  }
}

TEST(ReadMeshData, PolygonsBecomeTriangleFansKeepingTheirCorners) {
  MeshData data;
  std::string messages;
  ASSERT_EQ(readData("f 1/1 2/2 3/3 4/4\nf 1 2 3\nf 5 6 7 8 9\n", data, &messages), 0);
  EXPECT_EQ(messages, "Warning: 2 polygons with more than three corners were split into "
                      "triangles.\n");
  // A polygon is fanned around its first corner into (0, k, k + 1). The pentagon 5 6 7 8 9 gives
  // {4, 5, 6}, {4, 6, 7} and {4, 7, 8}, so the three faces make 2 + 1 + 3 = 6 triangles. The
  // warning counts the 2 polygons, not the triangles made from them.
  const int expected[][3] = {{0, 1, 2}, {0, 2, 3}, {0, 1, 2}, {4, 5, 6}, {4, 6, 7}, {4, 7, 8}};
  ASSERT_EQ(data.indices.size(), 6u);
  for (int f = 0; f < 6; ++f) {
    for (int k = 0; k < 3; ++k) EXPECT_EQ(data.indices[f][k].position, expected[f][k]);
  }
  // Only the first two triangles come from a face with texture coordinates. The file gives each of
  // its corners equal vertex and texture numbers, so equality here shows that the pairs stayed
  // together when corner 1 was reused.
  for (int f = 0; f < 2; ++f) {
    for (const Index& corner : data.indices[f]) EXPECT_EQ(corner.texcoord, corner.position);
  }
  // One entry per triangle, not per face line, so a later message about any triangle can still
  // name the line it came from.
  EXPECT_EQ(data.faceLines, (std::vector<int>{1, 1, 2, 3, 3, 3}));

  MeshData one;
  ASSERT_EQ(readData("f 1 2 3 4\n", one, &messages), 0);
  EXPECT_EQ(messages, "Warning: 1 polygon with more than three corners was split into "
                      "triangles.\n");
}

// ---------------------------------------------------------------------------
// Refused files: one clear line, and the previously loaded mesh survives

struct Refusal {
  // The name is only for the failure trace. The message is the complete expected output, so an
  // extra or missing line fails the comparison too.
  const char* name;
  std::string text;
  std::string message;
};

std::vector<Refusal> refusals() {
  const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  return {
      {"index 0", tri + "f 0 1 2\n",
       "Error: line 4: face corner \"0\" uses index 0 (indices start at 1).\n"},
      {"missing position", tri + "f /1 2 3\n",
       "Error: line 4: face corner \"/1\" has no vertex index.\n"},
      {"not a number", tri + "f 1 two 3\n",
       "Error: line 4: face corner \"two\" is not a number.\n"},
      {"relative index", tri + "f -3 -2 -1\n",
       "Error: line 4: face corner \"-3\" uses a relative (negative) index, which is not "
       "supported.\n"},
      {"index 10^12", tri + "f 1 2 1000000000000\n",
       "Error: line 4: face corner \"1000000000000\" uses an index that is out of range.\n"},
      {"bad texcoord part", tri + "f 1/x 2 3\n",
       "Error: line 4: face corner \"1/x\" is not a number.\n"},
      {"beyond the positions", tri + "f 1 2 4\n",
       "Error: face on line 4 refers to vertex 4, but the file defines 3.\n"},
      {"beyond the texcoords", tri + "vt 0 0\nf 1/1 2/2 3/1\n",
       "Error: face on line 5 refers to texture coordinate 2, but the file defines 1.\n"},
      {"repeated vertex", tri + "f 1 1 2\n", "Error: line 4: face uses vertex 1 more than once.\n"},
      {"repeated vertex in a polygon", tri + "v 1 1 0\nf 1 2 3 4 2\n",
       "Error: line 5: face uses vertex 2 more than once.\n"},
      {"nan coordinate", "v 0 nan 0\n" + tri.substr(8) + "f 1 2 3\n",
       "Error: line 1: \"v 0 nan 0\" is not a position of three finite numbers.\n"},
      {"overflowing coordinate", tri + "v 1e999 0 0\nf 1 2 3\n",
       "Error: line 4: \"v 1e999 0 0\" is not a position of three finite numbers.\n"},
      {"huge coordinate", tri + "v 0 -2e50 0\nf 1 2 3\n",
       "Error: line 4: \"v 0 -2e50 0\" has a coordinate beyond 1e50 in magnitude, too large to "
       "compute with.\n"},
      {"two coordinates", tri + "v 1 2\nf 1 2 3\n",
       "Error: line 4: \"v 1 2\" is not a position of three finite numbers.\n"},
      {"trailing letters", tri + "v 1 2 3abc\nf 1 2 3\n",
       "Error: line 4: \"v 1 2 3abc\" is not a position of three finite numbers.\n"},
      {"infinite texcoord", tri + "vt 1e400 0\nf 1 2 3\n",
       "Error: line 4: \"vt 1e400 0\" holds a number that is not finite or malformed.\n"},
      {"texcoord infinite in radians", tri + "vt 0.5 -1e308\nf 1 2 3\n",
       "Error: line 4: \"vt 0.5 -1e308\" holds a number that is not finite or malformed.\n"},
      {"empty file", "", "Error: the mesh file holds no faces.\n"},
      {"only comments", "# one\n# two", "Error: the mesh file holds no faces.\n"},
      {"only positions", tri, "Error: the mesh file holds no faces.\n"},
      {"degenerate face", tri + "f 1 2\n",
       "Error: face 0 is degenerate (fewer than three vertices)!\n"},
      {"nonmanifold edge", tri + "v 0 -1 0\nv 0 0 1\nf 1 2 3\nf 2 1 4\nf 1 2 5\n",
       "Error: edge (0, 1) is nonmanifold (more than two faces sharing a single edge)!\n"},
  };
}

TEST(MeshIORead, RefusalsNameTheProblemAndKeepThePreviousMesh) {
  for (const Refusal& r : refusals()) {
    SCOPED_TRACE(r.name);
    Mesh mesh;
    // A good mesh is loaded first, so the counts and the halfedge check below show that the
    // refused read did not clear or partly rebuild it.
    readInto(G::tetrahedron(), mesh, 0);
    mesh.indexElements();
    EXPECT_EQ(readInto(r.text, mesh, 1), r.message);
    EXPECT_EQ(mesh.vertices.size(), 4u);
    EXPECT_EQ(mesh.faces.size(), 4u);
    EXPECT_EQ(halfedgeFault(mesh), "");
  }
}

TEST(MeshIORead, HostileBytesGiveShortPrintableMessages) {
  // The literal is split after \x7f because E is a hex digit and would otherwise be read as part
  // of the escape. The length is passed explicitly because the zero bytes would end the string
  // early.
  std::string binary("\x7f"
                     "ELF\x02\x01\x01\0\0\0\x03\x00\x3e\x00\x01",
                     16);
  // 37 is odd and so shares no factor with 256. The products therefore run through all 256 byte
  // values, zero and newline among them, before they repeat.
  for (int k = 0; k < 4000; ++k) binary += (char)((k * 37) % 256);
  const std::string longLine(10 << 20, 'x');
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {{"binary", binary}, {"10 MB line", longLine + "\n" + G::singleTriangle()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh mesh;
    std::string messages = readInto(c.text, mesh, 1);
    std::vector<std::string> all = lines(messages);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], "Error: does not appear to be a valid Wavefront OBJ file!");
    // The quoted line must be cut short, since the second case would otherwise echo 10 MB.
    EXPECT_LT(all[1].size(), 260u);
    // The cast matters where char is signed: a byte of 0x80 or more would be negative there and
    // fail the comparison with 0x20. Such bytes are allowed; control characters other than tab are
    // not.
    for (char ch : all[1]) EXPECT_TRUE(ch == '\t' || ((unsigned char)ch >= 0x20 && ch != 0x7f));
    EXPECT_TRUE(mesh.vertices.empty());
  }
}

TEST(MeshIORead, LineEndsAndLongCommentsDoNotMatter) {
  const std::string lf = G::flatGrid(2, true);
  std::string crlf;
  for (char ch : lf) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  std::string noFinalNewline = lf.substr(0, lf.size() - 1);
  std::string longComment = "#" + std::string(10 << 20, 'c') + "\n" + lf;
  Mesh reference;
  readInto(lf, reference, 0);
  // Pointers keep the loop from copying the strings, one of which is over 10 MB.
  for (const std::string* text : {&crlf, &noFinalNewline, &longComment}) {
    Mesh mesh;
    EXPECT_EQ(readInto(*text, mesh, 0), "");
    ASSERT_EQ(mesh.halfedges.size(), reference.halfedges.size());
    // Comparing the written text covers positions, texture coordinates and faces at once, so a
    // carriage return that disturbed the last number of a line would show up here.
    EXPECT_EQ(written(mesh), written(reference));
  }
}

TEST(MeshIORead, DuplicateFacesAreDroppedWithOneWarning) {
  // The tetrahedron with its first face repeated, once as is and once reversed.
  std::string text = G::tetrahedron();
  // The search string begins with the newline before the face, so 1 is added to start at the "f"
  // itself. Reading the three corners with >> below relies on plain numbers without slashes.
  std::string firstFace = text.substr(text.find("\nf ") + 1);
  firstFace = firstFace.substr(0, firstFace.find('\n'));
  std::istringstream ss(firstFace.substr(2));
  int a, b, c;
  ss >> a >> b >> c;
  // The first copy keeps the corner order and the second is written c b a, so a repeat must be
  // recognised whichever way round it is.
  text += firstFace + "\nf " + std::to_string(c) + " " + std::to_string(b) + " " +
          std::to_string(a) + "\n";
  Mesh mesh;
  EXPECT_EQ(readInto(text, mesh, 0),
            "Warning: 2 duplicate faces were dropped (the face on line 9 repeats the face on "
            "line 5).\n");
  EXPECT_EQ(mesh.faces.size(), 4u);
  // A closed tetrahedron has 4 - 6 + 4 = 2. Edges or faces left over from the dropped repeats
  // would change that.
  EXPECT_EQ(mesh.eulerCharacteristic(), 2);
  EXPECT_EQ(halfedgeFault(mesh), "");
}

TEST(MeshIORead, PolygonFacesBuildAsTrianglesWithTheirTexcoords) {
  Mesh mesh;
  std::string messages =
      readInto("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
               "f 1/1 2/2 3/3 4/4\n",
               mesh, 0);
  EXPECT_EQ(messages, "Warning: 1 polygon with more than three corners was split into "
                      "triangles.\n");
  EXPECT_EQ(mesh.faces.size(), 3u); // two triangles and the loop
  // Four sides and the diagonal of the split. Each edge has two halfedges, so inputTexcoords needs
  // 10 entries, the outer loop's included.
  EXPECT_EQ(mesh.edges.size(), 5u);
  const double pi = M_PI;
  ASSERT_EQ(mesh.inputTexcoords.size(), mesh.halfedges.size());
  // The halfedges of the outer loop are checked as well, so they must carry the coordinates of
  // their vertex too. At x = 1 the expected value is 2 pi * 0.5 = pi.
  for (const HalfEdge& h : mesh.halfedges) {
    // vt k sits at vertex k: u = x, v = y.
    const Complex& texcoord = mesh.inputTexcoords[size_t(h.index)];
    EXPECT_NEAR(texcoord.re, 2 * pi * (h.vertex->position.x - 0.5), 1e-15);
    EXPECT_NEAR(texcoord.im, 2 * pi * (h.vertex->position.y - 0.5), 1e-15);
  }
}

// ---------------------------------------------------------------------------
// Writing

TEST(MeshIOWrite, SingleTriangleExactText) {
  Mesh mesh;
  readInto("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", mesh, 0);
  // Without "vt" lines the stored coordinates are 0, which converts back to 0.5. There are six
  // "vt" lines because the three halfedges of the outer loop get one as well. The face starts at
  // its own first halfedge, so 1 2 3 comes out rotated as 3 1 2, and the space before the newline
  // belongs to the format.
  EXPECT_EQ(written(mesh), "v 0 0 0\nv 1 0 0\nv 0 1 0\n"
                           "vt 0.5 0.5\nvt 0.5 0.5\nvt 0.5 0.5\n"
                           "vt 0.5 0.5\nvt 0.5 0.5\nvt 0.5 0.5\n"
                           "f 3/1 1/2 2/3 \n");
}

TEST(MeshIOWrite, SixSignificantDigits) {
  Mesh mesh;
  readInto("v 1234567 0.1234567 -0.000001234567\nv 1 0 0\nv 0 1 0\nvt 0.123456789 1\n"
           "f 1/1 2/1 3/1\n",
           mesh, 0);
  std::vector<std::string> all = lines(written(mesh));
  EXPECT_EQ(all[0], "v 1.23457e+06 0.123457 -1.23457e-06");
  // Index 3 is the first "vt" line, after the three vertices. The value has gone to radians and
  // back, so the digits also check that the two conversions undo each other.
  EXPECT_EQ(all[3], "vt 0.123457 1");
}

TEST(MeshIOWrite, TexcoordsRoundTripOnTheirCorners) {
  // Every corner gets its own "vt" line, so corners at one vertex differ.
  std::string text = G::flatGrid(2);
  std::string faces, vts;
  int corner = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Lines other than faces are copied as they are. Face lines are rebuilt with a running corner
    // number, so corner k refers to the k-th "vt" line.
    if (line[0] != 'f') {
      faces += line + "\n";
      continue;
    }
    std::istringstream ss(line.substr(2));
    faces += "f";
    for (int v; ss >> v;) {
      ++corner;
      // u rises by 0.01 and v falls by 0.013 per corner, so swapped components or exchanged
      // corners cannot go unnoticed. With 8 triangles the last corner is 24, at u = 0.24 and v =
      // 0.688.
      vts +=
          "vt " + std::to_string(0.01 * corner) + " " + std::to_string(1 - 0.013 * corner) + "\n";
      faces += " " + std::to_string(v) + "/" + std::to_string(corner);
    }
    faces += "\n";
  }
  Mesh original;
  readInto(vts + faces, original, 0);
  Mesh again;
  readInto(written(original), again, 0);
  ASSERT_EQ(again.faces.size(), original.faces.size());
  ASSERT_EQ(original.inputTexcoords.size(), original.halfedges.size());
  ASSERT_EQ(again.inputTexcoords.size(), again.halfedges.size());
  for (size_t f = 0; f < original.faces.size(); ++f) {
    if (original.faces[f].isBoundary()) continue;
    // Same corners in the same cyclic order (the written line starts at the
    // face's he, so the file's last corner differs).
    const HalfEdge* h = original.faces[f].he;
    const HalfEdge* g = again.faces[f].he;
    // Turns g until it stands at the same vertex as h. The limit of three steps ends the search if
    // that vertex is not in the face, and the comparison below then fails.
    for (int k = 0;
         k < 3 && g->vertex - again.vertices.data() != h->vertex - original.vertices.data(); ++k)
      g = g->next;
    for (int k = 0; k < 3; ++k, h = h->next, g = g->next) {
      EXPECT_EQ(h->vertex - original.vertices.data(), g->vertex - again.vertices.data());
      const Complex& a = original.inputTexcoords[size_t(h->index)];
      const Complex& b = again.inputTexcoords[size_t(g->index)];
      // Six significant digits leave an error of at most 5e-7 in a value below 1. The tolerance
      // allows ten times that, scaled by 2 pi because the stored coordinates are in radians.
      EXPECT_NEAR(a.re, b.re, 2 * M_PI * 5e-6);
      EXPECT_NEAR(a.im, b.im, 2 * M_PI * 5e-6);
    }
  }
}

TEST(MeshIOWrite, IsolatedVerticesKeepTheirNumbers) {
  Mesh mesh;
  // No face uses vertex 1. Its line must still be written: leaving it out would shift the others
  // down and make the face's 2, 3 and 4 point at the wrong positions.
  readInto("v 9 9 9\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 2 3 4\n", mesh, 0);
  std::vector<std::string> all = lines(written(mesh));
  EXPECT_EQ(all[0], "v 9 9 9");
  EXPECT_EQ(all.back(), "f 4/1 2/2 3/3 ");
}

// ---------------------------------------------------------------------------
// readMeshFile, the session's reload, writeMeshFile on files

TEST(MeshFiles, ReadReloadAndFailedReadKeepsTheMesh) {
  TempDir dir;
  const std::string good = dir.file("good.obj"), bad = dir.file("bad.obj");
  ASSERT_TRUE(writeText(good, G::flatGrid(2)));
  // The first line is valid, so the read fails after it has already taken in a vertex.
  ASSERT_TRUE(writeText(bad, "v 0 0 0\nvp 1\n"));

  Mesh mesh;
  std::string messages = captureStderr([&] { EXPECT_EQ(readMeshFile(good, mesh), 0); });
  EXPECT_EQ(messages, "");
  // A successful read also numbers the elements. The grid has 9 vertices, and its 8 triangles plus
  // the outer loop make 9 faces, so the last index of both is 8.
  EXPECT_EQ(mesh.vertices[8].index, 8);
  EXPECT_EQ(mesh.faces.back().index, 8);

  captureStderr([&] { EXPECT_EQ(readMeshFile(bad, mesh), 1); });
  EXPECT_EQ(mesh.vertices.size(), 9u);
  EXPECT_EQ(halfedgeFault(mesh), "");

  const std::string missing = dir.file("missing.obj");
  messages = captureStderr([&] { EXPECT_EQ(readMeshFile(missing, mesh), 1); });
  EXPECT_EQ(messages, "Error reading from mesh file " + missing + ": No such file or directory\n");
  EXPECT_EQ(mesh.vertices.size(), 9u);

  // The folder exists but is no file, so the message must carry that reason instead of the one for
  // a missing file.
  messages = captureStderr([&] { EXPECT_EQ(readMeshFile(dir.path(), mesh), 1); });
  EXPECT_EQ(messages, "Error reading from mesh file " + dir.path() + ": Is a directory\n");

  // The file name is the session's: a failed open names the file that reload reads.
  Session session;
  captureStderr([&] { EXPECT_EQ(session.open(good), 0); });
  EXPECT_EQ(session.inputFilename(), good);
  captureStderr([&] { EXPECT_EQ(session.open(bad), 1); });
  EXPECT_EQ(session.inputFilename(), bad);
  // This failed open changes the session's file name but not its mesh, which is why the reload
  // below complains about the missing file while the 9 vertices from the good one are still there.
  captureStderr([&] { EXPECT_EQ(session.open(missing), 1); });
  messages = captureStderr([&] { EXPECT_EQ(session.reload(), 1); });
  EXPECT_EQ(messages, "Error reading from mesh file " + missing + ": No such file or directory\n");
  EXPECT_EQ(session.mesh.vertices.size(), 9u);

  // The file now exists under the remembered name, so the same reload succeeds and replaces the
  // grid with the tetrahedron.
  ASSERT_TRUE(writeText(missing, G::tetrahedron()));
  captureStderr([&] { EXPECT_EQ(session.reload(), 0); });
  EXPECT_EQ(session.mesh.vertices.size(), 4u);
}

TEST(MeshFiles, WriteReplacesTheFileOnlyWhenComplete) {
  TempDir dir;
  Mesh mesh;
  readInto(G::singleTriangle(), mesh, 0);
  const std::string out = dir.file("output.obj");
  ASSERT_TRUE(writeText(out, "old contents\n"));
  EXPECT_EQ(
      captureStderr([&] { EXPECT_EQ(writeMeshFile(out, mesh, mesh.inputTexcoords, false), 0); }),
      "");
  EXPECT_EQ(readText(out), written(mesh));
  // Only the target remains: the partial file was renamed over it.
  int files = 0;
  // Counts what is in the folder. A partial file left next to the target would make it 2.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    files += !!entry.exists();
  EXPECT_EQ(files, 1);

  const std::string unreachable = dir.file("no/such/folder/output.obj");
  // The message names the requested target, not any temporary file used on the way.
  EXPECT_EQ(captureStderr([&] {
              EXPECT_EQ(writeMeshFile(unreachable, mesh, mesh.inputTexcoords, false), 1);
            }),
            "Error writing to mesh file " + unreachable + ": No such file or directory\n");
}

} // namespace
