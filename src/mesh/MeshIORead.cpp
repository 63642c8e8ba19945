// Wavefront OBJ reading: the tokenizer, the dialect and its per-line readers,
// MeshIO::read, which hands the polygon soup to the builder (MeshIOBuild.cpp), and the
// same from vertex and triangle arrays.
#include "Diagnostics.h"
#include "Mesh.h"
#include "MeshIO.h"
#include "TextNumbers.h"
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string_view>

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

} // namespace

int MeshIO::read(std::istream& in, Mesh& mesh) {
  MeshData data;
  if (readMeshData(in, data)) return 1;
  if (in.bad()) {
    reportRefusal("mesh.read.incomplete", "the mesh file could not be read to its end.");
    return 1;
  }
  return replaceMesh(data, mesh);
}

int MeshIO::replaceMesh(const MeshData& data, Mesh& mesh) {
  if (data.indices.empty()) {
    reportRefusal("mesh.read.no-faces", "the mesh file holds no faces.");
    return 1;
  }
  Mesh built;
  if (buildMesh(data, built)) return 1;
  mesh.halfedges.swap(built.halfedges);
  mesh.vertices.swap(built.vertices);
  mesh.edges.swap(built.edges);
  mesh.faces.swap(built.faces);
  mesh.inputTexcoords.swap(built.inputTexcoords);
  return 0;
}

int MeshIO::read(const MeshArrays& arrays, Mesh& mesh) {
  if (arrays.nTriangles == 0) {
    reportRefusal("mesh.arrays.no-faces", "the mesh holds no faces.");
    return 1;
  }
  // Records are numbered with int.
  if (arrays.nVertices > static_cast<size_t>(INT_MAX) ||
      arrays.nTriangles > static_cast<size_t>(INT_MAX) / 3) {
    reportRefusal("mesh.arrays.too-large", "the mesh has too many vertices or faces.");
    return 1;
  }
  MeshData data;
  data.positions.reserve(arrays.nVertices);
  for (size_t i = 0; i < arrays.nVertices; ++i) {
    const double* p = arrays.positions + 3 * i;
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
      reportRefusal("mesh.arrays.coordinate-not-finite",
                    messageText("vertex ", i, " has a coordinate that is not finite."));
      return 1;
    }
    if (std::max({std::fabs(p[0]), std::fabs(p[1]), std::fabs(p[2])}) > maxCoordinate) {
      reportRefusal(
          "mesh.arrays.coordinate-too-large",
          messageText("vertex ", i,
                      " has a coordinate beyond 1e50 in magnitude, too large to compute with."));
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
        reportRefusal("mesh.arrays.vertex-out-of-range",
                      messageText("face ", i, " refers to vertex ", t[k], ", but there are ",
                                  nVertices, " vertices."));
        return 1;
      }
    }
    for (int k = 0; k < 3; ++k) {
      if (t[k] == t[(k + 1) % 3]) {
        reportRefusal("mesh.arrays.repeated-vertex",
                      messageText("face ", i, " uses vertex ", t[k], " more than once."));
        return 1;
      }
    }
    data.indices.push_back({Index(static_cast<int>(t[0]), -1, -1),
                            Index(static_cast<int>(t[1]), -1, -1),
                            Index(static_cast<int>(t[2]), -1, -1)});
  }
  return replaceMesh(data, mesh);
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
      reportRefusal("mesh.read.not-obj", "does not appear to be a valid Wavefront OBJ file!");
      // The line's own record, a warning that Python shows beside the refusal as it always
      // has: the refusal's text stays one line.
      Diagnostic offending;
      offending.kind = DiagnosticKind::Warning;
      offending.code = "mesh.read.offending-line";
      offending.text = "(Offending line: " + quoted(line) + ")";
      report(offending);
      return 1;
    }

    if (!data.error.empty()) {
      reportRefusal("mesh.read.line", messageText("line ", lineNumber, ": ", data.error));
      return 1;
    }
    data.faceLines.resize(data.indices.size(), lineNumber);
  }
  data.warnSplitPolygons();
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

void MeshData::warnSplitPolygons() const {
  if (splitPolygons <= 0) return;
  reportWarning("mesh.read.split-polygons",
                messageText(splitPolygons, " polygon",
                            splitPolygons == 1 ? " with more than three corners was"
                                               : "s with more than three corners were",
                            " split into triangles."));
}

} // namespace Korvo
