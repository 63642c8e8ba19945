// PLY files: the header's elements and properties, then their records in ASCII or in
// binary of either byte order. Only the vertex positions (x, y, z) and the face
// element's vertex index lists are kept; other properties and elements are read past.
// Asked for one scalar property of the vertex element instead (readPlyVertexProperty),
// the reader keeps that property's values and nothing else, and stops after the vertex
// element.
#include "MeshImportParts.h"
#include "TextNumbers.h"
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace Korvo::MeshImportParts {

namespace {

enum class Type { Int8, UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64 };

std::optional<Type> typeNamed(std::string_view name) {
  struct Named {
    const char* name;
    Type type;
  };
  static const Named names[] = {
      {"char", Type::Int8},      {"int8", Type::Int8},       {"uchar", Type::UInt8},
      {"uint8", Type::UInt8},    {"short", Type::Int16},     {"int16", Type::Int16},
      {"ushort", Type::UInt16},  {"uint16", Type::UInt16},   {"int", Type::Int32},
      {"int32", Type::Int32},    {"uint", Type::UInt32},     {"uint32", Type::UInt32},
      {"float", Type::Float32},  {"float32", Type::Float32}, {"double", Type::Float64},
      {"float64", Type::Float64}};
  for (const Named& n : names)
    if (name == n.name) return n.type;
  return std::nullopt;
}

std::size_t sizeOf(Type t) {
  switch (t) {
  case Type::Int8:
  case Type::UInt8:
    return 1;
  case Type::Int16:
  case Type::UInt16:
    return 2;
  case Type::Int32:
  case Type::UInt32:
  case Type::Float32:
    return 4;
  default:
    return 8;
  }
}

bool isInteger(Type t) { return t != Type::Float32 && t != Type::Float64; }

// The range of an integer type.
void rangeOf(Type t, long long& low, long long& high) {
  switch (t) {
  case Type::Int8:
    low = -128, high = 127;
    return;
  case Type::UInt8:
    low = 0, high = 255;
    return;
  case Type::Int16:
    low = -32768, high = 32767;
    return;
  case Type::UInt16:
    low = 0, high = 65535;
    return;
  case Type::Int32:
    low = std::numeric_limits<std::int32_t>::min(), high = std::numeric_limits<std::int32_t>::max();
    return;
  default:
    low = 0, high = std::numeric_limits<std::uint32_t>::max();
    return;
  }
}

struct Property {
  std::string name;
  bool list = false;
  Type countType = Type::UInt8;
  Type type = Type::Float32;
};

struct Element {
  std::string name;
  std::uint64_t count = 0;
  std::string countText; // as the file gives it
  std::vector<Property> properties;
  std::size_t line = 0;
  // The smallest size a record can have: bytes in binary, tokens in ASCII.
  std::uint64_t minimalRecord(bool binary) const {
    std::uint64_t size = 0;
    for (const Property& p : properties) size += binary ? sizeOf(p.list ? p.countType : p.type) : 1;
    return size;
  }
};

enum class Encoding { Ascii, LittleEndian, BigEndian };

// A whole token as an integer of type t: optional sign, decimal digits, inside the
// type's range.
bool parseInteger(std::string_view t, Type type, long long& value) {
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty() || t[0] == '+') return false;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (ec != std::errc() || end != t.data() + t.size()) return false;
  long long low, high;
  rangeOf(type, low, high);
  return value >= low && value <= high;
}

const char* typeWord(Type t) {
  static const char* const words[] = {"char", "uchar", "short", "ushort",
                                      "int",  "uint",  "float", "double"};
  return words[static_cast<int>(t)];
}

class PlyReader {
public:
  PlyReader(std::string_view content, const std::string& path, MeshData& data)
      : content(content), path(path), cannot("cannot read PLY file " + path + ": "),
        soup(data, "element face", "element vertex"), data(data) {}
  // The property mode: the values of vertex property `name` into `values`, the reason of
  // a refusal into `message` rather than onto standard error.
  PlyReader(std::string_view content, const std::string& path, const std::string& name,
            std::vector<double>& values, std::string& message)
      : PlyReader(content, path, unusedSoup) {
    wanted = &name;
    wantedValues = &values;
    messageOut = &message;
  }

  int read() {
    if (readHeader()) return 1;
    if (checkCounts()) return 1;
    pos = dataStart;
    text = TextCursor(content, dataStart, dataLine);
    for (const Element& e : elements) {
      if (readElement(e)) return 1;
      if (wanted && e.name == "vertex") return 0;
    }
    if (wanted) return fail("the file has no element vertex.", false);
    soup.finish();
    return 0;
  }

private:
  MeshData unusedSoup; // the property mode's soup, never filled
  std::string_view content;
  const std::string path;
  const std::string cannot;
  const std::string* wanted = nullptr;
  std::vector<double>* wantedValues = nullptr;
  std::string* messageOut = nullptr;
  SoupBuilder soup;
  MeshData& data;
  Encoding encoding = Encoding::Ascii;
  std::vector<Element> elements;
  std::size_t dataStart = 0; // first byte after the header
  std::size_t dataLine = 1;  // its line
  long long vertexCount = 0;
  bool haveVertices = false;
  // Binary position, and where the value being read starts.
  std::size_t pos = 0;
  std::size_t valueStart = 0;
  // ASCII position.
  TextCursor text{std::string_view()};

  // `form`: a fault of the file's form ("cannot read PLY file PATH: ..."); otherwise the
  // file is sound but lacks what was asked for ("PATH: ...").
  int fail(const std::string& what, bool form = true) {
    const std::string message = (form ? cannot : path + ": ") + what;
    if (!messageOut) return refuse(message);
    *messageOut = message;
    return 1;
  }
  int failAtLine(std::size_t line, const std::string& what) {
    return fail("line " + std::to_string(line) + ": " + what);
  }
  bool binary() const { return encoding != Encoding::Ascii; }

  int readHeader() {
    TextCursor header(content);
    if (header.next() != "ply" || !header.lineDone())
      return fail("it does not start with a \"ply\" line.");
    bool haveFormat = false;
    while (header.nextLine()) {
      const std::size_t line = header.line();
      const std::string_view keyword = header.next();
      if (keyword == "end_header") {
        if (!header.lineDone()) return failAtLine(line, "\"end_header\" is followed by more text.");
        if (!haveFormat) return failAtLine(line, "the header has no \"format\" line.");
        const std::size_t end = content.find('\n', header.offset());
        dataStart = end == std::string_view::npos ? content.size() : end + 1;
        dataLine = line + 1;
        return 0;
      }
      if (keyword == "comment" || keyword == "obj_info") continue;
      if (keyword == "format") {
        const std::string_view name = header.next();
        const std::string_view version = header.next();
        if (name == "ascii")
          encoding = Encoding::Ascii;
        else if (name == "binary_little_endian")
          encoding = Encoding::LittleEndian;
        else if (name == "binary_big_endian")
          encoding = Encoding::BigEndian;
        else
          return failAtLine(line, "unknown format " + quote(name) +
                                      " (ascii, binary_little_endian or binary_big_endian).");
        if (version.empty() || !header.lineDone())
          return failAtLine(line, "a format line is \"format NAME VERSION\".");
        haveFormat = true;
      } else if (keyword == "element") {
        Element e;
        e.name = std::string(header.next());
        e.line = line;
        e.countText = std::string(header.next());
        if (e.name.empty() || !parseCount(e.countText, e.count) || !header.lineDone())
          return failAtLine(line, "an element line is \"element NAME COUNT\", the count in "
                                  "decimal digits.");
        elements.push_back(std::move(e));
      } else if (keyword == "property") {
        if (elements.empty()) return failAtLine(line, "a property before any element.");
        Property p;
        std::string_view type = header.next();
        if (type == "list") {
          p.list = true;
          const std::string_view countType = header.next();
          auto c = typeNamed(countType);
          if (!c || !isInteger(*c))
            return failAtLine(line, "the count type " + quote(countType) +
                                        " of a list property is not an integer type.");
          p.countType = *c;
          type = header.next();
        }
        auto t = typeNamed(type);
        if (!t) return failAtLine(line, "unknown property type " + quote(type) + ".");
        p.type = *t;
        p.name = std::string(header.next());
        if (p.name.empty() || !header.lineDone())
          return failAtLine(line, "a property line is \"property TYPE NAME\" or \"property "
                                  "list COUNTTYPE TYPE NAME\".");
        elements.back().properties.push_back(std::move(p));
      } else {
        return failAtLine(line, "unknown header line " + quote(keyword) + ".");
      }
    }
    return fail("the header has no \"end_header\" line.");
  }

  // Every count is checked against what the rest of the file can hold before
  // anything is reserved: a record takes at least one byte per property in binary,
  // and at least two (a digit and a separator) per property in ASCII.
  int checkCounts() {
    const std::uint64_t remaining = content.size() - dataStart;
    std::uint64_t budget = binary() ? remaining : (remaining + 1) / 2;
    for (const Element& e : elements) {
      const std::uint64_t record = e.minimalRecord(binary());
      if (record == 0) continue; // holds nothing, however many there are
      if (e.count > budget / record)
        return failAtLine(e.line, "element " + e.name + " claims " + e.countText +
                                      " records, more than the remaining " +
                                      std::to_string(remaining) + " bytes of the file can hold.");
      budget -= e.count * record;
    }
    return 0;
  }

  // Where the current record stands, for messages.
  std::string where(const Element& e, std::uint64_t record) const {
    std::string s = binary() ? "byte offset " + std::to_string(valueStart)
                             : "line " + std::to_string(text.line());
    return s + ": element " + e.name + " " + std::to_string(record);
  }

  // --- binary values ---

  bool readBinary(Type t, double& value, long long& integer) {
    const std::size_t n = sizeOf(t);
    if (content.size() - pos < n) return false;
    unsigned char b[8];
    std::memcpy(b, content.data() + pos, n);
    pos += n;
    const bool swap = encoding == Encoding::BigEndian;
    if (swap)
      for (std::size_t i = 0; i < n / 2; ++i) std::swap(b[i], b[n - 1 - i]);
    switch (t) {
    case Type::Int8:
      // Two's complement, as the file stores it.
      integer = b[0] < 0x80 ? b[0] : static_cast<long long>(b[0]) - 0x100;
      break;
    case Type::UInt8:
      integer = b[0];
      break;
    case Type::Int16: {
      std::int16_t v;
      std::memcpy(&v, b, 2);
      integer = v;
    } break;
    case Type::UInt16: {
      std::uint16_t v;
      std::memcpy(&v, b, 2);
      integer = v;
    } break;
    case Type::Int32: {
      std::int32_t v;
      std::memcpy(&v, b, 4);
      integer = v;
    } break;
    case Type::UInt32: {
      std::uint32_t v;
      std::memcpy(&v, b, 4);
      integer = v;
    } break;
    case Type::Float32: {
      float v;
      std::memcpy(&v, b, 4);
      value = v;
      return true;
    }
    case Type::Float64:
      std::memcpy(&value, b, 8);
      return true;
    }
    value = static_cast<double>(integer);
    return true;
  }

  // --- ASCII values ---

  // The next token, on this line or a later one; empty at the end of the file.
  std::string_view nextToken() {
    for (;;) {
      std::string_view t = text.next();
      if (!t.empty()) return t;
      if (!text.nextLine()) return {};
    }
  }

  // One scalar of type t. For a coordinate (coordinate true) the float it has
  // always been read as; integers of the type's range otherwise. With exactValue, also
  // the value as a double before any rounding to float (infinity for a text number
  // that is not finite). Returns 0, or 1 after a message.
  int readScalar(const Element& e, std::uint64_t record, const Property& p, Type t, bool coordinate,
                 float& coordinateValue, long long& integer, double* exactValue = nullptr) {
    if (binary()) {
      double value = 0.;
      valueStart = pos;
      if (!readBinary(t, value, integer)) {
        return fail(where(e, record) + ": the file ends inside property " + p.name + ".");
      }
      coordinateValue = static_cast<float>(value);
      if (exactValue) *exactValue = value;
      return 0;
    }
    const std::string_view token = nextToken();
    if (token.empty())
      return fail(where(e, record) + ": the file ends before property " + p.name + ".");
    if (!coordinate || isInteger(t)) {
      if (!parseInteger(token, t, integer)) {
        return fail(where(e, record) + " property " + p.name + ": " + quote(token) +
                    " is not an integer of type " + typeWord(t) + ".");
      }
      coordinateValue = static_cast<float>(integer);
      if (exactValue) *exactValue = static_cast<double>(integer);
      return 0;
    }
    double exact = 0.;
    switch (readNumber(token, exact)) {
    case NumberRead::Malformed:
      return fail(where(e, record) + " property " + p.name + ": " + quote(token) +
                  " is not a number.");
    case NumberRead::NotFinite:
      coordinateValue = std::numeric_limits<float>::infinity();
      if (exactValue) *exactValue = std::numeric_limits<double>::infinity();
      return 0;
    case NumberRead::Ok:
      break;
    }
    coordinateValue = legacyFloat(token, exact, t == Type::Float64);
    if (exactValue) *exactValue = exact;
    return 0;
  }

  // The properties of one record; corners collects the face list when wanted, and the
  // property numbered valueOf goes to wantedValues as a double as the file gives it (the
  // property mode).
  int readRecord(const Element& e, std::uint64_t record, int xyz[3], int faceList,
                 float position[3], std::vector<long long>& corners, int valueOf = -1) {
    for (std::size_t k = 0; k < e.properties.size(); ++k) {
      const Property& p = e.properties[k];
      if (int(k) == valueOf) {
        float rounded = 0.f;
        long long integer = 0;
        double value = 0.;
        if (readScalar(e, record, p, p.type, true, rounded, integer, &value)) return 1;
        wantedValues->push_back(value);
        continue;
      }
      const int axis = xyz[0] == int(k) ? 0 : xyz[1] == int(k) ? 1 : xyz[2] == int(k) ? 2 : -1;
      float value = 0.f;
      long long integer = 0;
      if (!p.list) {
        // Values of unused properties (colours, normals, ...) are only read past, as
        // the unused OBJ values are: a colour of 256 or a normal of "nan" is no reason
        // to refuse a surface.
        if (binary() || axis >= 0) {
          if (readScalar(e, record, p, p.type, axis >= 0, value, integer)) return 1;
        } else if (nextToken().empty()) {
          return fail(where(e, record) + ": the file ends before property " + p.name + ".");
        }
        if (axis >= 0) position[axis] = value;
        continue;
      }
      if (readScalar(e, record, p, p.countType, false, value, integer)) return 1;
      if (integer < 0)
        return fail(where(e, record) + " property " + p.name + ": a list of " +
                    std::to_string(integer) + " entries.");
      const auto count = static_cast<std::uint64_t>(integer);
      const std::uint64_t left = binary() ? content.size() - pos : (text.remaining() + 1) / 2;
      if (count > left / (binary() ? sizeOf(p.type) : 1))
        return fail(where(e, record) + " property " + p.name + ": a list of " +
                    std::to_string(count) + " entries runs past the end of the file.");
      const bool wanted = int(k) == faceList;
      if (wanted) corners.clear();
      if (binary() && !wanted) {
        pos += count * sizeOf(p.type);
        continue;
      }
      for (std::uint64_t i = 0; i < count; ++i) {
        if (!wanted) {
          if (nextToken().empty())
            return fail(where(e, record) + ": the file ends inside property " + p.name + ".");
          continue;
        }
        if (readScalar(e, record, p, p.type, false, value, integer)) return 1;
        if (wanted) corners.push_back(integer);
      }
    }
    return 0;
  }

  // The property mode: the wanted property's values of the vertex element; every other
  // element is read past.
  int readWantedElement(const Element& e) {
    int xyz[3] = {-1, -1, -1};
    float position[3] = {0.f, 0.f, 0.f};
    std::vector<long long> corners;
    int valueOf = -1;
    if (e.name == "vertex") {
      std::string names;
      for (std::size_t k = 0; k < e.properties.size(); ++k) {
        const Property& p = e.properties[k];
        names += (names.empty() ? "" : ", ") + p.name;
        if (p.name != *wanted) continue;
        if (p.list)
          return fail("property " + quote(p.name) + " of element vertex is a list, not one number.",
                      false);
        valueOf = static_cast<int>(k);
      }
      if (valueOf < 0)
        return fail("element vertex has no property " + quote(*wanted) + " (it has " +
                        (names.empty() ? "none" : names) + ").",
                    false);
      wantedValues->clear();
      wantedValues->reserve(e.count);
    }
    for (std::uint64_t r = 0; r < e.count && !e.properties.empty(); ++r)
      if (readRecord(e, r, xyz, -1, position, corners, valueOf)) return 1;
    return 0;
  }

  int readElement(const Element& e) {
    if (wanted) return readWantedElement(e);
    const bool isVertex = e.name == "vertex";
    const bool isFace = e.name == "face";
    int xyz[3] = {-1, -1, -1};
    int faceList = -1;
    for (std::size_t k = 0; k < e.properties.size(); ++k) {
      const Property& p = e.properties[k];
      if (isVertex && p.name.size() == 1 && p.name[0] >= 'x' && p.name[0] <= 'z') {
        if (p.list)
          return failAtLine(e.line, "property " + p.name + " of element vertex is a list.");
        xyz[p.name[0] - 'x'] = static_cast<int>(k);
      }
      if (isFace && (p.name == "vertex_indices" || p.name == "vertex_index")) {
        if (!p.list || !isInteger(p.type))
          return failAtLine(e.line,
                            "property " + p.name + " of element face is not a list of integers.");
        faceList = static_cast<int>(k);
      }
    }
    if (isVertex) {
      if (haveVertices) return failAtLine(e.line, "a second element vertex.");
      for (int a = 0; a < 3; ++a)
        if (xyz[a] < 0)
          return failAtLine(e.line,
                            std::string("element vertex has no property ") + char('x' + a) + ".");
      // Records are numbered with int.
      if (e.count > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
        return failAtLine(e.line, "element vertex has more records than this program can hold.");
      haveVertices = true;
      vertexCount = static_cast<long long>(e.count);
      data.positions.reserve(e.count);
    }
    if (isFace && faceList < 0)
      return failAtLine(e.line, "element face has no list property vertex_indices.");
    if (isFace && !haveVertices) {
      // Faces before the vertices: their numbers are checked against the count
      // that the header gives.
      for (const Element& other : elements)
        if (other.name == "vertex") vertexCount = static_cast<long long>(other.count);
    }
    if (e.properties.empty()) return 0;

    std::vector<long long> corners;
    float position[3] = {0.f, 0.f, 0.f};
    for (std::uint64_t r = 0; r < e.count; ++r) {
      if (readRecord(e, r, xyz, faceList, position, corners)) return 1;
      if (isVertex && soup.addPosition(position[0], position[1], position[2])) return 1;
      if (isFace && soup.addFace(corners, vertexCount)) return 1;
    }
    return 0;
  }
};

} // namespace

int readPly(std::string_view content, const std::string& path, MeshData& data) {
  return PlyReader(content, path, data).read();
}

std::string readPlyVertexProperty(std::string_view content, const std::string& path,
                                  const std::string& name, std::vector<double>& values) {
  values.clear();
  std::string message;
  if (PlyReader(content, path, name, values, message).read() != 0) {
    values.clear();
    return message;
  }
  return "";
}

} // namespace Korvo::MeshImportParts
