#pragma once
// Reads back the SVG line drawings the program writes and measures what a
// pen plotter cares about: the page size, the layers, the paths and their
// ends, crossings between paths and the pen-up travel between them.
#include <cstddef>
#include <string>
#include <vector>

namespace SvgCheck {

struct Point {
  double x, y;
};
using Path = std::vector<Point>; // a <polyline>; closed when its last point is its first

struct Layer {
  std::string id;        // the id of the <g>
  std::string label;     // inkscape:label, "" when absent
  std::string groupMode; // inkscape:groupmode ("layer"), "" when absent
  std::vector<Path> paths;
};

struct Length {
  double value = 0.;
  std::string unit; // "" for user units (pixels), else "mm", "in", ...
};

struct Document {
  Length width, height;           // the <svg> element's width and height
  double viewBox[4] = {};         // min-x, min-y, width, height
  bool inkscapeNamespace = false; // xmlns:inkscape is declared on <svg>
  std::vector<Layer> layers;      // every <g>, in document order
  // Tags other than the XML declaration, <svg>, <g> and <polyline> (and
  // their ends), e.g. "<path" or "<polyline" outside any group: a writer of
  // these drawings never produces them.
  std::vector<std::string> unexpected;
  std::string error; // "" when the text parsed; else what went wrong first

  // The layer with this id, or nullptr.
  const Layer* layer(const std::string& id) const;
  // Every path of every layer, in document order.
  std::vector<Path> allPaths() const;
};

// Parses the text of a drawing. Numbers that do not parse, unterminated
// tags and a polyline with an odd number of coordinates set error.
Document parse(const std::string& text);

bool isClosed(const Path& path);
double length(const Path& path);

// Where two paths cross (or a path crosses itself): two segments that cross
// properly, overlap along a stretch, or meet at a point that lies in the
// middle of both paths (they may pass through it to either side). Where a
// path ends on another (a fork, a stripe ending on its neighbour) they only
// meet; neighbouring segments of a path (including the last and the first of
// a closed one) never count. Coordinates are taken on the grid of the two
// decimals the drawings are written with, so the tests are exact. One
// crossing per pair of paths and place (a tenth of a unit).
struct Crossing {
  Point at;
  size_t pathA, pathB; // indices into the paths given; equal for a path crossing itself
};
std::vector<Crossing> crossings(const std::vector<Path>& paths);

// Distance travelled with the pen up when the paths are drawn in order, from
// `home` to the first path's start, then from each path's end to the next
// path's start.
double penUpTravel(const std::vector<Path>& paths, Point home = {0., 0.});

// Pairs of ends of open paths (two different paths, or the two ends of one)
// that lie within `distance` of each other: places where a plotter lifts the
// pen and puts it down again next to where it was.
size_t nearbyEnds(const std::vector<Path>& paths, double distance);

// Bounding box of all points: {min x, min y, max x, max y}; all zero without
// points.
struct Box {
  double x0 = 0., y0 = 0., x1 = 0., y1 = 0.;
};
Box bounds(const std::vector<Path>& paths);

} // namespace SvgCheck
