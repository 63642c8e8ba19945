#include "ShaderSource.h"
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

namespace Korvo {

bool readShaderSource(const char* path, std::string& source) {
  source.clear();
  std::ifstream in(path);
  if (!in) {
    std::cerr << "Error: could not open shader file " << path
              << " for input: " << std::strerror(errno) << std::endl;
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
