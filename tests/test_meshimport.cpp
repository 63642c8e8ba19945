// Reading PLY, OFF and STL: the same model in every format gives the same mesh as its
// OBJ file (STL corners welded); broken and hostile files are refused with one line that
// names the file, the element in the file's terms and the line or byte offset; only
// regular files are read.
#include "Generators.h"
#include "Mesh.h"
#include "MeshImport.h"
#include "MeshImportParts.h"
#include "TestMeshes.h"
#include "TextNumbers.h"
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace Korvo;
using namespace TestMeshes;
namespace G = Korvo::Generators;

namespace {

// The "v" and "f" lines of OBJ text (plain "f a b c" corners).
struct Soup {
  std::vector<std::array<double, 3>> positions;
  std::vector<std::vector<int>> faces; // 0-based
};

Soup parseObj(const std::string& obj) {
  Soup soup;
  std::istringstream in(obj);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ss(line);
    std::string key;
    ss >> key;
    if (key == "v") {
      std::array<double, 3> p;
      ss >> p[0] >> p[1] >> p[2];
      soup.positions.push_back(p);
    } else if (key == "f") {
      std::vector<int> face;
      std::string corner;
      while (ss >> corner) face.push_back(std::stoi(corner) - 1);
      soup.faces.push_back(face);
    }
  }
  return soup;
}

const char* const plyHeader = "ply\nformat %s 1.0\nelement vertex %zu\nproperty float x\n"
                              "property float y\nproperty float z\nelement face %zu\n"
                              "property list uchar int vertex_indices\nend_header\n";

std::string header(const char* format, const Soup& s) {
  char text[512];
  std::snprintf(text, sizeof text, plyHeader, format, s.positions.size(), s.faces.size());
  return text;
}

template <class T>
void putBinary(std::string& out, T value, bool bigEndian = false) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T)); // the machine is little-endian
  if (bigEndian) std::reverse(bytes, bytes + sizeof(T));
  out.append(bytes, sizeof(T));
}

// The vertex and face lines that ASCII PLY and OFF share: "x y z" and "n v0 v1 ...".
std::string asciiVerticesAndFaces(const Soup& s) {
  std::ostringstream out;
  out.precision(9);
  for (const auto& p : s.positions) out << p[0] << " " << p[1] << " " << p[2] << "\n";
  for (const auto& f : s.faces) {
    out << f.size();
    for (int v : f) out << " " << v;
    out << "\n";
  }
  return out.str();
}

std::string asciiPly(const Soup& s) { return header("ascii", s) + asciiVerticesAndFaces(s); }

std::string binaryPlyIn(const Soup& s, bool bigEndian) {
  std::string out = header(bigEndian ? "binary_big_endian" : "binary_little_endian", s);
  for (const auto& p : s.positions)
    for (double c : p) putBinary(out, static_cast<float>(c), bigEndian);
  for (const auto& f : s.faces) {
    putBinary(out, static_cast<uint8_t>(f.size()));
    for (int v : f) putBinary(out, static_cast<int32_t>(v), bigEndian);
  }
  return out;
}

std::string binaryPly(const Soup& s) { return binaryPlyIn(s, false); }
std::string bigEndianPly(const Soup& s) { return binaryPlyIn(s, true); }

// Windows line ends, a comment, normals and colours per vertex, an element before and
// one after the faces.
std::string decoratedPly(const Soup& s) {
  std::ostringstream out;
  out.precision(9);
  out << "ply\r\nformat ascii 1.0\r\ncomment from a scanner\r\nelement material 1\r\n"
         "property float power\r\nelement vertex "
      << s.positions.size()
      << "\r\nproperty double nx\r\nproperty double x\r\nproperty double y\r\n"
         "property double z\r\nproperty uchar red\r\nelement face "
      << s.faces.size()
      << "\r\nproperty list uint uint vertex_index\r\nproperty uchar flags\r\n"
         "element edge 1\r\nproperty int vertex1\r\nproperty int vertex2\r\nend_header\r\n"
         "0.5\r\n";
  for (const auto& p : s.positions)
    out << "nan " << p[0] << " " << p[1] << " " << p[2] << " 255\r\n";
  for (const auto& f : s.faces) {
    out << f.size();
    for (int v : f) out << " " << v;
    out << " 7\r\n";
  }
  out << "0 1\r\n";
  return out.str();
}

