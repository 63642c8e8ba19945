// Writes the bundled example mesh: a bumpy sphere that fills the viewer's
// default view, fine enough for clean stripes at the default frequency.
//   make_example [output.obj]      (default: examples/example.obj)
//
// The viewer's eye sits 2.5 units from the origin with a 45 degree field of
// view, so a surface reaching out to about 0.9 fills the window. At the
// default stripe frequency (130 radians per unit length) an edge of length
// l carries up to 130 l radians of stripe phase; the statistics printed at
// the end show what this mesh gives.
#include "Generators.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kSubdivisions = 6;     // 81 920 triangles
constexpr double kAmplitude = 0.2;   // bumps: radius 1 + a sin(3x) sin(3y) sin(3z)
constexpr double kOuterRadius = 0.8; // farthest point from the centre after scaling
constexpr double kStripeFrequency = 130.0;

struct Soup {
  std::vector<double> xyz;        // three per vertex
  std::vector<std::string> faces; // "f ..." lines as generated
  std::vector<std::vector<int>> corners;
};

Soup parse(const std::string& text) {
  Soup soup;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("v ", 0) == 0) {
      std::istringstream v(line.substr(2));
      double x, y, z;
      v >> x >> y >> z;
      soup.xyz.insert(soup.xyz.end(), {x, y, z});
    } else if (line.rfind("f ", 0) == 0) {
      soup.faces.push_back(line);
      std::istringstream f(line.substr(2));
      std::vector<int> ids;
      std::string corner;
      while (f >> corner) ids.push_back(std::stoi(corner) - 1);
      soup.corners.push_back(ids);
    }
  }
  return soup;
}

double distance(const Soup& s, int a, int b) {
  double d2 = 0;
  for (int k = 0; k < 3; ++k) d2 += std::pow(s.xyz[3 * a + k] - s.xyz[3 * b + k], 2);
  return std::sqrt(d2);
}

} // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : "examples/example.obj";
  Soup soup = parse(Korvo::Generators::bumpySphere(kSubdivisions, kAmplitude));
  if (soup.xyz.empty() || soup.faces.empty()) {
    std::fprintf(stderr, "Error: the generator gave an empty mesh\n");
    return 1;
  }

  double outer = 0;
  for (size_t v = 0; v < soup.xyz.size(); v += 3) {
    outer = std::max(outer, std::hypot(soup.xyz[v], soup.xyz[v + 1], soup.xyz[v + 2]));
  }
  const double scale = kOuterRadius / outer;
  for (double& c : soup.xyz) c *= scale;

  // Six significant digits keep the file small; the mesh needs no more.
  std::string text;
  char line[96];
  for (size_t v = 0; v < soup.xyz.size(); v += 3) {
    std::snprintf(line, sizeof line, "v %.6g %.6g %.6g\n", soup.xyz[v], soup.xyz[v + 1],
                  soup.xyz[v + 2]);
    text += line;
  }
  for (const std::string& f : soup.faces) text += f + "\n";
  if (Korvo::Generators::writeObjFile(path, text) != 0) return 1;

  std::map<std::pair<int, int>, double> edges;
  for (const auto& face : soup.corners) {
    for (size_t k = 0; k < face.size(); ++k) {
      const int a = face[k], b = face[(k + 1) % face.size()];
      edges[{std::min(a, b), std::max(a, b)}] = distance(soup, a, b);
    }
  }
  double sum = 0, longest = 0;
  for (const auto& [key, length] : edges) {
    sum += length;
    longest = std::max(longest, length);
  }
  const double mean = sum / static_cast<double>(edges.size());
  std::printf("Wrote %s: %zu vertices, %zu triangles, outer radius %.3g\n", path.c_str(),
              soup.xyz.size() / 3, soup.faces.size(), kOuterRadius);
  std::printf("Edge length mean %.4g, max %.4g: at most %.3g (mean %.3g) radians of stripe "
              "phase per edge at frequency %g\n",
              mean, longest, kStripeFrequency * longest, kStripeFrequency * mean, kStripeFrequency);
  return 0;
}
