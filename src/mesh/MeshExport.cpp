// PLY, OFF and STL writing; OBJ is MeshIO's (MeshIOWrite.cpp).
#include "MeshExport.h"
#include "Mesh.h"
#include "MeshIO.h"
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Korvo {

namespace {

// Stripe coordinates are held in radians; dividing by this turns them into whole turns, the unit
// of texture coordinates.
const double twoPi = 6.283185307179586;

// Bytes or text collected in a buffer and handed to the stream in large pieces.
class Buffered {
public:
  // The buffer is tested only between records, so it can pass `chunk` by one record. The extra 256
  // bytes hold that overshoot without a reallocation: a PLY triangle takes 38 bytes, an STL facet
  // 50.
  explicit Buffered(std::ostream& out) : out(out) { bytes.reserve(chunk + 256); }
  // The writers below never flush at their end; this sends the last partial chunk, so the stream
  // must outlive the object. A copy would send the same pending bytes twice, hence the deleted
  // copy operations.
  ~Buffered() { flush(); }
  Buffered(const Buffered&) = delete;
  Buffered& operator=(const Buffered&) = delete;

  void text(const std::string& s) { bytes += s; }
  void text(const char* s) { bytes += s; }
  // The shortest decimal form that reads back as the same double.
  void number(double x) {
    // The longest shortest-form double has 24 characters, such as -2.2250738585072014e-308, so the
    // conversion cannot run out of room.
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, x);
    bytes.append(buffer, result.ptr);
  }
  void number(long long x) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, x);
    bytes.append(buffer, result.ptr);
  }
  // A value's bytes in little-endian order, whatever this machine's order is.
  template <class T>
  void little(T value) {
    unsigned char b[sizeof(T)];
    std::memcpy(b, &value, sizeof(T));
    if constexpr (std::endian::native == std::endian::big)
      for (size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(b[i], b[sizeof(T) - 1 - i]);
    bytes.append(reinterpret_cast<const char*>(b), sizeof(T));
  }
  // Call after each record: passes the buffer on once it is large.
  void next() {
    if (bytes.size() >= chunk) flush();
  }
  void flush() {
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.clear();
    out.flush();
  }

private:
  static constexpr size_t chunk = 1 << 16;
  std::ostream& out;
  std::string bytes;
};

// The count for file headers. `mesh.faces` also holds the boundary loops, so its size would
// promise too many records: a lone triangle has two entries there but one real face.
long long realFaceCount(const Mesh& mesh) {
  long long n = 0;
  for (const Face& f : mesh.faces) n += !f.isBoundary();
  return n;
}

// Calls f(h) for each corner of a real face, starting from the corner after its `he`.
template <class F>
int forEachCorner(const Face& face, F&& f) {
  int n = 0;
  HalfEdgeCIter h = face.he->next;
  do {
    f(h);
    ++n;
    h = h->next;
  } while (h != face.he->next);
  return n;
}

int cornerCount(const Face& face) {
  return forEachCorner(face, [](HalfEdgeCIter) {});
}

// The 0-based position in the vertex list, taken from the pointer, so it does not depend on
// indexElements() having been run.
long long vertexNumber(const Mesh& mesh, HalfEdgeCIter h) {
  return static_cast<long long>(h->vertex - mesh.vertices.data());
}

} // namespace

MeshWriteFormat meshWriteFormatOf(const std::string& path) {
  const std::string ext = lowerExtension(path);
  MeshWriteFormat result;
  if (ext.empty() || ext == "obj") return result;
  result.format = meshFormatOf(path);
  // A real "obj" extension has already returned above, so Obj here stands for an extension that
  // names no known format.
  if (result.format == MeshFormat::Obj)
    result.problem =
        "." + ext + " is not a mesh format this program writes (.obj, .ply, .off or .stl)";
  return result;
}

bool keepsStripeCoordinates(MeshFormat format) {
  return format == MeshFormat::Obj || format == MeshFormat::Ply;
}