std::string off(const Soup& s) {
  return "OFF\n" + std::to_string(s.positions.size()) + " " + std::to_string(s.faces.size()) +
         " 0\n" + asciiVerticesAndFaces(s);
}

// Colours per vertex and per face, comment and blank lines.
std::string colouredOff(const Soup& s) {
  std::ostringstream out;
  out.precision(9);
  out << "# from a modeller\nCOFF\n\n" << s.positions.size() << " " << s.faces.size() << " 0\n";
  for (const auto& p : s.positions) out << p[0] << " " << p[1] << " " << p[2] << " 255 0 0 255\n";
  out << "# faces\n";
  for (const auto& f : s.faces) {
    out << f.size();
    for (int v : f) out << " " << v;
    out << " 0.5 0.5 0.5\n";
  }
  return out.str();
}

std::string asciiStl(const Soup& s) {
  std::ostringstream out;
  out.precision(9);
  out << "solid model\n";
  for (const auto& f : s.faces) {
    out << "facet normal 0 0 0\nouter loop\n";
    for (int v : f)
      out << "vertex " << s.positions[v][0] << " " << s.positions[v][1] << " " << s.positions[v][2]
          << "\n";
    out << "endloop\nendfacet\n";
  }
  out << "endsolid model\n";
  return out.str();
}

// Two solids: the first half of the facets, then the rest.
std::string twoSolidsStl(const Soup& s) {
  Soup first = s, second = s;
  first.faces.resize(s.faces.size() / 2);
  second.faces.erase(second.faces.begin(), second.faces.begin() + s.faces.size() / 2);
  return asciiStl(first) + asciiStl(second);
}

std::string binaryStl(const Soup& s) {
  // Exporters write "solid" into binary headers too.
  std::string out = "solid binary";
  out.resize(80, ' ');
  putBinary(out, static_cast<uint32_t>(s.faces.size()));
  for (const auto& f : s.faces) {
    for (int k = 0; k < 3; ++k) putBinary(out, 0.f);
    for (int v : f)
      for (double c : s.positions[v]) putBinary(out, static_cast<float>(c));
    putBinary(out, static_cast<uint16_t>(0));
  }
  return out;
}

struct Shape {
  size_t vertices, edges, faces;
  int euler, components, boundaryLoops;
};

Shape shapeOf(const Mesh& mesh) {
  Shape s{mesh.vertices.size(), mesh.edges.size(), 0, mesh.eulerCharacteristic(), 0, 0};
  for (const Face& f : mesh.faces) {
    if (f.isBoundary())
      s.boundaryLoops++;
    else
      s.faces++;
  }
  std::vector<int> componentOf;
  s.components = mesh.connectedComponents(componentOf);
  return s;
}

TEST(MeshImport, FormatFollowsTheExtensionInAnyCase) {
  struct Case {
    const char* path;
    MeshFormat format;
  };
  const Case cases[] = {{"a.ply", MeshFormat::Ply},       {"dir/B.PLY", MeshFormat::Ply},
                        {"c.Off", MeshFormat::Off},       {"d.stl", MeshFormat::Stl},
                        {"e.STL", MeshFormat::Stl},       {"f.obj", MeshFormat::Obj},
                        {"noextension", MeshFormat::Obj}, {"x.ply/input", MeshFormat::Obj},
                        {"mesh.txt", MeshFormat::Obj}};
  for (const Case& c : cases) EXPECT_EQ(meshFormatOf(c.path), c.format) << c.path;
}

