#include "Generators.h"
#include "Diagnostics.h"
#include "Vector.h"
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <unordered_map>
#include <vector>

namespace Korvo {
namespace Generators {

namespace {

typedef std::array<int, 3> Triangle; // 0-based vertex numbers

struct TriangleMesh {
  std::vector<Vector> positions;
  std::vector<Triangle> triangles;

  int add(const Vector& p) {
    positions.push_back(p);
    return (int)positions.size() - 1;
  }
  void append(const TriangleMesh& m) {
    int offset = (int)positions.size();
    positions.insert(positions.end(), m.positions.begin(), m.positions.end());
    for (const Triangle& t : m.triangles)
      triangles.push_back({t[0] + offset, t[1] + offset, t[2] + offset});
  }
};

// Shortest digits that read back as the same double.
void appendNumber(std::string& s, double x) {
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, x);
  s.append(buffer, result.ptr);
}

void appendInt(std::string& s, long long x) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, x);
  s.append(buffer, result.ptr);
}

// OBJ text; with texcoords every vertex also gets "vt x y" and each corner
// names it.
std::string objText(const TriangleMesh& m, bool texcoords = false) {
  std::string s;
  s.reserve(m.positions.size() * (texcoords ? 90 : 60) + m.triangles.size() * 30);
  for (const Vector& p : m.positions) {
    s += "v ";
    appendNumber(s, p.x);
    s += ' ';
    appendNumber(s, p.y);
    s += ' ';
    appendNumber(s, p.z);
    s += '\n';
  }
  if (texcoords) {
    for (const Vector& p : m.positions) {
      s += "vt ";
      appendNumber(s, p.x);
      s += ' ';
      appendNumber(s, p.y);
      s += '\n';
    }
  }
  for (const Triangle& t : m.triangles) {
    s += 'f';
    for (int v : t) {
      s += ' ';
      appendInt(s, v + 1);
      if (texcoords) {
        s += '/';
        appendInt(s, v + 1);
      }
    }
    s += '\n';
  }
  return s;
}

// Flips every triangle whose normal points towards the origin; for closed
// surfaces that are star-shaped around the origin.
void orientOutwards(TriangleMesh& m) {
  for (Triangle& t : m.triangles) {
    const Vector& a = m.positions[t[0]];
    const Vector& b = m.positions[t[1]];
    const Vector& c = m.positions[t[2]];
    if (dot(cross(b - a, c - a), a + b + c) < 0.) std::swap(t[1], t[2]);
  }
}

