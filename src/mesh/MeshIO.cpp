#include "MeshIO.h"
#include "Mesh.h"
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string_view>
#include <tuple>

namespace Korvo {

namespace {

const double twoPi = 6.283185307179586;
const double maxCoordinate = 1e50;

// File text as it may appear inside a one-line message: the line end
// dropped, control bytes (binary files) shown as '?', long lines cut.
std::string quoted(const std::string& text) {
  const size_t maxLength = 200;
  std::string s = text;
  if (!s.empty() && s.back() == '\r') s.pop_back();
  bool cut = s.size() > maxLength;
  if (cut) s.resize(maxLength);
  for (char& ch : s) {
    unsigned char u = (unsigned char)ch;
    if ((u < 0x20 && ch != '\t') || u == 0x7f) ch = '?';
  }
  if (cut) s += "...";
  return s;
}

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The unread rest of the line held by ss (positioned after the keyword),
// split into white-space separated tokens without copying.
class Tokens {
public:
  explicit Tokens(std::stringstream& ss) {
    std::streampos pos = ss.tellg(); // -1 when the keyword ended the line
    std::string_view all = ss.view();
    if (pos >= 0 && (size_t)pos < all.size()) rest = all.substr((size_t)pos);
  }
  // The next token; empty at the end of the line.
  std::string_view next() {
    size_t b = 0;
    while (b < rest.size() && isBlank(rest[b])) ++b;
    size_t e = b;
    while (e < rest.size() && !isBlank(rest[e])) ++e;
    std::string_view token = rest.substr(b, e - b);
    rest.remove_prefix(e);
    return token;
  }

private:
  std::string_view rest;
};

// A whole token as a finite double; a leading '+' is allowed, and values
// too small for a double read as 0 (or subnormal) rather than failing.
bool parseDouble(std::string_view t, double& x) {
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), x);
  if (end != t.data() + t.size()) return false;
  if (ec == std::errc::result_out_of_range)
    x = std::strtod(std::string(t).c_str(), nullptr);
  else if (ec != std::errc())
    return false;
  return std::isfinite(x);
}

// Reads up to count numbers from the rest of a line into values (missing
// ones stay as they are). False when a number is present but malformed,
// out of the range of doubles or not finite; otherwise *present is the
// number of values read. A token starting with '#' ends the numbers.
bool readNumbers(std::stringstream& ss, double* values, int count, int* present) {
  Tokens tokens(ss);
  *present = 0;
  for (int i = 0; i < count; ++i) {
    std::string_view t = tokens.next();
    if (t.empty() || t[0] == '#') return true;
    if (!parseDouble(t, values[i])) return false;
    ++*present;
  }
  return true;
}

// Reads "x y z" of a "vn" or "vf" line. Nothing computes with these
// vectors, so a number that is missing, malformed or not finite reads as 0
// rather than refusing a file whose surface is fine (exporters do write
// "vn nan nan nan" for degenerate faces).
Vector readUnusedVector(std::stringstream& ss) {
  Tokens tokens(ss);
  double xyz[3] = {0., 0., 0.};
  for (double& x : xyz) {
    std::string_view t = tokens.next();
    if (t.empty() || t[0] == '#') break;
    if (!parseDouble(t, x)) x = 0.;
  }
  return Vector(xyz[0], xyz[1], xyz[2]);
}

// Splits a corner token at '/' into at most three parts (later ones are
// ignored); a part that is absent stays empty.
int splitCorner(std::string_view token, std::string_view parts[3]) {
  int n = 0;
  for (size_t begin = 0; n < 3;) {
    size_t end = token.find('/', begin);
    parts[n++] = token.substr(begin, end == std::string_view::npos ? end : end - begin);
    if (end == std::string_view::npos) break;
    begin = end + 1;
  }
  return n;
}