// One model with two boundary loops (a grid with a hole) and one closed of genus 1, in
// every format: the same counts, Euler characteristic, components and loops as the OBJ.
TEST(MeshImport, EveryFormatGivesTheMeshOfTheObjFile) {
  struct Format {
    const char* file;
    std::string (*write)(const Soup&);
  };
  const Format formats[] = {
      {"ascii.ply", asciiPly},         {"binary.PLY", binaryPly},    {"big.ply", bigEndianPly},
      {"decorated.ply", decoratedPly}, {"model.off", off},           {"coloured.off", colouredOff},
      {"ascii.stl", asciiStl},         {"solids.stl", twoSolidsStl}, {"binary.Stl", binaryStl}};
  for (const std::string& obj : {gridWithHole(4), G::torus(8, 6, 2., 0.7)}) {
    TempDir dir;
    Mesh reference;
    ASSERT_TRUE(writeText(dir.file("model.obj"), obj));
    ASSERT_EQ(readMeshFile(dir.file("model.obj"), reference), 0);
    const Shape expected = shapeOf(reference);
    const Soup soup = parseObj(obj);
    for (const Format& f : formats) {
      SCOPED_TRACE(f.file);
      ASSERT_TRUE(writeText(dir.file(f.file), f.write(soup)));
      Mesh mesh;
      EXPECT_EQ(captureStderr([&] { EXPECT_EQ(readMeshFile(dir.file(f.file), mesh), 0); }), "");
      const Shape got = shapeOf(mesh);
      EXPECT_EQ(got.vertices, expected.vertices);
      EXPECT_EQ(got.edges, expected.edges);
      EXPECT_EQ(got.faces, expected.faces);
      EXPECT_EQ(got.euler, expected.euler);
      EXPECT_EQ(got.components, expected.components);
      EXPECT_EQ(got.boundaryLoops, expected.boundaryLoops);
      EXPECT_EQ(halfedgeFault(mesh), "");
      // PLY and OFF keep the file's vertex order; STL numbers by first use.
      if (meshFormatOf(f.file) != MeshFormat::Stl) {
        for (size_t v = 0; v < mesh.vertices.size(); ++v)
          EXPECT_NEAR((mesh.vertices[v].position - reference.vertices[v].position).norm(), 0.,
                      1e-6);
      }
    }
  }
}

// One file's text read over an earlier mesh (a tetrahedron).
struct ReadResult {
  int result;
  std::string messages;
  size_t vertices; // of the mesh afterwards
  std::string path;
};

ReadResult readFile(const TempDir& dir, const std::string& name, const std::string& text) {
  ReadResult r;
  r.path = dir.file(name);
  EXPECT_TRUE(writeText(r.path, text));
  Mesh mesh = meshFromObj(G::tetrahedron());
  r.messages = captureStderr([&] { r.result = readMeshFile(r.path, mesh); });
  r.vertices = mesh.vertices.size();
  return r;
}

struct Refusal {
  const char* file;
  std::string text;
  std::string message; // the whole line; "PATH" stands for the file's path
};

// Each file is refused with exactly its message, on one line, and the earlier mesh kept.
void expectRefused(const std::vector<Refusal>& cases) {
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    const ReadResult r = readFile(dir, c.file, c.text);
    std::string expected = c.message;
    if (size_t at = expected.find("PATH"); at != std::string::npos) expected.replace(at, 4, r.path);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.messages, expected);
    EXPECT_EQ(r.vertices, 4u);
  }
}

const std::string squareHeader = "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\n"
                                 "property float y\nproperty float z\nelement face 2\n"
                                 "property list uchar int vertex_indices\nend_header\n";
const std::string squareCorners = "0 0 0\n1 0 0\n1 1 0\n0 1 0\n";
const std::string squareFaces = "3 0 1 2\n3 0 2 3\n";
const std::string stlFacet = "facet normal 0 0 0\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
                             "vertex 0 1 0\nendloop\nendfacet\n";

std::string stlWithCorner(const std::string& corner) {
  return "solid s\n" + stlFacet + "facet normal 0 0 0\nouter loop\nvertex 1 0 0\nvertex " + corner +
         "\nvertex 0 1 0\nendloop\nendfacet\nendsolid s\n";
}

// A PLY header for vertices with float x, y, z and faces with uchar counts and int
// indices, in the given format.
std::string plyText(const char* format, const std::string& vertices, const std::string& faces) {
  return std::string("ply\nformat ") + format + " 1.0\nelement vertex " + vertices +
         "\nproperty float x\nproperty float y\nproperty float z\nelement face " + faces +
         "\nproperty list uchar int vertex_indices\nend_header\n";
}

