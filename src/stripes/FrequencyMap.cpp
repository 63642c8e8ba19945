/*
 * Produces one stripe frequency per mesh vertex, either read from a text or PLY map or derived
 * from how sharply the surface bends. The readers return an empty string on success and otherwise
 * a message naming the file. A map argument is first split into file and property, which decides
 * between the text parser and the PLY reader. The derived form measures bending at each vertex and
 * scales it into a range of frequencies.
 */
#include "FrequencyMap.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "FileRead.h"
#include "Mesh.h"
#include "MeshImport.h"
#include "TextNumbers.h"

namespace Korvo {

std::string parseFrequencyMap(const std::string& text, const std::string& path, size_t vertices,
                              std::vector<double>& frequencies) {
  frequencies.clear();
  std::istringstream in(text);
  std::string line;
  size_t lineNumber = 0;
  while (std::getline(in, line)) {
    lineNumber++;
    std::istringstream words(line);
    std::string first, more;
    // Extraction skips leading whitespace, so a line holding only "\r" counts as blank and an
    // indented '#' still starts a comment.
    if (!(words >> first) || first[0] == '#') continue;
    const std::string at = path + ":" + std::to_string(lineNumber) + ": ";
    double f = 0.;
    // A second word of any kind refuses the line, so a comment cannot follow a number.
    if (!parseDouble(first, f) || (words >> more))
      return at + "a line must hold one number, the frequency of one vertex";
    if (!std::isfinite(f) || !(f > 0.)) return at + "the frequency must be positive and finite";
    frequencies.push_back(f);
  }
  if (frequencies.size() != vertices)
    return path + ": holds " + std::to_string(frequencies.size()) + " frequencies for a mesh of " +
           std::to_string(vertices) + " vertices (one per vertex, one per line)";
  return "";
}

FrequencyMapSource frequencyMapSource(const std::string& argument) {
  if (lowerExtension(argument) == "ply") return {argument, "frequency"};
  const size_t colon = argument.rfind(':');
  // The property is what follows the last colon: "a.ply:width" gives "a.ply" and "width". A slash
  // after the colon means the colon belongs to a directory name, and the argument is then taken as
  // a text map.
  if (colon != std::string::npos && colon + 1 < argument.size() &&
      argument.find('/', colon) == std::string::npos &&
      lowerExtension(argument.substr(0, colon)) == "ply")
    return {argument.substr(0, colon), argument.substr(colon + 1)};
  return {argument, ""};
}

std::string readFrequencyMap(const std::string& path, size_t vertices,
                             std::vector<double>& frequencies) {
  frequencies.clear();
  const FrequencyMapSource source = frequencyMapSource(path);
  std::string text;
  const std::string problem = readRegularFile(source.file, text);
  if (!problem.empty()) return source.file + ": the frequency map cannot be read: " + problem;
  if (source.property.empty()) return parseFrequencyMap(text, path, vertices, frequencies);

  std::vector<double> values;
  std::string refused = readPlyVertexProperty(text, source.file, source.property, values);
  if (!refused.empty()) return refused;
  if (values.size() != vertices)
    return source.file + ": element vertex holds " + std::to_string(values.size()) +
           " records for a mesh of " + std::to_string(vertices) + " vertices";
  for (size_t v = 0; v < values.size(); v++)
    if (!std::isfinite(values[v]) || !(values[v] > 0.))
      return source.file + ": element vertex " + std::to_string(v) + " property " +
             source.property + ": the frequency must be positive and finite";
  // Handed over only after every value passed, so a refused PLY map leaves the output empty.
  frequencies = std::move(values);
  return "";
}

std::vector<double> vertexBending(const Mesh& mesh) {
  std::vector<double> bending(mesh.vertices.size(), 0.), area(mesh.vertices.size(), 0.);
  for (const Face& f : mesh.faces) {
    if (f.isBoundary()) continue;
    const double third = f.area() / 3.;
    HalfEdgeCIter h = f.he;
    do {
      area[size_t(h->vertex->index)] += third;
      h = h->next;
    } while (h != f.he);
  }
  for (const Edge& e : mesh.edges) {
    HalfEdgeCIter h = e.he;
    if (h->onBoundary || h->flip->onBoundary) continue;
    const Vector n1 = h->face->normal(), n2 = h->flip->face->normal();
    // The angle between the face normals, from 0 for coplanar faces to pi for a full fold. It does
    // not need unit normals, since a common scale cancels in atan2.
    const double angle = std::atan2(cross(n1, n2).norm(), dot(n1, n2));
    if (!std::isfinite(angle)) continue;
    // Each end receives the full half: a right-angled edge of length 2 adds about 1.571 to both
    // vertices.
    const double half = 0.5 * std::fabs(angle) * e.length();
    bending[size_t(h->vertex->index)] += half;
    bending[size_t(h->flip->vertex->index)] += half;
  }
  for (size_t v = 0; v < bending.size(); v++) {
    const double b = area[v] > 0. ? bending[v] / area[v] : 0.;
    bending[v] = std::isfinite(b) ? b : 0.;
  }
  return bending;
}

std::vector<double> curvatureDensity(const Mesh& mesh, double frequency, double ratio) {
  const std::vector<double> bending = vertexBending(mesh);
  if (bending.empty()) return {};
  std::vector<double> sorted = bending;
  double top = 0.;
  if (!sorted.empty()) {
    // For 200 vertices this is index 199 * 95 / 100 = 189. nth_element reorders its input, hence
    // the copy: bending must stay in vertex order.
    const auto at = sorted.begin() + std::ptrdiff_t((sorted.size() - 1) * 95 / 100);
    std::nth_element(sorted.begin(), at, sorted.end());
    top = *at;
  }
  // When bending is confined to a few vertices, such as one crease on a flat sheet, the percentile
  // is 0 and the largest value serves as the scale instead.
  if (!(top > 0.)) top = *std::max_element(bending.begin(), bending.end());
  std::vector<double> frequencies(bending.size(), frequency);
  if (!(top > 0.)) return frequencies;
  // With frequency 20 and ratio 3, a vertex at half of top gets 20 * (1 + 2 * 0.5) = 40, and one
  // at or above top gets 60.
  for (size_t v = 0; v < bending.size(); v++)
    frequencies[v] = frequency * (1. + (ratio - 1.) * std::min(1., bending[v] / top));
  return frequencies;
}

} // namespace Korvo
