#pragma once
#include <map>
#include <string>
#include <vector>

namespace LineweaveTest {

// What a plotter program reads from a line drawing: the canvas size and the
// points of every <polyline points="x,y x,y ...">, by the id of the <g>
// around it ("" outside any group). Anything else is skipped.
struct SvgPoint {
  double x, y;
};
using SvgPath = std::vector<SvgPoint>;
struct SvgDrawing {
  int width = 0, height = 0;
  std::map<std::string, std::vector<SvgPath>> groups;
};

SvgDrawing parseSvg(const std::string& text);

} // namespace LineweaveTest
