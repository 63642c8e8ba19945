/*
 * Reads a whole shader file line by line, reporting a failed open as a refusal and putting back
 * the line feed that getline strips from each line.
 */
#include "ShaderSource.h"
#include "Diagnostics.h"
#include <cerrno>
#include <cstring>
#include <fstream>

namespace Korvo {

bool readShaderSource(const char* path, std::string& source) {
  source.clear();
  std::ifstream in(path);
  if (!in) {
    reportRefusal("shader.unreadable", std::string("could not open shader file ") + path +
                                           " for input: " + std::strerror(errno));
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    source += line;
    source += '\n';
  }
  return true;
}

} // namespace Korvo
