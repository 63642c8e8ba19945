#pragma once
#include <string>

namespace Korvo {

// Reads a GLSL source file into `source`, keeping every line feed, so line
// comments and preprocessor lines end where the file says. A last line
// without a line feed gets one. `source` is emptied first.
// On a file that cannot be opened, writes
//   Error: could not open shader file <path> for input: <the system's reason>
// to standard error and returns false (with `source` empty).
bool readShaderSource(const char* path, std::string& source);

} // namespace Korvo
