#pragma once
#include "Complex.h"
#include "Mesh.h"
#include "MeshImport.h"
#include <ostream>
#include <string>
#include <vector>

namespace Korvo {

// Mesh files written in the format that the file name's extension names, compared
// without regard to case. OBJ (MeshIO::write) and PLY keep the stripe coordinates;
// OFF and STL hold the surface only.
struct MeshWriteFormat {
  MeshFormat format = MeshFormat::Obj;
  std::string problem; // empty when the name can be written
};

// ".obj", ".ply", ".off" and ".stl" name their format; a name without an extension
// (/dev/stdout, a fifo "out") is OBJ, as every file was before the other writers
// existed. Any other extension is refused, so that no file ends up with one format's
// content under another's name: problem is then ".EXT is not a mesh format this
// program writes (.obj, .ply, .off or .stl)".
MeshWriteFormat meshWriteFormatOf(const std::string& path);

// Whether a file of this format holds the stripe coordinates.
bool keepsStripeCoordinates(MeshFormat format);

// The writers below take the corners' stripe coordinates as the caller gives them
// (`texcoords`, one per halfedge in Mesh::halfedges order, radians, glued by the caller
// when there are two; empty for zeros) and change nothing. Only real faces are written (boundary
// loops are not faces of the file), each from the corner after its `he`, which is the first corner
// the mesh was read or built with, so that a file read back gives the same halfedges.
// Isolated vertices are kept, in list order, except by STL, which has no vertex list.

// Binary little-endian PLY: exact (no decimal rounding of positions or coordinates),
// about a third of the OBJ text's size, and read without parsing numbers.
//   element vertex V: property double x, y, z
//   element face F:   property list uchar int vertex_indices
//                     property list uchar float texcoord
// texcoord holds u0 v0 u1 v1 u2 v2 for the face's corners in the order of
// vertex_indices, with u = coordinate 0 / 2 pi + 0.5 and v = coordinate 1 / 2 pi + 0.5,
// the values of the OBJ file's "vt" lines; it is the per-corner texture coordinate
// property that MeshLab reads and writes.
void writePly(std::ostream& out, const Mesh& mesh, const std::vector<Complex>& texcoords);

// OFF text: "OFF", "V F 0", one line of x y z per vertex in the shortest form that
// reads back to the same double, then "3 a b c" per face (0-based vertex numbers).
void writeOff(std::ostream& out, const Mesh& mesh);

// Binary STL: an 80-byte header, the facet count, then per facet its unit normal (zero
// for a degenerate face) and its three corners in single precision, the format's only
// precision. Readers weld corners at the same position back into vertices.
void writeStl(std::ostream& out, const Mesh& mesh);

// texcoords' value for h (zero when texcoords is empty).
inline Complex cornerTexcoord(const Mesh& mesh, const std::vector<Complex>& texcoords,
                              HalfEdgeCIter h) {
  return texcoords.empty() ? Complex() : texcoords[size_t(h - mesh.halfedges.data())];
}
// The writer of a format (OBJ: MeshIO::write).
void writeMeshFormat(std::ostream& out, const Mesh& mesh, MeshFormat format,
                     const std::vector<Complex>& texcoords);
// Writes the file through writeFile (FileWrite.h) in the format its extension names
// (meshWriteFormatOf: OBJ, PLY, OFF or STL; OBJ without an extension): a regular file is
// replaced only once complete, a symbolic link is written through, a device is written
// directly. 0 on success, 1 on failure with one line on standard error, "Error writing
// to mesh file NAME: " and the reason. An extension of another format and a mesh without
// a real face are refused before anything happens. OFF and STL have no place for the
// stripe coordinates: when `hasStripes`, such a write adds one line "Warning: NAME holds
// no stripe coordinates ...".
int writeMeshFile(const std::string& filename, const Mesh& mesh,
                  const std::vector<Complex>& texcoords, bool hasStripes);

} // namespace Korvo