TriangleMesh icosahedron() {
  TriangleMesh m;
  const double phi = (1. + std::sqrt(5.)) / 2.;
  const double coords[12][3] = {{-1, phi, 0}, {1, phi, 0}, {-1, -phi, 0}, {1, -phi, 0},
                                {0, -1, phi}, {0, 1, phi}, {0, -1, -phi}, {0, 1, -phi},
                                {phi, 0, -1}, {phi, 0, 1}, {-phi, 0, -1}, {-phi, 0, 1}};
  for (const auto& c : coords) m.add(Vector(c[0], c[1], c[2]).unit());
  m.triangles = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                 {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                 {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                 {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
  orientOutwards(m);
  return m;
}

// Splits every triangle into four; the new vertices are edge midpoints
// pushed onto the unit sphere.
void subdivideOnSphere(TriangleMesh& m) {
  std::unordered_map<uint64_t, int> midpoint;
  midpoint.reserve(m.triangles.size() * 3 / 2);
  auto middle = [&](int a, int b) {
    uint64_t key = (uint64_t)std::min(a, b) << 32 | (uint32_t)std::max(a, b);
    auto [it, inserted] = midpoint.try_emplace(key, 0);
    if (inserted) it->second = m.add(((m.positions[a] + m.positions[b]) * 0.5).unit());
    return it->second;
  };
  std::vector<Triangle> finer;
  finer.reserve(m.triangles.size() * 4);
  for (const Triangle& t : m.triangles) {
    int ab = middle(t[0], t[1]), bc = middle(t[1], t[2]), ca = middle(t[2], t[0]);
    finer.push_back({t[0], ab, ca});
    finer.push_back({t[1], bc, ab});
    finer.push_back({t[2], ca, bc});
    finer.push_back({ab, bc, ca});
  }
  m.triangles.swap(finer);
}

TriangleMesh icosphereMesh(int subdivisions) {
  TriangleMesh m = icosahedron();
  size_t nVertices = 12, nFaces = 20;
  for (int k = 0; k < subdivisions; ++k) nVertices += nFaces * 3 / 2, nFaces *= 4;
  m.positions.reserve(nVertices);
  for (int k = 0; k < subdivisions; ++k) subdivideOnSphere(m);
  return m;
}

// The triangles of an nu x nv grid of quads, vertex (i, j) numbered
// vertex(i, j), each quad (i, j), (i+1, j), (i+1, j+1), (i, j+1) split along
// its (i, j)-(i+1, j+1) diagonal. Counter-clockwise in the (i, j) plane.
template <class Number>
void addQuadGrid(TriangleMesh& m, int nu, int nv, Number vertex) {
  for (int j = 0; j < nv; ++j) {
    for (int i = 0; i < nu; ++i) {
      int a = vertex(i, j), b = vertex(i + 1, j), c = vertex(i + 1, j + 1), d = vertex(i, j + 1);
      m.triangles.push_back({a, b, c});
      m.triangles.push_back({a, c, d});
    }
  }
}

TriangleMesh flatGridMesh(int n) {
  TriangleMesh m;
  m.positions.reserve((size_t)(n + 1) * (n + 1));
  m.triangles.reserve((size_t)2 * n * n);
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) m.add(Vector((double)i / n, (double)j / n, 0.));
  addQuadGrid(m, n, n, [n](int i, int j) { return j * (n + 1) + i; });
  return m;
}

// Uniform Laplacian smoothing with step 1/2 over the triangles' edges.
void smooth(TriangleMesh& m, int steps) {
  std::vector<std::vector<int>> neighbours(m.positions.size());
  for (const Triangle& t : m.triangles) {
    for (int k = 0; k < 3; ++k) {
      // Each edge of a closed surface lies in two triangles, once in each
      // direction: adding the head of every side lists each neighbour once.
      neighbours[t[k]].push_back(t[(k + 1) % 3]);
    }
  }
  std::vector<Vector> next(m.positions.size());
  for (int s = 0; s < steps; ++s) {
    for (size_t v = 0; v < m.positions.size(); ++v) {
      Vector mean;
      for (int w : neighbours[v]) mean += m.positions[w];
      mean /= (double)neighbours[v].size();
      next[v] = m.positions[v] + (mean - m.positions[v]) * 0.5;
    }
    m.positions.swap(next);
  }
}

} // namespace

std::string singleTriangle() {
  TriangleMesh m;
  m.add(Vector(0., 0., 0.));
  m.add(Vector(1., 0., 0.));
  m.add(Vector(0.5, std::sqrt(3.) / 2., 0.));
  m.triangles.push_back({0, 1, 2});
  return objText(m);
}

std::string tetrahedron() {
  TriangleMesh m;
  const double s = 1. / std::sqrt(3.);
  m.add(Vector(s, s, s));
  m.add(Vector(s, -s, -s));
  m.add(Vector(-s, s, -s));
  m.add(Vector(-s, -s, s));
  m.triangles = {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}, {1, 3, 2}};
  orientOutwards(m);
  return objText(m);
}

std::string flatGrid(int n, bool texcoords) { return objText(flatGridMesh(n), texcoords); }

std::string flatDisk(int rings) {
  // Axial lattice coordinates (a, b) at a e1 + b e2, e1 = (1, 0),
  // e2 = (1/2, sqrt(3)/2); ring k is the hexagon of lattice distance k.
  const int dirs[6][2] = {{1, 0}, {0, 1}, {-1, 1}, {-1, 0}, {0, -1}, {1, -1}};
  const double h = std::sqrt(3.) / 2.;
  TriangleMesh m;
  std::unordered_map<uint64_t, int> number;
  auto key = [](int a, int b) { return (uint64_t)(uint32_t)a << 32 | (uint32_t)b; };

  number[key(0, 0)] = m.add(Vector(0., 0., 0.));
  for (int k = 1; k <= rings; ++k) {
    for (int s = 0; s < 6; ++s) {
      for (int t = 0; t < k; ++t) {
        int a = k * dirs[s][0] + t * dirs[(s + 2) % 6][0];
        int b = k * dirs[s][1] + t * dirs[(s + 2) % 6][1];
        Vector p(a + 0.5 * b, h * b, 0.);
        number[key(a, b)] = m.add(p * ((double)k / rings / p.norm()));
      }
    }
  }
  auto inside = [&](int a, int b) {
    return (std::abs(a) + std::abs(b) + std::abs(a + b)) / 2 <= rings;
  };
  for (int b = -rings; b <= rings; ++b) {
    for (int a = -rings; a <= rings; ++a) {
      // The rhombus a, a+1 by b, b+1, split along (a+1, b)-(a, b+1).
      if (inside(a, b) && inside(a + 1, b) && inside(a, b + 1))
        m.triangles.push_back({number[key(a, b)], number[key(a + 1, b)], number[key(a, b + 1)]});
      if (inside(a + 1, b) && inside(a + 1, b + 1) && inside(a, b + 1))
        m.triangles.push_back(
            {number[key(a + 1, b)], number[key(a + 1, b + 1)], number[key(a, b + 1)]});
    }
  }
  return objText(m);
}

