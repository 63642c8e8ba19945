// Mesh files written by extension: which format a name gives, and that PLY, OFF and STL
// files read back through the project's own readers to the mesh that wrote them, with
// PLY's per-corner texture coordinates the same as the OBJ file's "vt" values.
#include "FileWrite.h"
#include "Mesh.h"
#include "MeshExport.h"
#include "MeshIO.h"
#include "MeshImport.h"
#include "Session.h"
#include "StripePattern.h"
#include "TestMeshes.h"
#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Korvo;
using TestMeshes::captureStderr;
using TestMeshes::readText;
using TestMeshes::TempDir;

namespace {

bool fileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A position as the readers hold it: rounded to single precision.
// Each coordinate rounded to single precision. Through a volatile float: GCC 12.2 at -O2
// turns a pair of adjacent double -> float -> double conversions into a plain copy (its
// SLP vectorizer drops the rounding), which the inline Vector constructor exposes here.
double single(double x) {
  volatile float f = static_cast<float>(x);
  return f;
}
Vector asFloat(const Vector& p) { return Vector(single(p.x), single(p.y), single(p.z)); }

// Each real face's corners as vertex numbers, from its `he` around.
std::vector<std::vector<long long>> faceCycles(const Mesh& mesh) {
  std::vector<std::vector<long long>> cycles;
  for (const Face& f : mesh.faces) {
    if (f.isBoundary()) continue;
    std::vector<long long> cycle;
    HalfEdgeCIter h = f.he;
    do {
      cycle.push_back(h->vertex - mesh.vertices.data());
      h = h->next;
    } while (h != f.he);
    cycles.push_back(cycle);
  }
  return cycles;
}

// The same, as positions.
std::vector<std::vector<Vector>> facePositions(const Mesh& mesh) {
  std::vector<std::vector<Vector>> faces;
  for (const auto& cycle : faceCycles(mesh)) {
    faces.emplace_back();
    for (long long v : cycle) faces.back().push_back(mesh.vertices[v].position);
  }
  return faces;
}

bool sameVector(const Vector& a, const Vector& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Within a float's rounding (the OFF reader's text conversion may miss the nearest float
// by a unit in the last place).
bool nearVector(const Vector& a, const Vector& b) {
  for (int k = 0; k < 3; ++k)
    if (std::fabs(a[k] - b[k]) > 2e-7 * std::max(1., std::fabs(b[k]))) return false;
  return true;
}

std::string text(const Vector& p) {
  std::ostringstream out;
  out.precision(17);
  out << p.x << " " << p.y << " " << p.z;
  return out.str();
}

} // namespace

TEST(MeshWriteFormat, TheExtensionNamesTheFormatOrIsRefused) {
  struct Case {
    std::string path;
    MeshFormat format;
    std::string problem;
  };
  const std::string others = " is not a mesh format this program writes (.obj, .ply, .off or .stl)";
  const Case cases[] = {
      {"out.obj", MeshFormat::Obj, ""},
      {"OUT.OBJ", MeshFormat::Obj, ""},
      {"out.ply", MeshFormat::Ply, ""},
      {"dir/Out.PlY", MeshFormat::Ply, ""},
      {"out.off", MeshFormat::Off, ""},
      {"out.STL", MeshFormat::Stl, ""},
      // No extension: OBJ, as every mesh file was written before (devices, fifos).
      {"/dev/stdout", MeshFormat::Obj, ""},
      {"out", MeshFormat::Obj, ""},
      {"folder.ply/out", MeshFormat::Obj, ""},
      {".ply", MeshFormat::Ply, ""},
      {"out.gltf", MeshFormat::Obj, ".gltf" + others},
      {"out.obj.txt", MeshFormat::Obj, ".txt" + others},
      {"out.PNG", MeshFormat::Obj, ".png" + others},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const MeshWriteFormat f = meshWriteFormatOf(c.path);
    EXPECT_EQ(f.problem, c.problem);
    if (c.problem.empty()) {
      EXPECT_EQ(f.format, c.format);
    }
  }
}

// Every hard case through each writer and back through readMeshFile: PLY and OFF give the
// same vertices (rounded to single precision, as these readers hold positions) and the
// same faces from the same first corner, so the halfedges are the ones written.
TEST(MeshExport, PlyAndOffReadBackToTheSameMesh) {
  for (const TestMeshes::HardCase& c : TestMeshes::hardCases()) {
    SCOPED_TRACE(c.name);
    const Mesh mesh = TestMeshes::meshFromObj(c.obj);
    for (const char* extension : {".ply", ".off"}) {
      SCOPED_TRACE(extension);
      TempDir dir;
      const std::string path = dir.file(std::string("mesh") + extension);
      std::string messages = captureStderr(
          [&] { ASSERT_EQ(writeMeshFile(path, mesh, mesh.inputTexcoords, false), 0); });
      EXPECT_EQ(messages, "") << "no stripes were computed: nothing to warn about";
      Mesh back;
      messages = captureStderr([&] { ASSERT_EQ(readMeshFile(path, back), 0); });
      ASSERT_EQ(back.vertices.size(), mesh.vertices.size());
      for (size_t i = 0; i < mesh.vertices.size(); ++i) {
        const Vector expected = asFloat(mesh.vertices[i].position);
        const Vector got = back.vertices[i].position;
        EXPECT_TRUE(std::string(extension) == ".ply" ? sameVector(got, expected)
                                                     : nearVector(got, expected))
            << "vertex " << i << ": " << text(got) << " instead of " << text(expected);
      }
      EXPECT_EQ(faceCycles(back), faceCycles(mesh));
      EXPECT_EQ(back.eulerCharacteristic(), mesh.eulerCharacteristic());
    }
  }
}

// STL has no vertex list: corners at one position are welded back into a vertex, so the
// faces come back with the same corner positions in the same order (in single precision),
// and a mesh with distinct positions and no isolated vertex keeps its vertex count.
TEST(MeshExport, StlReadsBackToTheSameFaces) {
  for (const TestMeshes::HardCase& c : TestMeshes::hardCases()) {
    // Coincident vertices would be welded into one, and the faces would then refer to it
    // twice: such a surface cannot pass through STL.
    if (c.name == "coincidentCorners" || c.name == "degenerateGrid") continue;
    SCOPED_TRACE(c.name);
    const Mesh mesh = TestMeshes::meshFromObj(c.obj);
    TempDir dir;
    const std::string path = dir.file("mesh.stl");
    ASSERT_EQ(writeMeshFile(path, mesh, mesh.inputTexcoords, false), 0);
    Mesh back;
    captureStderr([&] { ASSERT_EQ(readMeshFile(path, back), 0); });
    const auto expected = facePositions(mesh), got = facePositions(back);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t f = 0; f < expected.size(); ++f) {
      ASSERT_EQ(got[f].size(), expected[f].size());
      for (size_t k = 0; k < expected[f].size(); ++k)
        EXPECT_TRUE(sameVector(got[f][k], asFloat(expected[f][k])))
            << "face " << f << " corner " << k << ": " << text(got[f][k]);
    }
    const size_t isolated = c.name == "isolatedVertex" ? 1 : 0;
    EXPECT_EQ(back.vertices.size() + isolated, mesh.vertices.size());
    // 84 bytes of header and count, 50 per facet.
    EXPECT_EQ(readText(path).size(), 84 + 50 * expected.size());
  }
}