// An int read as formatted extraction reads it: a leading sign, the digits
// that follow, 0 when there are none, saturated at INT_MIN / INT_MAX.
int extractInt(std::string_view part) {
  if (!part.empty() && part[0] == '+') part.remove_prefix(1);
  int x = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), x);
  (void)end;
  if (ec == std::errc::result_out_of_range) return part[0] == '-' ? INT_MIN : INT_MAX;
  return ec == std::errc() ? x : 0;
}

Index decodeCorner(std::string_view token) {
  std::string_view parts[3];
  int n = splitCorner(token, parts);
  int number[3] = {-1, -1, -1};
  for (int k = 0; k < n; ++k) {
    if (!parts[k].empty()) number[k] = extractInt(parts[k]);
  }
  // INT_MIN - 1 would overflow.
  auto zeroBased = [](int x) { return x == INT_MIN ? INT_MIN : x - 1; };
  return Index(zeroBased(number[0]), zeroBased(number[1]), zeroBased(number[2]));
}

// The reason for refusing a line: the line in quotes, then why. Built by
// appending (GCC 12 warns falsely about prepending to a temporary string).
std::string lineProblem(std::stringstream& ss, const char* why) {
  std::string s(1, '"');
  s += quoted(ss.str());
  s += "\" ";
  s += why;
  return s;
}

void refuseNumbers(std::stringstream& ss, MeshData& data) {
  data.error = lineProblem(ss, "holds a number that is not finite or malformed.");
}