TEST(MeshImport, FaultsOfTheSurfaceNameTheElement) {
  expectRefused({
      {"range.ply", squareHeader + squareCorners + "3 0 1 2\n3 0 2 9\n",
       "Error: element face 1 refers to vertex 9, but the file defines 4.\n"},
      {"negative.ply", squareHeader + squareCorners + "3 0 1 2\n3 0 -1 3\n",
       "Error: element face 1 refers to vertex -1, but the file defines 4.\n"},
      {"twice.ply", squareHeader + squareCorners + "3 0 1 2\n3 0 2 2\n",
       "Error: element face 1 uses vertex 2 more than once.\n"},
      {"short.ply", squareHeader + squareCorners + "3 0 1 2\n2 0 2\n",
       "Error: element face 1 has fewer than three vertices.\n"},
      {"nan.ply", squareHeader + "0 0 0\n1 nan 0\n1 1 0\n0 1 0\n" + squareFaces,
       "Error: element vertex 1 has a coordinate that is not finite.\n"},
      // Finite as a double, not as the single-precision value that is kept.
      {"big.ply", squareHeader + "0 0 0\n1 1e39 0\n1 1 0\n0 1 0\n" + squareFaces,
       "Error: element vertex 1 has a coordinate that is not finite.\n"},
      {"points.ply",
       "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\n"
       "property float z\nend_header\n0 0 0\n1 0 0\n",
       "Error: the mesh file holds no faces.\n"},
      {"range.off", "OFF\n4 2 0\n" + squareCorners + "3 0 1 2\n3 0 2 9\n",
       "Error: face 1 refers to vertex 9, but the file defines 4.\n"},
      {"inf.off", "OFF\n3 1 0\n0 0 0\n1 0 inf\n0 1 0\n3 0 1 2\n",
       "Error: vertex 1 has a coordinate that is not finite.\n"},
      {"nan.stl", stlWithCorner("0 nan 0"),
       "Error: facet 1 has a corner whose coordinate is not finite.\n"},
      {"sliver.stl", stlWithCorner("1 0 0"),
       "Error: facet 1 has two corners at the same position.\n"},
  });
}

// Numbers follow the OBJ reader's rules: what it refuses is refused here too, with
// the file, the line and the element.
TEST(MeshImport, MalformedNumbersAreRefusedWithFileLineAndElement) {
  expectRefused({
      {"dots.ply", squareHeader + "0 0 0\n1.2.3 0 0\n1 1 0\n0 1 0\n" + squareFaces,
       "Error: cannot read PLY file PATH: line 11: element vertex 1 property x: \"1.2.3\" is "
       "not a number.\n"},
      {"comma.ply", squareHeader + "0 0 0\n1 0 0\n1 1,5 0\n0 1 0\n" + squareFaces,
       "Error: cannot read PLY file PATH: line 12: element vertex 2 property y: \"1,5\" is not "
       "a number.\n"},
      {"index.ply", squareHeader + squareCorners + "3 0 1 2\n3 0 2.0 3\n",
       "Error: cannot read PLY file PATH: line 15: element face 1 property vertex_indices: "
       "\"2.0\" is not an integer of type int.\n"},
      {"count.ply", squareHeader + squareCorners + "3 0 1 2\n256 0 2 3\n",
       "Error: cannot read PLY file PATH: line 15: element face 1 property vertex_indices: "
       "\"256\" is not an integer of type uchar.\n"},
      {"dots.off", "OFF\n3 1 0\n0 0 0\n1.2.3 0 0\n0 1 0\n3 0 1 2\n",
       "Error: cannot read OFF file PATH: line 4: vertex 1: \"1.2.3\" is not a number.\n"},
      {"few.off", "OFF\n3 1 0\n0 0 0\n1 0\n0 1 0\n3 0 1 2\n",
       "Error: cannot read OFF file PATH: line 4: vertex 1: fewer than three numbers.\n"},
      {"index.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 x2\n",
       "Error: cannot read OFF file PATH: line 6: face 0: \"x2\" is not a vertex number.\n"},
      {"dots.stl", stlWithCorner("1.2.3 0 0"),
       "Error: cannot read STL file PATH: line 12: facet 1: \"1.2.3\" is not a number.\n"},
      {"hex.stl", stlWithCorner("0x10 0 0"),
       "Error: cannot read STL file PATH: line 12: facet 1: \"0x10\" is not a number.\n"},
  });
}