namespace {

// What a PLY file of this program holds, decoded here from its bytes.
struct PlyFile {
  std::string header;
  std::vector<double> xyz;
  std::vector<std::vector<std::int32_t>> corners;
  std::vector<std::vector<float>> texcoords;
};

template <class T>
T take(const std::string& bytes, size_t& at) {
  T value;
  EXPECT_LE(at + sizeof(T), bytes.size());
  if (at + sizeof(T) > bytes.size()) return T();
  std::memcpy(&value, bytes.data() + at, sizeof(T)); // this machine is little-endian
  at += sizeof(T);
  return value;
}

PlyFile decodePly(const std::string& bytes, size_t vertices, size_t faces) {
  PlyFile ply;
  const std::string end = "end_header\n";
  const size_t headerEnd = bytes.find(end);
  if (headerEnd == std::string::npos) return ply;
  ply.header = bytes.substr(0, headerEnd + end.size());
  size_t at = ply.header.size();
  for (size_t i = 0; i < 3 * vertices; ++i) ply.xyz.push_back(take<double>(bytes, at));
  for (size_t f = 0; f < faces; ++f) {
    ply.corners.emplace_back(take<std::uint8_t>(bytes, at));
    for (auto& v : ply.corners.back()) v = take<std::int32_t>(bytes, at);
    ply.texcoords.emplace_back(take<std::uint8_t>(bytes, at));
    for (auto& t : ply.texcoords.back()) t = take<float>(bytes, at);
  }
  EXPECT_EQ(at, bytes.size()) << "bytes after the last face";
  return ply;
}

// Per face of OBJ text, each corner's "vt" pair keyed by its vertex (0-based).
std::vector<std::map<std::int32_t, std::pair<double, double>>> objCorners(const std::string& obj) {
  std::vector<std::pair<double, double>> vt;
  std::vector<std::map<std::int32_t, std::pair<double, double>>> faces;
  std::istringstream in(obj);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string keyword;
    words >> keyword;
    if (keyword == "vt") {
      double u, v;
      words >> u >> v;
      vt.emplace_back(u, v);
    } else if (keyword == "f") {
      faces.emplace_back();
      std::string corner;
      while (words >> corner) {
        const size_t slash = corner.find('/');
        faces.back()[std::stoi(corner.substr(0, slash)) - 1] =
            vt[std::stoul(corner.substr(slash + 1)) - 1];
      }
    }
  }
  return faces;
}

} // namespace