// Why the part of a corner token is not a usable 1-based index, or null.
const char* indexPartProblem(std::string_view part) {
  if (part.empty()) return "has no vertex index";
  if (part[0] == '-') return "uses a relative (negative) index, which is not supported";
  if (!std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return "is not a number";
  size_t digits = part.find_first_not_of('0');
  if (digits == std::string_view::npos) return "uses index 0 (indices start at 1)";
  long long value = 0;
  std::from_chars(part.data() + digits, part.data() + part.size(), value);
  if (part.size() - digits > 10 || value > INT_MAX) return "uses an index that is out of range";
  return nullptr;
}

// Why a corner token of an "f" line cannot be used, or null. The position
// part is required; texture coordinate and normal parts may be empty.
const char* cornerProblem(std::string_view token) {
  std::string_view parts[3];
  int n = splitCorner(token, parts);
  for (int k = 0; k < n; ++k) {
    if (k == 0 || !parts[k].empty()) {
      if (const char* problem = indexPartProblem(parts[k])) return problem;
    }
  }
  return nullptr;
}

bool isSkippedKeyword(const std::string& keyword) {
  static const char* const skipped[] = {"o", "g", "s", "mtllib", "usemtl", "k", "fs"};
  if (keyword.empty() || keyword[0] == '#') return true;
  return std::any_of(std::begin(skipped), std::end(skipped),
                     [&](const char* s) { return keyword == s; });
}

// "face on line 12" when file lines are known, else "face 3".
std::string faceName(const MeshData& data, size_t i) {
  if (data.faceLines.size() == data.indices.size())
    return "face on line " + std::to_string(data.faceLines[i]);
  return "face " + std::to_string(i);
}

// Checks that every corner names data it holds and that no face names a
// vertex twice (1 with a message otherwise), and marks in keep the faces to
// build: all but triangles that repeat an earlier triangle's vertices.
int checkFaces(const MeshData& data, std::vector<char>& keep) {
  const long long nPositions = (long long)data.positions.size();
  const long long nTexcoords = (long long)data.texcoords.size();
  keep.assign(data.indices.size(), 1);
  std::vector<int> sorted;

  for (size_t i = 0; i < data.indices.size(); ++i) {
    const std::vector<Index>& face = data.indices[i];
    for (const Index& corner : face) {
      if (corner.position < 0 || corner.position >= nPositions) {
        std::cerr << "Error: " << faceName(data, i);
        if (corner.position < 0)
          std::cerr << " has a corner without a vertex index." << std::endl;
        else
          std::cerr << " refers to vertex " << corner.position + 1LL << ", but the file defines "
                    << nPositions << "." << std::endl;
        return 1;
      }
      if (corner.texcoord >= nTexcoords) {
        std::cerr << "Error: " << faceName(data, i) << " refers to texture coordinate "
                  << corner.texcoord + 1LL << ", but the file defines " << nTexcoords << "."
                  << std::endl;
        return 1;
      }
    }
    sorted.resize(face.size());
    for (size_t j = 0; j < face.size(); ++j) sorted[j] = face[j].position;
    std::sort(sorted.begin(), sorted.end());
    auto repeat = std::adjacent_find(sorted.begin(), sorted.end());
    if (repeat != sorted.end()) {
      std::cerr << "Error: " << faceName(data, i) << " uses vertex " << *repeat + 1LL
                << " more than once." << std::endl;
      return 1;
    }
  }

  // Repeated triangles, whatever their orientation: the copy would only be
  // glued onto the original (a two-face pocket, or an edge of three faces).
  struct Triangle {
    int v[3];
    size_t face;
    bool operator<(const Triangle& t) const {
      return std::tie(v[0], v[1], v[2], face) < std::tie(t.v[0], t.v[1], t.v[2], t.face);
    }
    bool sameVertices(const Triangle& t) const {
      return v[0] == t.v[0] && v[1] == t.v[1] && v[2] == t.v[2];
    }
  };
  std::vector<Triangle> triangles;
  for (size_t i = 0; i < data.indices.size(); ++i) {
    const std::vector<Index>& face = data.indices[i];
    if (face.size() != 3) continue;
    Triangle t{{face[0].position, face[1].position, face[2].position}, i};
    std::sort(t.v, t.v + 3);
    triangles.push_back(t);
  }
  std::sort(triangles.begin(), triangles.end());
  // Sorted by vertices, then by face: each group starts with the original.
  size_t nDropped = 0, firstDropped = 0, firstKept = 0;
  for (size_t k = 1, original = 0; k < triangles.size(); ++k) {
    if (!triangles[k].sameVertices(triangles[original])) {
      original = k;
      continue;
    }
    keep[triangles[k].face] = 0;
    if (nDropped++ == 0 || triangles[k].face < firstDropped) {
      firstDropped = triangles[k].face;
      firstKept = triangles[original].face;
    }
  }
  if (nDropped > 0) {
    std::cerr << "Warning: " << nDropped << " duplicate face" << (nDropped == 1 ? " was" : "s were")
              << " dropped (the " << faceName(data, firstDropped) << " repeats the "
              << faceName(data, firstKept) << ")." << std::endl;
  }
  return 0;
}

// For every corner of the faces to build, in build order (which is also the
// order of their halfedges): the corner that first used the same unordered
// vertex pair (the corner itself when it is the first), or thirdUse from the
// third use on.
struct CornerTable {
  static constexpr size_t thirdUse = SIZE_MAX;
  std::vector<size_t> first;
  size_t nFaces = 0;
  size_t nEdges = 0;
  size_t nUnpaired = 0; // pairs used by one corner only: boundary halfedges

  size_t nCorners() const { return first.size(); }
};

// Grouping the corners by vertex pair replaces a per-corner map lookup: the
// edge of each corner, its twin and every third use come out of one
// bucketing by the pair's smaller vertex (linear) and a sort of each small
// bucket by the larger one.
CornerTable tabulateCorners(const MeshData& data, const std::vector<char>& keep) {
  CornerTable table;
  auto forEachSide = [&](auto&& f) {
    size_t corner = 0;
    for (size_t i = 0; i < data.indices.size(); ++i) {
      const std::vector<Index>& face = data.indices[i];
      const size_t n = face.size();
      if (!keep[i] || n < 3) continue;
      for (size_t j = 0; j < n; ++j) {
        int a = face[j].position, b = face[(j + 1) % n].position;
        f(std::min(a, b), std::max(a, b), corner++);
      }
    }
  };

  std::vector<size_t> bucketStart(data.positions.size() + 1, 0);
  forEachSide([&](int lo, int, size_t) { ++bucketStart[lo + 1]; });
  for (size_t v = 0; v < data.positions.size(); ++v) bucketStart[v + 1] += bucketStart[v];
  const size_t nCorners = bucketStart.back();

  struct Use {
    int hi;
    size_t corner;
    bool operator<(const Use& u) const { return hi != u.hi ? hi < u.hi : corner < u.corner; }
  };
  std::vector<Use> uses(nCorners);
  {
    std::vector<size_t> fill(bucketStart.begin(), bucketStart.end() - 1);
    forEachSide([&](int lo, int hi, size_t corner) { uses[fill[lo]++] = {hi, corner}; });
  }
  for (size_t i = 0; i < data.indices.size(); ++i)
    table.nFaces += keep[i] && data.indices[i].size() >= 3;

  table.first.assign(nCorners, CornerTable::thirdUse);
  for (size_t v = 0; v < data.positions.size(); ++v) {
    auto begin = uses.begin() + bucketStart[v], end = uses.begin() + bucketStart[v + 1];
    std::sort(begin, end);
    for (auto s = begin; s != end;) {
      auto e = s + 1;
      while (e != end && e->hi == s->hi) ++e;
      table.first[s->corner] = s->corner;
      if (e - s >= 2)
        table.first[(s + 1)->corner] = s->corner;
      else
        ++table.nUnpaired;
      ++table.nEdges;
      s = e;
    }
  }
  return table;
}

// Empties the lists, releasing their storage, and gives them their final
// capacity: corners plus one loop halfedge per unpaired corner, one loop
// face at most per unpaired corner.
void reserveElements(Mesh& mesh, size_t nVertices, const CornerTable& table) {
  std::vector<HalfEdge>().swap(mesh.halfedges);
  std::vector<Vertex>().swap(mesh.vertices);
  std::vector<Edge>().swap(mesh.edges);
  std::vector<Face>().swap(mesh.faces);
  mesh.halfedges.reserve(table.nCorners() + table.nUnpaired);
  mesh.vertices.reserve(nVertices);
  mesh.edges.reserve(table.nEdges);
  mesh.faces.reserve(table.nFaces + table.nUnpaired);
}

// One boundary loop, started at the unpaired corner halfedge start: a loop
// halfedge opposite every unpaired halfedge met by turning around the heads.
void buildBoundaryLoop(Mesh& mesh, HalfEdgeIter start, std::vector<char>& paired) {
  HalfEdgeIter base = mesh.halfedges.data();
  mesh.faces.emplace_back();
  FaceIter loop = &mesh.faces.back();
  size_t first = mesh.halfedges.size();

  for (HalfEdgeIter p = start;;) {
    mesh.halfedges.emplace_back();
    HalfEdgeIter r = &mesh.halfedges.back();
    r->onBoundary = true;
    p->flip = r;

    HalfEdgeIter k = p->next;
    while (paired[k - base]) k = k->flip->next;

    r->flip = p;
    r->vertex = k->vertex;
    r->edge = p->edge;
    r->face = loop;
    r->texcoord = k->texcoord;
    loop->he = r;
    // An unpaired halfedge already given its loop halfedge (flip set) other
    // than start can only be met when neighbouring faces disagree in
    // orientation; closing the loop there keeps every halfedge paired once.
    if (k == start || k->flip) break;
    p = k;
  }

  size_t m = mesh.halfedges.size() - first;
  for (size_t i = 0; i < m; ++i) {
    HalfEdge& r = mesh.halfedges[first + i];
    r.next = &mesh.halfedges[first + (i + m - 1) % m];
    paired[first + i] = 1;
    paired[r.flip - base] = 1;
  }
}

void warnDegenerateFaces(const Mesh& mesh) {
  size_t n = 0, first = 0;
  for (const Face& f : mesh.faces) {
    if (f.isBoundary() || !f.isDegenerate()) continue;
    if (n++ == 0) first = &f - mesh.faces.data();
  }
  if (n == 0) return;
  std::cerr << "Warning: " << n << " degenerate face" << (n == 1 ? "" : "s")
            << " (zero area or a corner angle near 0), the first is face " << first
            << "; their cotangent weights are clamped to finite values." << std::endl;
}

// Builds into a fresh mesh whose element lists replace mesh's only on success.
int buildReplacing(const MeshData& data, Mesh& mesh) {
  Mesh built;
  if (MeshIO::buildMesh(data, built)) return 1;
  mesh.halfedges.swap(built.halfedges);
  mesh.vertices.swap(built.vertices);
  mesh.edges.swap(built.edges);
  mesh.faces.swap(built.faces);
  return 0;
}

} // namespace

