#pragma once
#include "MeshIO.h"
#include <string>

namespace Korvo {

// Mesh files in the formats that scanners and CAD programs write, read
// through the asset-import library (assimp) into the same polygon soup as an
// OBJ file, then built by MeshIO like one. OBJ keeps its own reader and
// messages (MeshIO); output is always OBJ.
enum class MeshFormat { Obj, Ply, Off, Stl };

// The format that a file name's extension names, compared without regard to
// case: ".ply", ".off", ".stl"; any other name (".obj", no extension, ...)
// is read as OBJ.
MeshFormat meshFormatOf(const std::string& path);

// "PLY", "OFF", "STL" or "OBJ".
const char* meshFormatName(MeshFormat format);

// Reads a PLY (ASCII or binary), OFF or STL file into data: positions in the
// file's order and one face per polygon, each polygon with more than three
// corners split into a fan of triangles from its first corner (one warning
// for the whole file, as for OBJ). Only the importer of `format` is tried, so
// a file whose content is of another format is refused. No texture
// coordinates, normals or colours are taken; positions are single precision,
// as the library keeps them.
//
// STL stores every facet with its own three corners: corners at exactly the
// same position are welded into one vertex (numbered in the order of first
// use), so that neighbouring facets share their edges and the surface is
// connected, as it is in the OBJ file of the same model.
//
// Returns 0 on success, 1 with one "Error: " line on standard error naming
// the element in the file's own terms ("element face 12" in PLY, "face 12"
// in OFF, "facet 12" in STL, all counted from 0 as the formats count), for:
// a face index beyond the vertices ("refers to vertex 9, but the file defines
// 4"), a face with fewer than three corners, a face naming one vertex twice,
// a coordinate that is not finite, or anything the library itself reports as
// an error ("cannot read PLY file NAME: " and the library's text). A file
// without faces is left to MeshIO::replaceMesh, which refuses it.
int importMeshData(const std::string& path, MeshFormat format, MeshData& data);

} // namespace Korvo