// The stripe coordinates of a two-coordinate run (glued, as every write glues them) go to
// PLY as each corner's texcoord pair, the values of the OBJ file's "vt" line of the same
// corner; positions are the exact doubles.
TEST(MeshExport, PlyTexcoordsAreTheObjFilesCornerCoordinates) {
  TestMeshes::LoadedSession loaded(Generators::bumpySphere(2, 0.25));
  Session& session = loaded.session;
  session.setCoordinates(2);
  {
    TestMeshes::ConsoleCapture quiet;
    session.processSmoothest();
  }
  const std::string objPath = loaded.dir.file("out.obj"), plyPath = loaded.dir.file("out.ply");
  ASSERT_EQ(session.write(objPath), 0);
  ASSERT_EQ(session.write(plyPath), 0);
  const Mesh& mesh = session.mesh;
  const auto cycles = faceCycles(mesh);
  const PlyFile ply = decodePly(readText(plyPath), mesh.vertices.size(), cycles.size());
  EXPECT_EQ(ply.header, "ply\n"
                        "format binary_little_endian 1.0\n"
                        "comment written by Lineweave: texcoord u = stripe coordinate 0 / 2pi + "
                        "0.5, v = stripe coordinate 1 / 2pi + 0.5\n"
                        "element vertex " +
                            std::to_string(mesh.vertices.size()) +
                            "\n"
                            "property double x\nproperty double y\nproperty double z\n"
                            "element face " +
                            std::to_string(cycles.size()) +
                            "\n"
                            "property list uchar int vertex_indices\n"
                            "property list uchar float texcoord\n"
                            "end_header\n");
  for (size_t i = 0; i < mesh.vertices.size(); ++i)
    for (int k = 0; k < 3; ++k) ASSERT_EQ(ply.xyz.at(3 * i + k), mesh.vertices[i].position[k]);

  const auto obj = objCorners(readText(objPath));
  ASSERT_EQ(obj.size(), cycles.size());
  ASSERT_EQ(ply.corners.size(), cycles.size());
  bool someCoordinateAwayFromTheMiddle = false;
  for (size_t f = 0; f < cycles.size(); ++f) {
    ASSERT_EQ(ply.corners[f].size(), 3u);
    ASSERT_EQ(ply.texcoords[f].size(), 6u);
    for (size_t k = 0; k < 3; ++k) {
      const std::int32_t v = ply.corners[f][k];
      ASSERT_EQ(obj[f].count(v), 1u) << "face " << f << " has no corner at vertex " << v;
      const auto [u, w] = obj[f].at(v);
      // The OBJ text has six significant digits.
      EXPECT_NEAR(ply.texcoords[f][2 * k], u, 5e-6 * std::max(1., std::fabs(u))) << f;
      EXPECT_NEAR(ply.texcoords[f][2 * k + 1], w, 5e-6 * std::max(1., std::fabs(w))) << f;
      someCoordinateAwayFromTheMiddle |= std::fabs(u - 0.5) > 0.1 && std::fabs(w - 0.5) > 0.1;
    }
  }
  EXPECT_TRUE(someCoordinateAwayFromTheMiddle) << "the stripes were not computed";
}

// A name with another format's extension is refused before anything is written or glued;
// OFF and STL say that the stripes are not in them, once there are stripes; the OBJ file
// stays what MeshIO writes.
TEST(MeshExport, WriteFollowsTheExtension) {
  TestMeshes::LoadedSession loaded(Generators::flatGrid(3));
  Session& session = loaded.session;
  const TempDir& dir = loaded.dir;
  const std::string refused = dir.file("mesh.gltf");
  EXPECT_EQ(captureStderr([&] { EXPECT_EQ(session.write(refused), 1); }),
            "Error writing to mesh file " + refused +
                ": .gltf is not a mesh format this program writes (.obj, .ply, .off or .stl)\n");
  EXPECT_FALSE(fileExists(refused));

  {
    TestMeshes::ConsoleCapture quiet;
    session.processSmoothest();
  }
  for (const char* name : {"mesh.off", "mesh.stl"}) {
    const std::string path = dir.file(name);
    const std::string format = std::string(name).substr(5) == "off" ? "OFF" : "STL";
    EXPECT_EQ(captureStderr([&] { EXPECT_EQ(session.write(path), 0); }),
              "Warning: " + path + " holds no stripe coordinates: " + format +
                  " has no place for them (.obj and .ply keep them)\n");
  }
  std::ostringstream expected;
  MeshIO::write(
      expected, session.mesh,
      writtenTexcoords(session.mesh, session.operators(), session.lineField(), session.stripes()));
  for (const char* name : {"mesh.obj", "mesh.OBJ", "mesh"}) {
    const std::string path = dir.file(name);
    EXPECT_EQ(captureStderr([&] { EXPECT_EQ(session.write(path), 0); }), "") << name;
    EXPECT_EQ(readText(path), expected.str()) << name;
  }
}