int MeshIO::read(std::istream& in, Mesh& mesh) {
  MeshData data;
  if (readMeshData(in, data)) return 1;
  if (in.bad()) {
    std::cerr << "Error: the mesh file could not be read to its end." << std::endl;
    return 1;
  }
  if (data.indices.empty()) {
    std::cerr << "Error: the mesh file holds no faces." << std::endl;
    return 1;
  }
  return buildReplacing(data, mesh);
}

int MeshIO::read(const MeshArrays& arrays, Mesh& mesh) {
  if (arrays.nTriangles == 0) {
    std::cerr << "Error: the mesh holds no faces." << std::endl;
    return 1;
  }
  // Records are numbered with int.
  if (arrays.nVertices > static_cast<size_t>(INT_MAX) ||
      arrays.nTriangles > static_cast<size_t>(INT_MAX) / 3) {
    std::cerr << "Error: the mesh has too many vertices or faces." << std::endl;
    return 1;
  }
  MeshData data;
  data.positions.reserve(arrays.nVertices);
  for (size_t i = 0; i < arrays.nVertices; ++i) {
    const double* p = arrays.positions + 3 * i;
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
      std::cerr << "Error: vertex " << i << " has a coordinate that is not finite." << std::endl;
      return 1;
    }
    if (std::max({std::fabs(p[0]), std::fabs(p[1]), std::fabs(p[2])}) > maxCoordinate) {
      std::cerr << "Error: vertex " << i
                << " has a coordinate beyond 1e50 in magnitude, too large to compute with."
                << std::endl;
      return 1;
    }
    data.positions.push_back(Vector(p[0], p[1], p[2]));
  }
  const auto nVertices = static_cast<std::int64_t>(arrays.nVertices);
  data.indices.reserve(arrays.nTriangles);
  for (size_t i = 0; i < arrays.nTriangles; ++i) {
    const std::int64_t* t = arrays.triangles + 3 * i;
    for (int k = 0; k < 3; ++k) {
      if (t[k] < 0 || t[k] >= nVertices) {
        std::cerr << "Error: face " << i << " refers to vertex " << t[k] << ", but there are "
                  << nVertices << " vertices." << std::endl;
        return 1;
      }
    }
    for (int k = 0; k < 3; ++k) {
      if (t[k] == t[(k + 1) % 3]) {
        std::cerr << "Error: face " << i << " uses vertex " << t[k] << " more than once."
                  << std::endl;
        return 1;
      }
    }
    data.indices.push_back({Index(static_cast<int>(t[0]), -1, -1),
                            Index(static_cast<int>(t[1]), -1, -1),
                            Index(static_cast<int>(t[2]), -1, -1)});
  }
  return buildReplacing(data, mesh);
}