std::string icosphere(int subdivisions) { return objText(icosphereMesh(subdivisions)); }

std::string torus(int nu, int nv, double R, double r) {
  TriangleMesh m;
  for (int j = 0; j < nv; ++j) {
    for (int i = 0; i < nu; ++i) {
      double u = 2. * M_PI * i / nu, v = 2. * M_PI * j / nv;
      m.add(Vector((R + r * std::cos(v)) * std::cos(u), (R + r * std::cos(v)) * std::sin(u),
                   r * std::sin(v)));
    }
  }
  // Increasing u then v turns counter-clockwise seen from outside the tube.
  addQuadGrid(m, nu, nv, [nu, nv](int i, int j) { return (j % nv) * nu + i % nu; });
  return objText(m);
}

std::string genusSurface(int genus, int s, int smoothing) {
  const int nx = 3, ny = 2 * genus + 1;
  // Cube (1, 2h+1) is a hole for h = 0 .. genus-1; the slab is one cube thick.
  auto filled = [&](int x, int y, int z) {
    if (x < 0 || x >= nx || y < 0 || y >= ny || z != 0) return false;
    return !(x == 1 && y % 2 == 1);
  };

  TriangleMesh m;
  std::unordered_map<uint64_t, int> number; // lattice point (step 1/s) -> vertex
  auto vertexAt = [&](int x, int y, int z) {
    uint64_t key = ((uint64_t)x << 42) | ((uint64_t)y << 21) | (uint64_t)z;
    auto [it, inserted] = number.try_emplace(key, 0);
    if (inserted) it->second = m.add(Vector((double)x / s, (double)y / s, (double)z / s));
    return it->second;
  };

  // Outward direction d with tangents a, b (a x b = d) of each cube side.
  struct Side {
    int d[3], a[3], b[3];
  };
  const Side sides[6] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
                         {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
                         {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}};
  for (int y = 0; y < ny; ++y) {
    for (int x = 0; x < nx; ++x) {
      if (!filled(x, y, 0)) continue;
      for (const Side& side : sides) {
        if (filled(x + side.d[0], y + side.d[1], side.d[2])) continue;
        // Corner of the side where the tangent coordinates are smallest.
        int o[3] = {x * s, y * s, 0};
        for (int c = 0; c < 3; ++c) {
          if (side.d[c] > 0) o[c] += s;
        }
        addQuadGrid(m, s, s, [&](int i, int j) {
          return vertexAt(o[0] + i * side.a[0] + j * side.b[0],
                          o[1] + i * side.a[1] + j * side.b[1],
                          o[2] + i * side.a[2] + j * side.b[2]);
        });
      }
    }
  }
  smooth(m, smoothing);
  return objText(m);
}

std::string doubleTorus(int s, int smoothing) { return genusSurface(2, s, smoothing); }

std::string twoSpheres(int subdivisions) {
  TriangleMesh m = icosphereMesh(subdivisions);
  TriangleMesh second = m;
  for (Vector& p : second.positions) p.x += 3.;
  m.append(second);
  return objText(m);
}

std::string bumpySphere(int subdivisions, double amplitude) {
  TriangleMesh m = icosphereMesh(subdivisions);
  for (Vector& p : m.positions)
    p *= 1. + amplitude * std::sin(3. * p.x) * std::sin(3. * p.y) * std::sin(3. * p.z);
  return objText(m);
}

std::string largeClosedMesh() { return icosphere(8); }
std::string largeGridMesh() { return flatGrid(708); }

int writeObjFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  if (out) out.write(text.data(), (std::streamsize)text.size());
  if (out) out.close();
  if (!out) {
    reportRefusal("generators.unwritable", "cannot write the file " + path);
    return 1;
  }
  return 0;
}

} // namespace Generators
} // namespace Korvo
