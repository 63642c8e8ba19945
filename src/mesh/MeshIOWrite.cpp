// OBJ writing: "v" lines, "vt" lines per face record, "f" lines.
#include "Mesh.h"
#include "MeshExport.h"
#include "MeshIO.h"
#include <charconv>
#include <string>

namespace Korvo {

namespace {

const double twoPi = 6.283185307179586;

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

void MeshIO::write(std::ostream& out, const Mesh& mesh, const std::vector<Complex>& texcoords) {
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
      Complex uv = cornerTexcoord(mesh, texcoords, h) / twoPi + half;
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