int MeshIO::readMeshData(std::istream& in, MeshData& data) {
  std::string line;
  std::stringstream ss;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    // The keyword is cut from the line directly and the stream set just
    // after it, where formatted extraction of a string would leave it; the
    // extraction's per-line locale lookups were a large part of reading.
    size_t begin = 0;
    while (begin < line.size() && isBlank(line[begin])) ++begin;
    size_t end = begin;
    while (end < line.size() && !isBlank(line[end])) ++end;
    std::string keyword = line.substr(begin, end - begin);
    ss.clear();
    ss.str(line);
    ss.seekg(static_cast<std::streamoff>(end));

    if (keyword == "v")
      readPosition(ss, data);
    else if (keyword == "vt")
      readTexCoord(ss, data);
    else if (keyword == "vn")
      readNormal(ss, data);
    else if (keyword == "vf")
      readTangent(ss, data);
    else if (keyword == "f")
      readFace(ss, data);
    else if (isSkippedKeyword(keyword))
      continue;
    else {
      std::cerr << "Error: does not appear to be a valid Wavefront OBJ file!" << std::endl;
      std::cerr << "(Offending line: " << quoted(line) << ")" << std::endl;
      return 1;
    }

    if (!data.error.empty()) {
      std::cerr << "Error: line " << lineNumber << ": " << data.error << std::endl;
      return 1;
    }
    data.faceLines.resize(data.indices.size(), lineNumber);
  }
  if (data.splitPolygons > 0) {
    std::cerr << "Warning: " << data.splitPolygons << " polygon"
              << (data.splitPolygons == 1 ? " with more than three corners was"
                                          : "s with more than three corners were")
              << " split into triangles." << std::endl;
  }
  return 0;
}