// Numbers that the earlier import library read as 0 or cut short are read as numbers.
TEST(MeshImport, LongNumbersAreReadAtTheirValue) {
  const std::string tokens[] = {"1234567890123456789012345", "18446744073709551617",
                                "0.0000000000000000000000001234567890123",
                                "3e0000000000000000000001"};
  for (const std::string& t : tokens) {
    SCOPED_TRACE(t);
    double exact = 0.;
    ASSERT_EQ(readNumber(t, exact), NumberRead::Ok);
    const double kept = static_cast<float>(exact);
    const std::string corner = t + " 0 0";
    const std::string files[][2] = {
        {"long.ply", squareHeader + "0 0 1\n" + corner + "\n1 1 0\n0 1 0\n" + squareFaces},
        {"long.off", "OFF\n3 1 0\n0 0 1\n" + corner + "\n0 1 0\n3 0 1 2\n"},
        {"long.stl", "solid s\nfacet normal 0 0 0\nouter loop\nvertex 0 0 1\nvertex " + corner +
                         "\nvertex 0 1 0\nendloop\nendfacet\nendsolid s\n"}};
    for (const auto& f : files) {
      SCOPED_TRACE(f[0]);
      TempDir dir;
      const std::string path = dir.file(f[0]);
      ASSERT_TRUE(writeText(path, f[1]));
      Mesh mesh;
      // Such a triangle is a sliver: a warning, but no error.
      const std::string messages = captureStderr([&] { EXPECT_EQ(readMeshFile(path, mesh), 0); });
      EXPECT_EQ(messages.find("Error"), std::string::npos) << messages;
      ASSERT_GE(mesh.vertices.size(), 2u);
      EXPECT_EQ(mesh.vertices[1].position.x, kept);
      EXPECT_NE(kept, 0.);
    }
  }
}

// Coordinates keep the single-precision values that files have always been read as,
// so that results written from them do not change; forms that used to be misread take
// the correctly rounded value.
TEST(MeshImport, CoordinatesKeepTheirEarlierSinglePrecisionValues) {
  struct Case {
    const char* token;
    bool correctlyRounded; // the earlier conversion gave the correctly rounded float
  };
  const Case cases[] = {
      {"0.5", true},
      {"-3", true},
      {"1e3", true},
      {"+2.25", true},
      {".5", true},
      {"5.", true},
      {"1E-2", true},
      {"0e99", true},
      {"123456789012345678901", true},
      // The earlier import library gave the float next to the correctly rounded one
      // towards zero for these (compared with it on a corpus of files).
      {"1.4e-05", false},
      {"2.1e-05", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    double exact = 0.;
    ASSERT_EQ(readNumber(c.token, exact), NumberRead::Ok);
    const auto rounded = static_cast<float>(exact);
    for (bool inDouble : {false, true}) {
      const float got = MeshImportParts::legacyFloat(c.token, exact, inDouble);
      if (c.correctlyRounded || inDouble)
        EXPECT_EQ(got, rounded) << inDouble;
      else
        EXPECT_EQ(got, std::nextafter(rounded, 0.f));
    }
  }
}

// Values that nothing uses (colours, normals, flags) are read past as the OBJ reader reads
// past unused normals: only their presence matters.
TEST(MeshImport, UnusedValuesAreReadPast) {
  const std::string text =
      "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
      "property float z\nproperty uchar red\nproperty float nx\nelement face 1\n"
      "property list uchar int vertex_indices\nproperty list uchar short extra\nend_header\n"
      "0 0 0 300 nan\n1 0 0 -1 abc\n0 1 0 1.5 1.2.3\n3 0 1 2 2 x 7.5\n";
  TempDir dir;
  const ReadResult r = readFile(dir, "unused.ply", text);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.messages, "");
  EXPECT_EQ(r.vertices, 3u);
  // The values must still be there.
  expectRefused({{"missing.ply", text.substr(0, text.find("0 1 0 1.5")) + "0 1 0 1.5\n",
                  "Error: cannot read PLY file PATH: line 15: element vertex 2: the file ends "
                  "before property nx.\n"}});
}

