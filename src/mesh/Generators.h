#pragma once
#include <string>

namespace Korvo {

// Deterministic triangle meshes as OBJ text, for tests, tools, benchmarks and
// the bundled example. Every surface is consistently oriented: corners run
// counter-clockwise seen from outside (closed surfaces have outward normals,
// flat ones face +z). Positions are written with shortest round-trip digits,
// so reading the text back gives the generated doubles exactly. None of them
// writes "vt" lines except flatGrid(n, true).
namespace Generators {

// One equilateral triangle with unit sides in the plane z = 0:
// (0,0,0), (1,0,0), (1/2, sqrt(3)/2, 0). One boundary loop.
std::string singleTriangle();

// Regular tetrahedron inscribed in the unit sphere. 4 vertices, 6 edges,
// 4 faces; closed, chi = 2.
std::string tetrahedron();

// The square [0,1]^2 in the plane z = 0 cut into n x n cells (n >= 1), each
// split along the diagonal from (i, j) to (i+1, j+1). (n+1)^2 vertices,
// 2 n^2 triangles, one boundary loop. Vertex (i, j) is number j*(n+1)+i+1.
// With texcoords, every vertex gets the "vt" line u = x, v = y and every
// corner names it.
std::string flatGrid(int n, bool texcoords = false);

// Unit disk in the plane z = 0: a hexagonal patch of the triangular lattice
// with `rings` rings (rings >= 1) around the centre, pushed out radially so
// that ring k lies on the circle of radius k / rings. 1 + 3 rings (rings+1)
// vertices, 6 rings^2 triangles, one boundary loop.
std::string flatDisk(int rings);

// Unit sphere: the icosahedron with every triangle split into four
// `subdivisions` times, new vertices pushed onto the sphere.
// 10 * 4^k + 2 vertices, 20 * 4^k triangles (k = 8 gives 1 310 720).
std::string icosphere(int subdivisions);

// Torus of revolution about the z axis: nu segments around the axis, nv
// around the tube (both >= 3), major radius R, tube radius r < R.
// nu * nv vertices, 2 nu nv triangles, chi = 0.
std::string torus(int nu, int nv, double R, double r);

// Closed surface of genus g >= 1: the boundary of a slab of 3 x (2g+1) x 1
// unit cubes with g single-cube holes, each boundary square cut into s x s
// cells (s >= 1) and then relaxed by `smoothing` steps of uniform Laplacian
// smoothing (step 1/2) to round the creases. chi = 2 - 2g.
std::string genusSurface(int genus, int s = 3, int smoothing = 10);

// Genus-2 surface (double torus): genusSurface(2, s, smoothing). chi = -2.
std::string doubleTorus(int s = 3, int smoothing = 10);

// Two disjoint unit icospheres, the second centred at (3, 0, 0). chi = 4.
std::string twoSpheres(int subdivisions);

// Icosphere whose radius varies smoothly as
// 1 + amplitude * sin(3x) sin(3y) sin(3z) (x, y, z on the unit sphere).
// For amplitude < 1/2 the surface stays star-shaped and embedded.
std::string bumpySphere(int subdivisions, double amplitude);

// About a million triangles: icosphere(8), closed (1 310 720 triangles), or
// flatGrid(708), with boundary (1 002 528 triangles).
std::string largeClosedMesh();
std::string largeGridMesh();

// Writes text to path. Returns 0 on success, 1 when the file cannot be
// written (one line on standard error).
int writeObjFile(const std::string& path, const std::string& text);

} // namespace Generators
} // namespace Korvo