void MeshIO::readPosition(std::stringstream& ss, MeshData& data) {
  double xyz[3];
  int n;
  if (!readNumbers(ss, xyz, 3, &n) || n < 3) {
    data.error = lineProblem(ss, "is not a position of three finite numbers.");
    return;
  }
  // Areas and their products come from up to fourth powers of coordinates;
  // beyond this they overflow to infinity.
  if (std::max({std::fabs(xyz[0]), std::fabs(xyz[1]), std::fabs(xyz[2])}) > maxCoordinate) {
    data.error = lineProblem(ss, "has a coordinate beyond 1e50 in magnitude, too large to "
                                 "compute with.");
    return;
  }
  data.positions.push_back(Vector(xyz[0], xyz[1], xyz[2]));
}

void MeshIO::readTexCoord(std::stringstream& ss, MeshData& data) {
  double uv[2] = {0., 0.};
  int n;
  if (!readNumbers(ss, uv, 2, &n)) return refuseNumbers(ss, data);
  Complex z(twoPi * (uv[0] - 0.5), twoPi * (uv[1] - 0.5));
  // Near the largest double the conversion itself overflows.
  if (!std::isfinite(z.re) || !std::isfinite(z.im)) return refuseNumbers(ss, data);
  data.texcoords.push_back(z);
}

void MeshIO::readNormal(std::stringstream& ss, MeshData& data) {
  data.normals.push_back(readUnusedVector(ss));
}

void MeshIO::readTangent(std::stringstream& ss, MeshData& data) {
  data.tangents.push_back(readUnusedVector(ss));
}

void MeshIO::readFace(std::stringstream& ss, MeshData& data) {
  std::vector<Index> corners;
  Tokens tokens(ss);
  for (std::string_view token = tokens.next(); !token.empty(); token = tokens.next()) {
    if (token[0] == '#') break;
    if (const char* problem = cornerProblem(token)) {
      data.error = "face corner \"";
      data.error += quoted(std::string(token));
      data.error += "\" ";
      data.error += problem;
      data.error += ".";
      return;
    }
    corners.push_back(decodeCorner(token));
  }

  // Caught before a polygon is split: its fan triangles might not show it.
  std::vector<int> positions(corners.size());
  for (size_t k = 0; k < corners.size(); ++k) positions[k] = corners[k].position;
  std::sort(positions.begin(), positions.end());
  auto repeat = std::adjacent_find(positions.begin(), positions.end());
  if (repeat != positions.end()) {
    data.error = "face uses vertex " + std::to_string(*repeat + 1LL) + " more than once.";
    return;
  }

  if (corners.size() <= 3) {
    data.indices.push_back(std::move(corners));
    return;
  }
  ++data.splitPolygons;
  for (size_t k = 1; k + 1 < corners.size(); ++k)
    data.indices.push_back({corners[0], corners[k], corners[k + 1]});
}

