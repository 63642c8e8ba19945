// Reading PLY, OFF and STL through the import library: the same model in every
// format gives the same mesh as its OBJ file (STL corners welded), and broken
// files are refused with one line that names the element in the file's terms.
#include "Generators.h"
#include "Mesh.h"
#include "MeshImport.h"
#include "TestMeshes.h"
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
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
void putBinary(std::string& out, T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T)); // the machine is little-endian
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

std::string binaryPly(const Soup& s) {
  std::string out = header("binary_little_endian", s);
  for (const auto& p : s.positions)
    for (double c : p) putBinary(out, static_cast<float>(c));
  for (const auto& f : s.faces) {
    putBinary(out, static_cast<uint8_t>(f.size()));
    for (int v : f) putBinary(out, static_cast<int32_t>(v));
  }
  return out;
}

std::string off(const Soup& s) {
  return "OFF\n" + std::to_string(s.positions.size()) + " " + std::to_string(s.faces.size()) +
         " 0\n" + asciiVerticesAndFaces(s);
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

std::string binaryStl(const Soup& s) {
  std::string out(80, '\0');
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
  const Format formats[] = {{"ascii.ply", asciiPly},
                            {"binary.PLY", binaryPly},
                            {"model.off", off},
                            {"ascii.stl", asciiStl},
                            {"binary.Stl", binaryStl}};
  for (const std::string& obj : {gridWithHole(4), G::torus(8, 6, 2., 0.7)}) {
    TempDir dir;
    Mesh reference;
    ASSERT_TRUE(writeText(dir.file("model.obj"), obj));
    ASSERT_EQ(reference.read(dir.file("model.obj")), 0);
    const Shape expected = shapeOf(reference);
    const Soup soup = parseObj(obj);
    for (const Format& f : formats) {
      SCOPED_TRACE(f.file);
      ASSERT_TRUE(writeText(dir.file(f.file), f.write(soup)));
      Mesh mesh;
      EXPECT_EQ(captureStderr([&] { EXPECT_EQ(mesh.read(dir.file(f.file)), 0); }), "");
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

TEST(MeshImport, BrokenFilesAreRefusedWithOneLine) {
  const std::string square = "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\n"
                             "property float y\nproperty float z\nelement face 2\n"
                             "property list uchar int vertex_indices\nend_header\n";
  const std::string corners = "0 0 0\n1 0 0\n1 1 0\n0 1 0\n";
  const std::string facet = "facet normal 0 0 0\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
                            "vertex 0 1 0\nendloop\nendfacet\n";
  struct Case {
    const char* file;
    std::string text;
    std::string message; // "PATH" stands for the file's path
  };
  const std::vector<Case> cases = {
      {"range.ply", square + corners + "3 0 1 2\n3 0 2 9\n",
       "Error: element face 1 refers to vertex 9, but the file defines 4.\n"},
      {"negative.ply", square + corners + "3 0 1 2\n3 0 -1 3\n",
       "Error: element face 1 refers to vertex -1, but the file defines 4.\n"},
      {"twice.ply", square + corners + "3 0 1 2\n3 0 2 2\n",
       "Error: element face 1 uses vertex 2 more than once.\n"},
      {"short.ply", square + corners + "3 0 1 2\n2 0 2\n",
       "Error: element face 1 has fewer than three vertices.\n"},
      {"nan.ply", square + "0 0 0\n1 nan 0\n1 1 0\n0 1 0\n3 0 1 2\n3 0 2 3\n",
       "Error: element vertex 1 has a coordinate that is not finite.\n"},
      {"points.ply",
       "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\n"
       "property float z\nend_header\n0 0 0\n1 0 0\n",
       "Error: the mesh file holds no faces.\n"},
      {"text.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nend_header\nxx\n",
       "Error: cannot read PLY file PATH: "},
      {"range.off", "OFF\n4 2 0\n" + corners + "3 0 1 2\n3 0 2 9\n",
       "Error: cannot read OFF file PATH: OFF: Vertex index is out of range\n"},
      {"inf.off", "OFF\n3 1 0\n0 0 0\n1 0 inf\n0 1 0\n3 0 1 2\n",
       "Error: vertex 1 has a coordinate that is not finite.\n"},
      {"cut.off", "OFF\n4 2 0\n0 0 0\n1 0 0\n",
       "Error: cannot read OFF file PATH: OFF: The number of verts in the header is incorrect\n"},
      {"nan.stl",
       "solid s\n" + facet +
           "facet normal 0 0 0\nouter loop\nvertex 1 0 0\nvertex 0 nan 0\nvertex 0 1 0\n"
           "endloop\nendfacet\nendsolid s\n",
       "Error: facet 1 has a corner whose coordinate is not finite.\n"},
      {"sliver.stl",
       "solid s\n" + facet +
           "facet normal 0 0 0\nouter loop\nvertex 1 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
           "endloop\nendfacet\nendsolid s\n",
       "Error: facet 1 has two corners at the same position.\n"},
      {"obj-inside.stl", G::singleTriangle(), "Error: cannot read STL file PATH: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    const std::string path = dir.file(c.file);
    ASSERT_TRUE(writeText(path, c.text));
    Mesh mesh = meshFromObj(G::tetrahedron());
    const std::string messages = captureStderr([&] { EXPECT_EQ(mesh.read(path), 1); });
    std::string expected = c.message;
    if (size_t at = expected.find("PATH"); at != std::string::npos) expected.replace(at, 4, path);
    if (expected.back() == '\n')
      EXPECT_EQ(messages, expected);
    else // the library's own text follows
      EXPECT_EQ(messages.rfind(expected, 0), 0u) << messages;
    EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << messages;
    EXPECT_EQ(mesh.vertices.size(), 4u); // the earlier mesh is kept
  }
}

// Polygons are split into fans as OBJ polygons are, with the same warning.
TEST(MeshImport, PolygonsAreSplitIntoTriangles) {
  TempDir dir;
  const std::string path = dir.file("quad.off");
  ASSERT_TRUE(writeText(path, "OFF\n4 1 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n4 0 1 2 3\n"));
  Mesh mesh;
  EXPECT_EQ(captureStderr([&] { EXPECT_EQ(mesh.read(path), 0); }),
            "Warning: 1 polygon with more than three corners was split into triangles.\n");
  EXPECT_EQ(shapeOf(mesh).faces, 2u);
  EXPECT_EQ(shapeOf(mesh).boundaryLoops, 1);
}

} // namespace
