/*
 * Reads a drawing in one pass over its tags, giving the canvas size and the points of each
 * polyline under the id of its group. The current group is a single string, set by an opening tag
 * and emptied by a closing one, so it does not track nesting.
 */
#include "SvgReader.h"
#include <sstream>

namespace LineweaveTest {

namespace {

// The value of attribute `name` in the tag text, "" when absent.
std::string attribute(const std::string& tag, const std::string& name) {
  const std::string key = " " + name + "=\"";
  const size_t at = tag.find(key);
  if (at == std::string::npos) return "";
  const size_t from = at + key.size(), to = tag.find('"', from);
  return to == std::string::npos ? "" : tag.substr(from, to - from);
}

} // namespace

SvgDrawing parseSvg(const std::string& text) {
  SvgDrawing svg;
  std::string group;
  for (size_t open = text.find('<'); open != std::string::npos; open = text.find('<', open + 1)) {
    const size_t close = text.find('>', open);
    if (close == std::string::npos) break;
    const std::string tag = text.substr(open, close - open + 1);
    if (tag.rfind("<svg", 0) == 0) {
      // atoi stops at the first character that is no digit, so "210mm" gives 210, and an absent
      // attribute gives 0.
      svg.width = std::atoi(attribute(tag, "width").c_str());
      svg.height = std::atoi(attribute(tag, "height").c_str());
    } else if (tag.rfind("<g", 0) == 0) {
      group = attribute(tag, "id");
    } else if (tag.rfind("</g", 0) == 0) {
      group.clear();
    } else if (tag.rfind("<polyline", 0) == 0) {
      SvgPath path;
      // The first incomplete pair ends the path; points before it are kept.
      std::istringstream in(attribute(tag, "points"));
      double x, y;
      char comma;
      while (in >> x >> comma >> y && comma == ',') path.push_back({x, y});
      svg.groups[group].push_back(path);
    }
  }
  return svg;
}

} // namespace LineweaveTest