Index MeshIO::parseFaceIndex(const std::string& token) { return decodeCorner(token); }

void MeshIO::preallocateMeshElements(const MeshData& data, Mesh& mesh) {
  std::vector<char> all(data.indices.size(), 1);
  reserveElements(mesh, data.positions.size(), tabulateCorners(data, all));
}

int MeshIO::buildMesh(const MeshData& data, Mesh& mesh) {
  std::vector<char> keep;
  if (checkFaces(data, keep)) return 1;
  const CornerTable table = tabulateCorners(data, keep);
  reserveElements(mesh, data.positions.size(), table);

  for (size_t i = 0; i < data.positions.size(); ++i) {
    mesh.vertices.emplace_back();
    Vertex& v = mesh.vertices.back();
    v.he = noHalfEdge();
    v.position = data.positions[i];
    if (i < data.tangents.size()) v.tangent = data.tangents[i];
  }

  // paired[h]: halfedge h has its opposite (the twin table).
  std::vector<char> paired(mesh.halfedges.capacity(), 0);
  size_t nFaces = 0;
  bool degenerate = false;
  size_t nMisoriented = 0;
  int misorientedA = 0, misorientedB = 0;

  for (size_t i = 0; i < data.indices.size(); ++i) {
    const std::vector<Index>& corners = data.indices[i];
    const size_t n = corners.size();
    if (n < 3) {
      std::cerr << "Error: face " << nFaces << " is degenerate (fewer than three vertices)!"
                << std::endl;
      degenerate = true;
      continue;
    }
    if (!keep[i]) continue;

    mesh.faces.emplace_back();
    FaceIter f = &mesh.faces.back();
    const size_t h0 = mesh.halfedges.size();
    mesh.halfedges.resize(h0 + n);
    for (size_t j = 0; j < n; ++j) {
      const size_t corner = h0 + j;
      HalfEdge& h = mesh.halfedges[corner];
      int a = corners[j].position, b = corners[(j + 1) % n].position;
      h.next = &mesh.halfedges[h0 + (j + 1) % n];
      h.vertex = &mesh.vertices[a];
      if (corners[j].texcoord >= 0) h.texcoord = data.texcoords[corners[j].texcoord];
      h.vertex->he = &h;
      h.face = f;
      f->he = &h;

      const size_t first = table.first[corner];
      if (first == CornerTable::thirdUse) {
        std::cerr << "Error: edge (" << std::min(a, b) << ", " << std::max(a, b)
                  << ") is nonmanifold (more than two faces sharing a single edge)!" << std::endl;
        return 1;
      }
      if (first == corner) {
        mesh.edges.emplace_back();
        mesh.edges.back().he = &h;
        h.edge = &mesh.edges.back();
        continue;
      }
      HalfEdge& g = mesh.halfedges[first];
      h.flip = &g;
      g.flip = &h;
      h.edge = g.edge;
      paired[corner] = paired[first] = 1;
      // Consistently oriented neighbours run along their shared side in
      // opposite directions; equal tails mean one of the two is flipped.
      if (g.vertex == h.vertex && nMisoriented++ == 0) {
        misorientedA = std::min(a, b);
        misorientedB = std::max(a, b);
      }
    }
    ++nFaces;
  }
  if (degenerate) return 1;

  for (size_t i = 0; i < mesh.halfedges.size(); ++i) {
    if (!paired[i]) buildBoundaryLoop(mesh, &mesh.halfedges[i], paired);
  }

  for (Vertex& v : mesh.vertices) {
    if (v.isIsolated()) continue;
    HalfEdgeIter h = v.he;
    do {
      // The tail test only matters where neighbouring faces disagree in
      // orientation: there the walk also meets halfedges leaving other
      // vertices, and he must keep leaving v.
      if (h->onBoundary && h->vertex == &v) {
        v.he = h;
        break;
      }
      h = h->flip->next;
    } while (h != v.he);
  }

  checkIsolatedVertices(mesh);
  checkNonManifoldVertices(mesh);
  if (nMisoriented > 0) {
    std::cerr << "Warning: the faces on edge (" << misorientedA << ", " << misorientedB
              << ") are inconsistently oriented (" << nMisoriented << " edge"
              << (nMisoriented == 1 ? "" : "s") << " in all)." << std::endl;
  }
  warnDegenerateFaces(mesh);
  return 0;
}

