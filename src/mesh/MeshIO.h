#pragma once
#include "Complex.h"
#include "Vector.h"
#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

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

  // 1-based file line of each entry of indices, for messages; may be left
  // empty by code that fills indices itself (messages then give the 0-based
  // position in indices).
  std::vector<int> faceLines;
  // Face lines with more than three corners, each split into a fan of
  // triangles from its first corner.
  int splitPolygons = 0;
  // Says on standard error how many polygons were split, if any.
  void warnSplitPolygons() const;
  // Set by a per-line reader that cannot accept its line: why, without the
  // line number. readMeshData reports it and stops.
  std::string error;
};

// A triangle mesh held as two flat row-major arrays, as array libraries hold it: x, y, z
// per vertex and three 0-based vertex indices per triangle. Only read, never kept.
struct MeshArrays {
  const double* positions = nullptr; // 3 * nVertices values
  size_t nVertices = 0;
  const std::int64_t* triangles = nullptr; // 3 * nTriangles indices
  size_t nTriangles = 0;
};

// Wavefront OBJ reading, halfedge building and writing. Every failure is
// reported as one "Error: " line on standard error (an unrecognised keyword
// adds a second line quoting the offending line); warnings are single
// "Warning: " lines and never make an operation fail. Quoted file text is
// cut after 200 characters and control characters are shown as '?'.
class MeshIO {
public:
  // Reads a whole OBJ stream and builds it into mesh. Returns 0 on success,
  // 1 on failure with the reason on standard error. The build goes into a
  // fresh mesh whose element lists replace mesh's only on success: on failure
  // mesh keeps its elements. A stream that holds no face is refused. The mesh
  // read is indexed (Mesh::indexElements).
  static int read(std::istream& in, Mesh& mesh);
  // The second half of read(), for a polygon soup from any reader: refuses
  // data without faces ("Error: the mesh file holds no faces."), builds it
  // into a fresh mesh and, on success, swaps the element lists into mesh.
  // 0 on success, 1 on failure (mesh keeps its elements).
  static int replaceMesh(const MeshData& data, Mesh& mesh);
  // read() from arrays. Refused with one "Error: " line, 0-based numbers as in the
  // arrays: no triangle; a coordinate that is not finite or beyond 1e50 in magnitude
  // ("vertex 3 has a coordinate that is not finite."); a corner outside 0 .. V-1 ("face 2
  // refers to vertex 9, but there are 8 vertices."); a face naming a vertex twice ("face 2
  // uses vertex 5 more than once."). Then built as a file is, with its checks and warnings.
  static int read(const MeshArrays& arrays, Mesh& mesh);
  // Writes "v" lines, then per face record "vt" lines (three for a boundary
  // loop, one per corner for a real face), then "f" lines for the real faces;
  // six significant digits, every corner followed by a space.
  // texcoords: per halfedge, radians (empty for zeros), as writeMeshFormat takes them.
  static void write(std::ostream& out, const Mesh& mesh, const std::vector<Complex>& texcoords);

  // 0 when the whole stream was read; 1 at the first line that is refused:
  // an unrecognised keyword, a "v" line without three finite numbers (or
  // with one beyond 1e50 in magnitude, where areas overflow), a
  // non-finite or malformed number on a "vt" line, or a face corner whose
  // index is missing, not a number, zero, negative (relative indices are not
  // supported) or too large for an int. On the unused "vn" and "vf" lines
  // such a number reads as 0. Face lines with more than three corners are
  // split into triangle fans (one warning for the whole file); a token
  // starting with '#' ends a face line.
  static int readMeshData(std::istream& in, MeshData& data);
  static void readPosition(std::stringstream& ss, MeshData& data);
  static void readTexCoord(std::stringstream& ss, MeshData& data);
  static void readNormal(std::stringstream& ss, MeshData& data);
  static void readTangent(std::stringstream& ss, MeshData& data);
  static void readFace(std::stringstream& ss, MeshData& data);
  // Decodes "p", "p/t", "p//n" or "p/t/n" into 0-based indices; a missing
  // part gives -2, a part that is not a number -1. Never overflows.
  static Index parseFaceIndex(const std::string& token);

  // Builds the halfedge records; 0 on success, 1 when the input is refused.
  // Before anything is built, faces are checked: a corner naming a position
  // or texture coordinate that data does not hold, or a face naming one
  // vertex twice, refuses the input with mesh untouched; a triangle that
  // repeats an earlier one's vertices is dropped (one warning). After the
  // build: warnings for isolated and nonmanifold vertices, for neighbouring
  // faces of opposite orientation (one line naming one such edge) and for
  // degenerate faces (one line with their number).
  static int buildMesh(const MeshData& data, Mesh& mesh);
  // Empties the lists and reserves room for every element buildMesh can
  // create from data, so that no reference ever moves.
  static void preallocateMeshElements(const MeshData& data, Mesh& mesh);
  static void checkIsolatedVertices(const Mesh& mesh);
  static void checkNonManifoldVertices(const Mesh& mesh);
};

} // namespace Korvo