void writePly(std::ostream& out, const Mesh& mesh, const std::vector<Complex>& texcoords) {
  Buffered w(out);
  w.text("ply\nformat binary_little_endian 1.0\n");
  w.text("comment written by Lineweave: texcoord u = stripe coordinate 0 / 2pi + 0.5, "
         "v = stripe coordinate 1 / 2pi + 0.5\n");
  w.text("element vertex ");
  w.number(static_cast<long long>(mesh.vertices.size()));
  w.text("\nproperty double x\nproperty double y\nproperty double z\nelement face ");
  w.number(realFaceCount(mesh));
  w.text("\nproperty list uchar int vertex_indices\nproperty list uchar float texcoord\n"
         "end_header\n");
  for (const Vertex& v : mesh.vertices) {
    w.little(v.position.x);
    w.little(v.position.y);
    w.little(v.position.z);
    w.next();
  }
  // Shifts the range -pi..pi to 0..1; a zero coordinate, as when `texcoords` is empty, is written
  // as 0.5.
  const Complex half(0.5, 0.5);
  for (const Face& f : mesh.faces) {
    if (f.isBoundary()) continue;
    // Every face the readers build is a triangle; a count beyond a byte cannot occur.
    const auto n = static_cast<std::uint8_t>(cornerCount(f));
    w.little(n);
    forEachCorner(
        f, [&](HalfEdgeCIter h) { w.little(static_cast<std::int32_t>(vertexNumber(mesh, h))); });
    // The list length counts floats, two per corner: 6 for a triangle.
    w.little(static_cast<std::uint8_t>(2 * n));
    forEachCorner(f, [&](HalfEdgeCIter h) {
      const Complex uv = cornerTexcoord(mesh, texcoords, h) / twoPi + half;
      w.little(static_cast<float>(uv.re));
      w.little(static_cast<float>(uv.im));
    });
    w.next();
  }
}

void writeOff(std::ostream& out, const Mesh& mesh) {
  Buffered w(out);
  w.text("OFF\n");
  w.number(static_cast<long long>(mesh.vertices.size()));
  w.text(" ");
  w.number(realFaceCount(mesh));
  // The third number is OFF's edge count, which readers ignore by convention.
  w.text(" 0\n");
  for (const Vertex& v : mesh.vertices) {
    w.number(v.position.x);
    w.text(" ");
    w.number(v.position.y);
    w.text(" ");
    w.number(v.position.z);
    w.text("\n");
    w.next();
  }
  for (const Face& f : mesh.faces) {
    if (f.isBoundary()) continue;
    w.number(static_cast<long long>(cornerCount(f)));
    forEachCorner(f, [&](HalfEdgeCIter h) {
      w.text(" ");
      w.number(vertexNumber(mesh, h));
    });
    w.text("\n");
    w.next();
  }
}

void writeStl(std::ostream& out, const Mesh& mesh) {
  Buffered w(out);
  std::string header = "binary STL written by Lineweave";
  // The facet count must start at byte 80, so the header is padded to exactly that length. It must
  // also not begin with "solid", by which many readers recognise text STL.
  header.resize(80, ' ');
  w.text(header);
  // Polygons (none come from the readers) are written as fans from their first corner.
  std::uint32_t facets = 0;
  // The count precedes the facets, so it is summed in a pass of its own. Its n - 2 per face must
  // match what the fan loop below writes.
  for (const Face& f : mesh.faces)
    if (!f.isBoundary()) facets += static_cast<std::uint32_t>(cornerCount(f) - 2);
  w.little(facets);
  auto corner = [&](const Vector& p) {
    w.little(static_cast<float>(p.x));
    w.little(static_cast<float>(p.y));
    w.little(static_cast<float>(p.z));
  };
  std::vector<Vector> points;
  for (const Face& f : mesh.faces) {
    if (f.isBoundary()) continue;
    points.clear();
    forEachCorner(f, [&](HalfEdgeCIter h) { points.push_back(h->vertex->position); });
    // Four corners give (0, 1, 2) and (0, 2, 3), each keeping the face's orientation.
    for (size_t k = 1; k + 1 < points.size(); ++k) {
      const Vector a = points[0], b = points[k], c = points[k + 1];
      Vector normal = cross(b - a, c - a);
      const double length = normal.norm();
      // A zero or NaN length fails the first test and an infinite one the second, so no division
      // yields a non-finite normal.
      normal = length > 0. && std::isfinite(length) ? normal / length : Vector(0., 0., 0.);
      corner(normal);
      corner(a);
      corner(b);
      corner(c);
      // The format's attribute byte count, which closes each 50-byte facet after twelve 4-byte
      // floats.
      w.little(static_cast<std::uint16_t>(0));
    }
    w.next();
  }
}

// `texcoords` reaches only the PLY and OBJ writers, in agreement with keepsStripeCoordinates(); a
// new format needs a decision in both places.
void writeMeshFormat(std::ostream& out, const Mesh& mesh, MeshFormat format,
                     const std::vector<Complex>& texcoords) {
  switch (format) {
  case MeshFormat::Ply:
    return writePly(out, mesh, texcoords);
  case MeshFormat::Off:
    return writeOff(out, mesh);
  case MeshFormat::Stl:
    return writeStl(out, mesh);
  default:
    return MeshIO::write(out, mesh, texcoords);
  }
}

} // namespace Korvo