void MeshIO::checkIsolatedVertices(const Mesh& mesh) {
  for (size_t i = 0; i < mesh.vertices.size(); ++i) {
    if (mesh.vertices[i].isIsolated())
      std::cerr << "Warning: vertex " << i << " is isolated (not contained in any face)."
                << std::endl;
  }
}

void MeshIO::checkNonManifoldVertices(const Mesh& mesh) {
  // Every halfedge lies in exactly one face or loop cycle, so counting the
  // list counts the cycles' halfedges.
  std::vector<int> leaving(mesh.vertices.size(), 0);
  for (const HalfEdge& h : mesh.halfedges) ++leaving[h.vertex - mesh.vertices.data()];
  for (size_t i = 0; i < mesh.vertices.size(); ++i) {
    const Vertex& v = mesh.vertices[i];
    if (!v.isIsolated() && leaving[i] != v.valence())
      std::cerr << "Warning: vertex " << i << " is nonmanifold." << std::endl;
  }
}

namespace {

// Output text collected in a buffer and handed to the stream in large
// pieces: formatting through the stream costs several times more.
class ObjWriter {
public:
  explicit ObjWriter(std::ostream& out) : out(out) { text.reserve(chunk + 256); }
  ~ObjWriter() { flush(); }

  ObjWriter& operator<<(const char* s) {
    text += s;
    return *this;
  }
  // The stream's default form: printf's %g, six significant digits.
  ObjWriter& operator<<(double x) {
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::general, 6);
    text.append(buffer, result.ptr);
    return *this;
  }
  ObjWriter& operator<<(long long x) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, x);
    text.append(buffer, result.ptr);
    return *this;
  }
  void endLine() {
    text += '\n';
    if (text.size() >= chunk) flush();
  }
  void flush() {
    out.write(text.data(), (std::streamsize)text.size());
    text.clear();
    out.flush();
  }

private:
  static constexpr size_t chunk = 1 << 16;
  std::ostream& out;
  std::string text;
};

} // namespace

void MeshIO::write(std::ostream& out, const Mesh& mesh) {
  const Complex half(0.5, 0.5);
  ObjWriter w(out);
  for (const Vertex& v : mesh.vertices) {
    w << "v " << v.position.x << " " << v.position.y << " " << v.position.z;
    w.endLine();
  }

  // A boundary loop owns three "vt" lines; a real face one per corner (three
  // for the triangles that every read produces).
  std::vector<long long> firstTexcoord(mesh.faces.size());
  long long nTexcoords = 0;
  for (size_t i = 0; i < mesh.faces.size(); ++i) {
    const Face& f = mesh.faces[i];
    firstTexcoord[i] = nTexcoords + 1;
    HalfEdgeCIter h = f.he;
    int k = 0;
    do {
      Complex uv = h->texcoord / twoPi + half;
      w << "vt " << uv.re << " " << uv.im;
      w.endLine();
      ++k;
      h = h->next;
    } while (f.isBoundary() ? k < 3 : h != f.he);
    nTexcoords += k;
  }

  for (size_t i = 0; i < mesh.faces.size(); ++i) {
    const Face& f = mesh.faces[i];
    if (f.isBoundary()) continue;
    w << "f ";
    long long t = firstTexcoord[i];
    HalfEdgeCIter h = f.he;
    do {
      w << (long long)(h->vertex - mesh.vertices.data()) + 1 << "/" << t++ << " ";
      h = h->next;
    } while (h != f.he);
    w.endLine();
  }
}

} // namespace Korvo
