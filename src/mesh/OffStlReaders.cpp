// OFF files (a header with counts, one vertex per line, one polygon per line) and STL
// files (ASCII with "solid", "facet", "vertex" lines, or binary with 50 bytes per
// facet). STL stores each facet with its own corners, which are welded here.
#include "MeshImportParts.h"
#include "TextNumbers.h"
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace Korvo::MeshImportParts {

namespace {

// A whole token as an integer without bounds beyond those of long long.
bool parseWhole(std::string_view t, long long& value) {
  // from_chars takes a minus sign but no plus, so one plus is removed by hand: "+7" gives 7 and
  // "++7" is refused.
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty() || t[0] == '+') return false;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  // Both tests are needed: ec catches text without digits and values beyond long long, while the
  // end test catches leftovers such as the "x" in "3x".
  return ec == std::errc() && end == t.data() + t.size();
}

// Moves to the next line holding a token that is not a comment; false at the end.
bool skipToContent(TextCursor& c) {
  for (;;) {
    // The search works on a copy, so on success c still stands before the token found and the
    // caller reads it with its own next().
    TextCursor probe = c;
    const std::string_view t = probe.next();
    if (!t.empty() && t[0] != '#') return true;
    if (!c.nextLine()) return false;
  }
}

// --- OFF ---

class OffReader {
public:
  OffReader(std::string_view content, const std::string& path, MeshData& data)
      : cursor(content), cannot("cannot read OFF file " + path + ": "),
        soup(data, "face", "vertex"), data(data) {}

  // Reads strictly forward: keyword, counts, vertices, faces. Each step leaves the cursor on the
  // line it used, and the next record begins by leaving that line. Helpers report their own
  // message, so a nonzero result is simply passed up.
  int read() {
    if (!skipToContent(cursor)) return fail("it holds no \"OFF\" line.");
    const std::string_view keyword = cursor.next();
    if (int result = checkKeyword(keyword)) return result;
    std::string_view counts[3];
    // The counts may follow the keyword on its own line ("OFF 8 6 12") or stand on the next
    // content line. The cursor moves on only when nothing is left on the keyword's line.
    if (cursor.lineDone() && (!cursor.nextLine() || !skipToContent(cursor)))
      return fail("the file ends before the line with the vertex and face counts.");
    const std::size_t countLine = cursor.line();
    for (std::string_view& c : counts) c = cursor.next();
    std::uint64_t vertices = 0, faces = 0;
    if (!parseCount(counts[0], vertices) || !parseCount(counts[1], faces) ||
        (!counts[2].empty() && !parseWhole(counts[2], edgeCount)) || !cursor.lineDone())
      return failAt(countLine, "the counts line is \"VERTICES FACES EDGES\": three "
                               "non-negative integers, the third one optional.");
    // Every vertex and every face takes a line of its own.
    const std::uint64_t lines = cursor.linesAfter();
    // Written as a subtraction because vertices + faces could wrap around in 64 bits; the first
    // test ensures that lines - vertices does not. With 10 lines left, 8 vertices and 3 faces are
    // refused since 3 > 2. This also bounds the reserve below by the size of the file.
    if (vertices > lines || faces > lines - vertices)
      return failAt(countLine, "the header claims " + std::string(counts[0]) + " vertices and " +
                                   std::string(counts[1]) + " faces, more than the " +
                                   std::to_string(lines) + " lines that follow can hold.");
    // Vertex numbers become int when addFace builds its indices, so a larger count could not be
    // represented there.
    if (vertices > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
      return failAt(countLine, "more vertices than this program can hold.");
    data.positions.reserve(vertices);
    for (std::uint64_t v = 0; v < vertices; ++v)
      if (readVertex(v, vertices)) return 1;
    // One vector serves all faces, so its storage is reused; readFace clears it before filling it.
    std::vector<long long> corners;
    for (std::uint64_t f = 0; f < faces; ++f)
      if (readFace(f, faces, static_cast<long long>(vertices), corners)) return 1;
    soup.finish();
    return 0;
  }

private:
  TextCursor cursor;
  const std::string cannot;
  SoupBuilder soup;
  MeshData& data;
  long long edgeCount = 0;

  int fail(const std::string& what) { return refuse(cannot + what); }
  int failAt(std::size_t line, const std::string& what) {
    return fail("line " + std::to_string(line) + ": " + what);
  }

  // "OFF" with the optional prefixes of texture coordinates, colours and normals
  // per vertex, whose values are read past.
  int checkKeyword(std::string_view keyword) {
    // The prefixes are taken off in one fixed order, so "STCNOFF" shrinks to "CNOFF", "NOFF" and
    // then "OFF", while "NCOFF" ends as "COFF" and is refused. The untouched keyword is kept for
    // the messages.
    std::string_view k = keyword;
    if (k.size() >= 2 && k.substr(0, 2) == "ST") k.remove_prefix(2);
    if (!k.empty() && k[0] == 'C') k.remove_prefix(1);
    if (!k.empty() && k[0] == 'N') k.remove_prefix(1);
    if (!k.empty() && (k[0] == '4' || k[0] == 'n'))
      return failAt(cursor.line(),
                    "only three-dimensional OFF files are supported, not " + quote(keyword) + ".");
    if (k != "OFF")
      return failAt(cursor.line(),
                    "it does not start with \"OFF\" but with " + quote(keyword) + ".");
    if (!cursor.lineDone()) {
      // Looks ahead on a copy: if the token is not "BINARY", it may be the first count, which
      // read() still has to take from the cursor.
      TextCursor probe = cursor;
      if (probe.next() == "BINARY")
        return failAt(cursor.line(), "binary OFF files are not supported.");
    }
    return 0;
  }

  // Callers pass the 0-based number of the record they could not find, which equals the number of
  // records already read.
  int endsEarly(const char* what, std::uint64_t done, std::uint64_t claimed) {
    return failAt(cursor.line(), "the file ends after " + std::to_string(done) + " of the " +
                                     std::to_string(claimed) + " " + what +
                                     " that its header claims.");
  }

  int readVertex(std::uint64_t v, std::uint64_t vertices) {
    // Leaving the previous line first drops whatever followed its last used value, such as the
    // normal or colour after a vertex's three coordinates.
    if (!cursor.nextLine() || !skipToContent(cursor)) return endsEarly("vertices", v, vertices);
    float xyz[3];
    for (float& x : xyz) {
      const std::string_view t = cursor.next();
      double exact = 0.;
      const NumberRead r = readNumber(t, exact);
      if (r == NumberRead::Malformed)
        return failAt(cursor.line(), "vertex " + std::to_string(v) + ": " +
                                         (t.empty() ? std::string("fewer than three numbers")
                                                    : quote(t) + " is not a number") +
                                         ".");
      // A number that is not finite is passed on as infinity, so that addPosition refuses it with
      // the message shared by the formats. legacyFloat may be called only for tokens that
      // readNumber accepted, hence the test.
      x = r == NumberRead::Ok ? legacyFloat(t, exact, false)
                              : std::numeric_limits<float>::infinity();
    }
    return soup.addPosition(xyz[0], xyz[1], xyz[2]);
  }

  int readFace(std::uint64_t f, std::uint64_t faces, long long vertices,
               std::vector<long long>& corners) {
    if (!cursor.nextLine() || !skipToContent(cursor)) return endsEarly("faces", f, faces);
    auto name = [f] { return "face " + std::to_string(f); };
    long long n = 0;
    const std::string_view first = cursor.next();
    if (!parseWhole(first, n) || n < 0)
      return failAt(cursor.line(),
                    name() + ": the corner count " + quote(first) + " is not a number of corners.");
    corners.clear();
    // Nothing is reserved from n, because it is the file's unchecked claim: a face claiming a
    // billion corners stops at the first missing token. Values after the n-th corner, such as a
    // face colour, are left unread.
    for (long long k = 0; k < n; ++k) {
      const std::string_view t = cursor.next();
      long long v = 0;
      if (t.empty())
        return failAt(cursor.line(), name() + " has " + std::to_string(k) + " of the " +
                                         std::to_string(n) + " vertex numbers it claims.");
      if (!parseWhole(t, v))
        return failAt(cursor.line(), name() + ": " + quote(t) + " is not a vertex number.");
      corners.push_back(v);
    }
    // Counts below three, numbers out of range (negative ones pass parseWhole) and repeated
    // vertices are refused in addFace.
    return soup.addFace(corners, vertices);
  }
};

// --- STL ---

// A position with -0 and +0 made equal, as a welding key.
struct PositionKey {
  float x, y, z;
  // Welding is by exact equality without a tolerance. A NaN would not even equal itself, which is
  // why FacetWelder::add checks for finite values before it builds a key.
  bool operator==(const PositionKey& o) const { return x == o.x && y == o.y && z == o.z; }
};

struct PositionHash {
  size_t operator()(const PositionKey& k) const {
    std::uint32_t bits[3];
    // Adding +0 turns -0 into +0 and leaves other finite values as they are. Keys that compare
    // equal must hash equally, and the two zeros differ in their bits.
    const float values[3] = {k.x + 0.f, k.y + 0.f, k.z + 0.f};
    std::memcpy(bits, values, sizeof bits);
    return (static_cast<size_t>(bits[0]) * 73856093u) ^ (static_cast<size_t>(bits[1]) * 19349663u) ^
           (static_cast<size_t>(bits[2]) * 83492791u);
  }
};

// Facets into welded vertices and triangles.
class FacetWelder {
public:
  explicit FacetWelder(MeshData& data) : data(data) {}
  // All three corners are checked before the first is welded, so a facet with a coordinate that is
  // not finite adds no positions.
  int add(const float corners[3][3]) {
    auto name = [&] { return "facet " + std::to_string(facet); };
    int vertex[3];
    for (int k = 0; k < 3; ++k) {
      const float* p = corners[k];
      if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
        return refuse(name() + " has a corner whose coordinate is not finite.");
    }
    for (int k = 0; k < 3; ++k) {
      const float* p = corners[k];
      // The size is taken before the push, so it is the index the new position will get; for a
      // known key the stored number stays. Two facets sharing an edge bring six corners but leave
      // four positions.
      auto [it, added] = welded.try_emplace(PositionKey{p[0], p[1], p[2]},
                                            static_cast<int>(data.positions.size()));
      if (added) data.positions.push_back(Vector(p[0], p[1], p[2]));
      vertex[k] = it->second;
    }
    // After welding, equal positions have equal numbers, so comparing the numbers is enough;
    // corners differing only in the sign of a zero count as the same.
    if (vertex[0] == vertex[1] || vertex[1] == vertex[2] || vertex[0] == vertex[2])
      return refuse(name() + " has two corners at the same position.");
    ++facet;
    data.indices.push_back(
        {Index(vertex[0], -2, -2), Index(vertex[1], -2, -2), Index(vertex[2], -2, -2)});
    return 0;
  }
  // Counts accepted facets, which is also the 0-based number of the facet now being read;
  // AsciiStlReader names it that way in messages.
  std::uint64_t facets() const { return facet; }

private:
  MeshData& data;
  std::unordered_map<PositionKey, int, PositionHash> welded;
  std::uint64_t facet = 0;
};

// 80 header bytes and the 4-byte facet count.
const std::size_t binaryHeader = 84;
// 12 bytes of normal, 36 of corners and 2 trailing bytes that are not read.
const std::size_t binaryFacet = 50;

// Requires content to be exactly 84 + 50 x facets bytes long, as readStl has checked; the loop
// does no bounds checks of its own. Record 2, for example, starts at byte 184.
int readBinaryStl(std::string_view content, MeshData& data, std::uint64_t facets) {
  FacetWelder welder(data);
  data.indices.reserve(facets);
  for (std::uint64_t f = 0; f < facets; ++f) {
    const char* record = content.data() + binaryHeader + f * binaryFacet;
    float corners[3][3];
    // After the normal (12 bytes), three corners of three little-endian floats.
    for (int k = 0; k < 3; ++k)
      for (int a = 0; a < 3; ++a) {
        unsigned char b[4];
        std::memcpy(b, record + 12 + 12 * k + 4 * a, 4);
        // Assembling the value by shifts makes it independent of the host's byte order: the bytes
        // 00 00 80 3F give 0x3F800000, which is 1.0f. The copies through memcpy avoid misaligned
        // reads, since records are 50 bytes apart.
        const std::uint32_t bits = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 |
                                   std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
        std::memcpy(&corners[k][a], &bits, 4);
      }
    if (welder.add(corners)) return 1;
  }
  return 0;
}

class AsciiStlReader {
public:
  AsciiStlReader(std::string_view content, const std::string& cannot, MeshData& data)
      : cursor(content), cannot(cannot), welder(data) {}

  // Alternates between outside and inside a solid, judging each line by its first word; a solid's
  // name is passed over with the rest of its line. Several solids in one file share the welder and
  // so become one mesh. The end of the text ends the read even without "endsolid".
  int read() {
    bool inSolid = false;
    while (skipToContent(cursor)) {
      const std::string_view keyword = cursor.next();
      if (!inSolid) {
        if (keyword != "solid") return expected("\"solid\"", keyword);
        inSolid = true;
      } else if (keyword == "endsolid") {
        inSolid = false;
      } else if (keyword == "facet") {
        if (readFacet()) return 1;
      } else {
        return expected("\"facet\" or \"endsolid\"", keyword);
      }
      if (!cursor.nextLine()) break;
    }
    return 0;
  }

private:
  TextCursor cursor;
  // Refers to the string in readStl, which must outlive this reader.
  const std::string& cannot;
  FacetWelder welder;

  int fail(const std::string& what) {
    return refuse(cannot + "line " + std::to_string(cursor.line()) + ": " + what);
  }
  int expected(const char* what, std::string_view got) {
    return fail("expected " + std::string(what) + ", found " + quote(got) + ".");
  }
  std::string facetName() const { return "facet " + std::to_string(welder.facets()); }

  // The next content line's keyword; empty at the end of the file.
  std::string_view nextKeyword() {
    // An empty result can only mean the end of the file, because skipToContent succeeds only where
    // a token follows.
    if (!cursor.nextLine() || !skipToContent(cursor)) return {};
    return cursor.next();
  }

  int needLine(const char* keyword, const char* second) {
    const std::string_view k = nextKeyword();
    if (k.empty()) return fail(facetName() + ": the file ends inside the facet.");
    if (k != keyword || (second && cursor.next() != second))
      return expected(second ? "\"outer loop\"" : keyword, k);
    return 0;
  }

  // Entered with the cursor on the "facet" line and left on the "endfacet" line, from which read()
  // moves on.
  int readFacet() {
    // The normal is recomputed from the corners; its values are not used.
    if (needLine("outer", "loop")) return 1;
    float corners[3][3];
    int count = 0;
    for (;;) {
      const std::string_view k = nextKeyword();
      if (k.empty()) return fail(facetName() + ": the file ends inside the facet.");
      if (k == "endloop") break;
      if (k != "vertex") return expected("\"vertex\" or \"endloop\"", k);
      // Must come before corners[count] is used, since a fourth vertex would be written past the
      // array. With the check after the loop, it ensures that welder.add gets three filled
      // corners.
      if (count == 3) return fail(facetName() + " has more than three corners.");
      for (float& x : corners[count]) {
        const std::string_view t = cursor.next();
        double exact = 0.;
        const NumberRead r = readNumber(t, exact);
        if (r == NumberRead::Malformed)
          return fail(facetName() + ": " +
                      (t.empty() ? std::string("a vertex line with fewer than three numbers")
                                 : quote(t) + " is not a number") +
                      ".");
        x = r == NumberRead::Ok ? legacyFloat(t, exact, false)
                                : std::numeric_limits<float>::infinity();
      }
      ++count;
    }
    if (count < 3) return fail(facetName() + " has fewer than three corners.");
    if (needLine("endfacet", nullptr)) return 1;
    return welder.add(corners);
  }
};

} // namespace

int readOff(std::string_view content, const std::string& path, MeshData& data) {
  return OffReader(content, path, data).read();
}

int readStl(std::string_view content, const std::string& path, MeshData& data) {
  const std::string cannot = "cannot read STL file " + path + ": ";
  // A binary file is recognised by its size alone: exporters write "solid" at the
  // start of binary headers too.
  std::uint64_t claimed = 0;
  if (content.size() >= binaryHeader) {
    const auto* b = reinterpret_cast<const unsigned char*>(content.data() + 80);
    claimed = std::uint64_t(b[0]) | std::uint64_t(b[1]) << 8 | std::uint64_t(b[2]) << 16 |
              std::uint64_t(b[3]) << 24;
    // claimed has at most 32 bits, so this 64-bit sum cannot overflow. A header claiming 12 facets
    // needs 84 + 600 = 684 bytes; a file of 84 bytes claiming none is a valid empty mesh.
    if (binaryHeader + binaryFacet * claimed == content.size())
      return readBinaryStl(content, data, claimed);
  }
  TextCursor probe(content);
  // The result can be ignored: without any content the probe is at the end, next() gives an empty
  // token and solid becomes false.
  skipToContent(probe);
  const bool solid = probe.next() == "solid";
  // Control bytes other than white space: a binary file with "solid" in its header.
  const bool text = std::none_of(content.begin(), content.end(), [](char c) {
    // As a signed char, a byte from 0x80 up would be negative and count as a control byte;
    // unsigned, an accented letter in a solid's name passes as text.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x09 || (u > 0x0d && u < 0x20) || u == 0x7f;
  });
  if (solid && text) return AsciiStlReader(content, cannot, data).read();
  const std::string binaryPart = content.size() < binaryHeader
                                     ? "it is shorter than the 84 bytes of a binary header"
                                     : "its size, " + std::to_string(content.size()) +
                                           " bytes, is not 84 + 50 x the " +
                                           std::to_string(claimed) + " facets its header claims";
  // When solid is true here, text must have been false, or the ASCII reader would have been chosen
  // above.
  const std::string asciiPart = solid ? "it starts with \"solid\" but holds binary bytes"
                                      : "it does not start with \"solid\"";
  return refuse(cannot + "it is neither ASCII STL (" + asciiPart + ") nor binary STL (" +
                binaryPart + ").");
}

} // namespace Korvo::MeshImportParts
