#pragma once
#include <istream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>
#include "Complex.h"
#include "Vector.h"

namespace Korvo {

class Mesh;

// One corner of an "f" line: 0-based indices, negative when absent.
class Index {
public:
  Index() : position(-1), texcoord(-1), normal(-1) {}
  Index(int p, int t, int n) : position(p), texcoord(t), normal(n) {}
  int position;
  int texcoord;
  int normal;
};

// The raw polygon soup of an OBJ file.
class MeshData {
public:
  std::vector<Vector> positions;
  std::vector<Complex> texcoords; // radians: 2*pi*(u - 0.5), 2*pi*(v - 0.5)
  std::vector<Vector> normals;
  std::vector<Vector> tangents;
  std::vector<std::vector<Index>> indices;
};

class MeshIO {
public:
  // Reads a whole OBJ stream and builds it into mesh. Returns 0 on success,
  // 1 on failure with the reason on standard error.
  static int read(std::istream& in, Mesh& mesh);
  static void write(std::ostream& out, const Mesh& mesh);

  static int readMeshData(std::istream& in, MeshData& data);
  static void readPosition(std::stringstream& ss, MeshData& data);
  static void readTexCoord(std::stringstream& ss, MeshData& data);
  static void readNormal(std::stringstream& ss, MeshData& data);
  static void readTangent(std::stringstream& ss, MeshData& data);
  static void readFace(std::stringstream& ss, MeshData& data);
  static Index parseFaceIndex(const std::string& token);

  static int buildMesh(const MeshData& data, Mesh& mesh);
  static void preallocateMeshElements(const MeshData& data, Mesh& mesh);
  static void checkIsolatedVertices(const Mesh& mesh);
  static void checkNonManifoldVertices(const Mesh& mesh);
};

} // namespace Korvo