// Every count is checked against what the rest of the file can hold before anything is
// reserved, so a short file that claims a billion records is refused at once.
TEST(MeshImport, CountsBeyondTheFileAreRefused) {
  std::string endsWithTriangle = "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
  expectRefused({
      {"header-only.ply", plyText("ascii", "3", "1"),
       "Error: cannot read PLY file PATH: line 3: element vertex claims 3 records, more than "
       "the remaining 0 bytes of the file can hold.\n"},
      {"billion.ply", plyText("binary_little_endian", "1000000000", "1") + std::string(4, '\0'),
       "Error: cannot read PLY file PATH: line 3: element vertex claims 1000000000 records, more "
       "than the remaining 4 bytes of the file can hold.\n"},
      {"1e20.ply", plyText("ascii", "100000000000000000000", "1") + endsWithTriangle,
       "Error: cannot read PLY file PATH: line 3: element vertex claims 100000000000000000000 "
       "records, more than the remaining 26 bytes of the file can hold.\n"},
      {"2e64.ply", plyText("ascii", "3", "18446744073709551617") + endsWithTriangle,
       "Error: cannot read PLY file PATH: line 7: element face claims 18446744073709551617 "
       "records, more than the remaining 26 bytes of the file can hold.\n"},
      {"list.ply", plyText("ascii", "3", "1") + "0 0 0\n1 0 0\n0 1 0\n200 0 1 2\n",
       "Error: cannot read PLY file PATH: line 13: element face 0 property vertex_indices: a "
       "list of 200 entries runs past the end of the file.\n"},
      {"1e9.off", "OFF\n1000000000 1 0\n" + endsWithTriangle,
       "Error: cannot read OFF file PATH: line 2: the header claims 1000000000 vertices and 1 "
       "faces, more than the 4 lines that follow can hold.\n"},
      {"1e20.off", "OFF\n3 100000000000000000000 0\n" + endsWithTriangle,
       "Error: cannot read OFF file PATH: line 2: the header claims 3 vertices and "
       "100000000000000000000 faces, more than the 4 lines that follow can hold.\n"},
      {"cut.off", "OFF\n4 2 0\n0 0 0\n1 0 0\n",
       "Error: cannot read OFF file PATH: line 2: the header claims 4 vertices and 2 faces, more "
       "than the 2 lines that follow can hold.\n"},
      {"negative.off", "OFF\n-3 1 0\n" + endsWithTriangle,
       "Error: cannot read OFF file PATH: line 2: the counts line is \"VERTICES FACES EDGES\": "
       "three non-negative integers, the third one optional.\n"},
  });
}

// Binary files that are cut short, or whose byte order is not the one they claim.
TEST(MeshImport, TruncatedAndMisdeclaredBinaryFilesAreRefused) {
  std::string vertices;
  for (float c : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) putBinary(vertices, c);
  std::string face;
  putBinary(face, static_cast<uint8_t>(3));
  for (int32_t v : {0, 1, 2}) putBinary(face, v);
  const std::string little = plyText("binary_little_endian", "3", "1");
  const std::string big = plyText("binary_big_endian", "3", "1");
  std::string flagged = little;
  flagged.insert(flagged.find("end_header"), "property uchar flags\n");
  const std::string stl = binaryStl(parseObj(G::singleTriangle()));
  expectRefused({
      {"cut.ply", flagged + vertices + face,
       "Error: cannot read PLY file PATH: byte offset 239: element face 0: the file ends inside "
       "property flags.\n"},
      {"short.ply", little + vertices + face.substr(0, 9),
       "Error: cannot read PLY file PATH: byte offset 205: element face 0 property "
       "vertex_indices: a list of 3 entries runs past the end of the file.\n"},
      // Little-endian data read as big-endian: vertex 1 reads as 16777216.
      {"order.ply", big + vertices + face,
       "Error: element face 0 refers to vertex 16777216, but the file defines 3.\n"},
      {"list.ply", little + vertices + std::string(1, '\xff') + face.substr(1),
       "Error: cannot read PLY file PATH: byte offset 205: element face 0 property "
       "vertex_indices: a list of 255 entries runs past the end of the file.\n"},
      {"cut.stl", stl.substr(0, stl.size() - 1),
       "Error: cannot read STL file PATH: it is neither ASCII STL (it starts with \"solid\" but "
       "holds binary bytes) nor binary STL (its size, 133 bytes, is not 84 + 50 x the 1 facets "
       "its header claims).\n"},
      {"unnamed.stl", std::string(80, 'x') + '\2' + stl.substr(81),
       "Error: cannot read STL file PATH: it is neither ASCII STL (it does not start with "
       "\"solid\") nor binary STL (its size, 134 bytes, is not 84 + 50 x the 2 facets its "
       "header claims).\n"},
      {"tiny.stl", "xyz",
       "Error: cannot read STL file PATH: it is neither ASCII STL (it does not start with "
       "\"solid\") nor binary STL (it is shorter than the 84 bytes of a binary header).\n"},
      {"obj-inside.stl", G::singleTriangle(),
       "Error: cannot read STL file PATH: it is neither ASCII STL (it does not start with "
       "\"solid\") nor binary STL (it is shorter than the 84 bytes of a binary header).\n"},
  });
}

