#pragma once
#include <string>
#include <vector>

namespace Korvo {

class Mesh;

// Per-vertex stripe frequencies read from text: one number per vertex, one per line, in
// the order of the mesh file's vertices. Blank lines and lines starting with '#' are
// skipped; a line may end in spaces or "\r". Returns "" on success, else one line
// "PATH:LINE: reason" or "PATH: reason" (without "Error: ", and without the values): a
// line that is not one number, a number that is not positive and finite, or a count
// other than `vertices` ("PATH: holds N frequencies for a mesh of V vertices").
std::string parseFrequencyMap(const std::string& text, const std::string& path, size_t vertices,
                              std::vector<double>& frequencies);
// The same from a file (readRegularFile), with "PATH: the frequency map cannot be read:
// REASON" when it cannot be read. A map named "FILE.ply" (any case) is the vertex property
// "frequency" of that PLY file, and "FILE.ply:NAME" its property NAME: one value per
// record of the element vertex, in the file's order (the mesh itself, written with a
// property for the frequency, serves as its own map). Refused besides the reader's faults
// of form (readPlyVertexProperty): a missing or list property, a count other than
// `vertices` ("PATH: element vertex holds N records for a mesh of V vertices"), a value
// that is not positive and finite ("PATH: element vertex 3 property frequency: the
// frequency must be positive and finite", records counted from 0 as PLY counts them).
std::string readFrequencyMap(const std::string& path, size_t vertices,
                             std::vector<double>& frequencies);
// The file a map argument reads (FILE for "FILE.ply:NAME", else the argument itself) and
// the PLY property it takes ("" for a text map).
struct FrequencyMapSource {
  std::string file;
  std::string property;
};
FrequencyMapSource frequencyMapSource(const std::string& argument);

// How much the surface bends at each vertex: the sum over its edges of |dihedral angle|
// times half the edge length, over the vertex's barycentric area (a third of the
// surrounding faces' areas); about |k1| + |k2| on a smooth surface, 0 on a plane.
// Boundary edges bend nothing. 0 for a vertex without area.
std::vector<double> vertexBending(const Mesh& mesh);

// Per-vertex frequencies from `frequency` where the surface is flattest to `ratio` times
// it where it bends most: frequency * (1 + (ratio - 1) * t), t the vertex's bending over
// the 95th percentile of the vertices' bending, at most 1 (all 0 on a flat mesh).
std::vector<double> curvatureDensity(const Mesh& mesh, double frequency, double ratio);

} // namespace Korvo
