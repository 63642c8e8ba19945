#pragma once
#include "MeshIO.h"
#include <string>
#include <string_view>
#include <vector>

namespace Korvo {

// Mesh files in the formats that scanners and CAD programs write, read into the same
// polygon soup as an OBJ file, then built by MeshIO like one. OBJ keeps its own reader
// and messages (MeshIO). The writers are in MeshExport.h.
enum class MeshFormat { Obj, Ply, Off, Stl };

// The extension of the file name's last component in lower case, without its dot
// ("PLY" in "a.b/Mesh.PLY" gives "ply"); empty when the name has none.
std::string lowerExtension(const std::string& path);

// The format that a file name's extension names, compared without regard to
// case: ".ply", ".off", ".stl"; any other name (".obj", no extension, ...)
// is read as OBJ.
MeshFormat meshFormatOf(const std::string& path);

// "PLY", "OFF", "STL" or "OBJ".
const char* meshFormatName(MeshFormat format);

// Reads the whole content of a PLY (ASCII, binary little- or big-endian), OFF or STL
// (ASCII or binary) file into data: positions in the file's order and one face per
// polygon, each polygon with more than three corners split into a fan of triangles
// from its first corner (one warning for the whole file, as for OBJ). Only the reader
// of `format` is tried, so content of another format is refused. No texture
// coordinates, normals or colours are taken. Positions are single precision, converted
// from text as they always have been (see MeshImportParts.h), so that results stay bit
// for bit those of earlier versions.
//
// PLY: the element "vertex" with scalar properties x, y, z of any type, and the element
// "face" with a list property "vertex_indices" (or "vertex_index") of an integer type;
// every other property and element is read past. OFF: "OFF", optionally with the
// prefixes ST, C and N, whose extra values per line are read past; comment lines start
// with '#'. STL: binary when the size is exactly 84 + 50 x the facet count in bytes
// 80..83 (whatever the header's text), ASCII otherwise if it starts with "solid"; one or
// more solids. STL stores every facet with its own three corners: corners at exactly the
// same position are welded into one vertex (numbered in the order of first use), so that
// neighbouring facets share their edges and the surface is connected, as it is in the
// OBJ file of the same model.
//
// Numbers in text follow the OBJ reader's rules (TextNumbers.h); integers (counts, vertex
// numbers, integer properties) are decimal and inside their declared type. Every count
// that a header claims is checked against what the rest of the content can hold before
// anything is reserved, so memory stays a small multiple of the content's size and every
// read makes progress.
//
// Returns 0 on success, 1 with one "Error: " line on standard error. Faults of the
// surface name the element in the file's own terms ("element face 12" in PLY, "face 12"
// in OFF, "facet 12" in STL, all counted from 0 as the formats count): a face index
// beyond the vertices ("refers to vertex 9, but the file defines 4"), a face with fewer
// than three corners, a face naming one vertex twice, a coordinate that is not finite
// (after rounding to single precision). Faults of the file's form start with "cannot read
// PLY file PATH: " and name the line (text) or byte offset (binary) and the element, for
// example "line 12: element vertex 3 property y: \"1.2.3\" is not a number." A file
// without faces is left to MeshIO::replaceMesh, which refuses it.
int importMeshText(std::string_view content, const std::string& path, MeshFormat format,
                   MeshData& data);

// The values of the scalar property `name` of the element "vertex" of PLY content (any
// encoding and type), one per vertex record in the file's order, as doubles as the file
// gives them (integers converted, text numbers correctly rounded; "inf", "nan" and numbers
// beyond doubles read as infinity, for the caller to refuse). The rest of the file is
// checked only as far as the vertex element: the header as importMeshText checks it, and
// the records up to the vertex element's end. Returns "" on success, else one line
// without "Error: ": a fault of the file's form as importMeshText words it ("cannot read
// PLY file PATH: ..."), or "PATH: element vertex has no property \"NAME\" (it has x, y, z)."
// / "PATH: property \"NAME\" of element vertex is a list, not one number." / "PATH: the
// file has no element vertex.". Nothing is written to standard error.
std::string readPlyVertexProperty(std::string_view content, const std::string& path,
                                  const std::string& name, std::vector<double>& values);

// Reads a mesh file into `mesh`, built and indexed. The extension chooses the reader
// (meshFormatOf): .ply, .off and .stl, in any case, go through importMeshText,
// everything else is read as OBJ (MeshIO::read). Only regular files are read: a folder
// gets the system's wording, a fifo or a device is refused before a byte is read ("it
// is not a regular file but a fifo"). 0 on success; 1 on failure, with one line on
// standard error ("Error reading from mesh file NAME: " and the reason when it cannot be
// opened), and `mesh` kept as it was.
int readMeshFile(const std::string& filename, Mesh& mesh);

} // namespace Korvo