TEST(MeshImport, HeaderFaultsAreRefusedWithTheirLine) {
  const std::string body = "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
  expectRefused({
      {"obj.ply", G::singleTriangle(),
       "Error: cannot read PLY file PATH: it does not start with a \"ply\" line.\n"},
      {"unended.ply", "ply\nformat ascii 1.0\nelement vertex 3\n",
       "Error: cannot read PLY file PATH: the header has no \"end_header\" line.\n"},
      {"format.ply", "ply\nformat binary_middle_endian 1.0\nend_header\n",
       "Error: cannot read PLY file PATH: line 2: unknown format \"binary_middle_endian\" "
       "(ascii, binary_little_endian or binary_big_endian).\n"},
      {"type.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty real x\nend_header\n",
       "Error: cannot read PLY file PATH: line 4: unknown property type \"real\".\n"},
      {"orphan.ply", "ply\nformat ascii 1.0\nproperty float x\nend_header\n",
       "Error: cannot read PLY file PATH: line 3: a property before any element.\n"},
      {"keyword.ply", "ply\nformat ascii 1.0\nelemnt vertex 3\nend_header\n",
       "Error: cannot read PLY file PATH: line 3: unknown header line \"elemnt\".\n"},
      {"noz.ply",
       "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
       "end_header\n0 0\n1 0\n0 1\n",
       "Error: cannot read PLY file PATH: line 3: element vertex has no property z.\n"},
      {"nolist.ply",
       "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
       "property float z\nelement face 1\nproperty int vertex_indices\nend_header\n" +
           body,
       "Error: cannot read PLY file PATH: line 7: property vertex_indices of element face is "
       "not a list of integers.\n"},
      {"keyword.off", "OFX\n3 1 0\n" + body,
       "Error: cannot read OFF file PATH: line 1: it does not start with \"OFF\" but with "
       "\"OFX\".\n"},
      {"4d.off", "4OFF\n3 1 0\n" + body,
       "Error: cannot read OFF file PATH: line 1: only three-dimensional OFF files are "
       "supported, not \"4OFF\".\n"},
      {"binary.off", "OFF BINARY\n3 1 0\n" + body,
       "Error: cannot read OFF file PATH: line 1: binary OFF files are not supported.\n"},
      {"empty.off", "# nothing\n\n",
       "Error: cannot read OFF file PATH: it holds no \"OFF\" line.\n"},
      {"loop.stl", "solid s\nfacet normal 0 0 1\nouter loops\n",
       "Error: cannot read STL file PATH: line 3: expected \"outer loop\", found \"outer\".\n"},
      {"open.stl", "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\n",
       "Error: cannot read STL file PATH: line 4: facet 0: the file ends inside the facet.\n"},
      {"four.stl",
       "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
       "vertex 1 1 0\nendloop\nendfacet\nendsolid s\n",
       "Error: cannot read STL file PATH: line 7: facet 0 has more than three corners.\n"},
  });
}

// Elements without properties take no bytes, however many records they claim: 100 000 of
// them in the header, and one of a billion billion records, are read past in one step
// each (the earlier import library took seconds, quadrupling as they doubled).
TEST(MeshImport, ElementsWithoutPropertiesAreReadPast) {
  std::string header = "ply\nformat ascii 1.0\n";
  for (int i = 0; i < 100000; ++i) header += "element empty" + std::to_string(i) + " 0\n";
  header += "element void 1000000000000000000\n";
  const std::string text = header + "element vertex 3\nproperty float x\nproperty float y\n"
                                    "property float z\nelement face 1\n"
                                    "property list uchar int vertex_indices\nend_header\n"
                                    "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
  TempDir dir;
  const ReadResult r = readFile(dir, "empty.ply", text);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.messages, "");
  EXPECT_EQ(r.vertices, 3u);
}

// Every seed and every input that ever crashed or hung the mesh-import fuzz harness: the
// first byte chooses the format as the harness does, the rest is the file.
TEST(MeshImport, FuzzInputsAreReadOrRefusedCleanly) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(LW_SOURCE_DIR) / "tests" / "corpus";
  int files = 0;
  for (const fs::path& folder :
       {root / "fuzz_meshimport", root / "regressions" / "fuzz_meshimport"}) {
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    for (const auto& entry : fs::directory_iterator(folder)) {
      SCOPED_TRACE(entry.path().string());
      const std::string bytes = readText(entry.path().string());
      if (bytes.empty()) continue;
      static const char* const suffixes[] = {".ply", ".off", ".stl"};
      const char selector = bytes[0];
      const char* suffix = selector == 'p'   ? ".ply"
                           : selector == 'o' ? ".off"
                           : selector == 's' ? ".stl"
                                             : suffixes[static_cast<unsigned char>(selector) % 3];
      TempDir dir;
      const ReadResult r = readFile(dir, std::string("input") + suffix, bytes.substr(1));
      ++files;
      if (r.result != 0) {
        EXPECT_EQ(r.messages.rfind("Error: ", 0), 0u) << r.messages;
        EXPECT_EQ(r.vertices, 4u);
      }
      EXPECT_LE(std::count(r.messages.begin(), r.messages.end(), '\n'), 2) << r.messages;
    }
  }
  EXPECT_GT(files, 0);
}

// Only regular files are read: a fifo without a writer would block, /dev/zero would fill
// memory. Each is refused with one line, whatever the format its name gives.
TEST(MeshImport, OnlyRegularFilesAreRead) {
  TempDir dir;
  const std::string fifo = dir.file("pipe.ply");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string fifoObj = dir.file("pipe.obj");
  ASSERT_EQ(mkfifo(fifoObj.c_str(), 0600), 0);
  const std::string folder = dir.file("folder.stl");
  std::filesystem::create_directory(folder);
  struct Case {
    std::string path;
    std::string reason;
  };
  const Case cases[] = {{fifo, "it is not a regular file but a fifo"},
                        {fifoObj, "it is not a regular file but a fifo"},
                        {"/dev/zero", "it is not a regular file but a character device"},
                        {folder, "Is a directory"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Mesh mesh = meshFromObj(G::tetrahedron());
    const std::string messages = captureStderr([&] { EXPECT_EQ(readMeshFile(c.path, mesh), 1); });
    EXPECT_EQ(messages, "Error reading from mesh file " + c.path + ": " + c.reason + "\n");
    EXPECT_EQ(mesh.vertices.size(), 4u);
  }
}

// Polygons are split into fans as OBJ polygons are, with the same warning.
TEST(MeshImport, PolygonsAreSplitIntoTriangles) {
  TempDir dir;
  const std::string path = dir.file("quad.off");
  ASSERT_TRUE(writeText(path, "OFF\n4 1 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n4 0 1 2 3\n"));
  Mesh mesh;
  EXPECT_EQ(captureStderr([&] { EXPECT_EQ(readMeshFile(path, mesh), 0); }),
            "Warning: 1 polygon with more than three corners was split into triangles.\n");
  EXPECT_EQ(shapeOf(mesh).faces, 2u);
  EXPECT_EQ(shapeOf(mesh).boundaryLoops, 1);
}

} // namespace
