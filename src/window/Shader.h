#pragma once
#include <string>

namespace Korvo {

// One GLSL program built from source files. Sources are compiled and attached
// as they are loaded; the program is linked lazily by the first enable()
// after the last successful load. Needs a current OpenGL context for every
// member except the constructor and readSource.
//
// A source that cannot be read leaves the program as it was (message from
// readSource). A source that does not compile is not attached; its info log
// is written to standard error as "GLSL Error: <log>". Link failures are not
// reported: such a program draws nothing useful.
class Shader {
public:
  Shader();  // creates no OpenGL object
  ~Shader(); // deletes the program, then the vertex, fragment, geometry shaders
  Shader(const Shader&) = delete;
  Shader& operator=(const Shader&) = delete;

  // `defines` (lines such as "#define X\n") go right after the source's
  // first line, its #version.
  void loadVertex(const char* path, const std::string& defines = "");
  void loadFragment(const char* path, const std::string& defines = "");

  // Links first when a shader was attached since the last link, then makes
  // the program current.
  void enable();
  // Makes no program current.
  void disable() const;

  // The program name (0 before the first successful load), for uniform
  // look-ups.
  operator unsigned int() const;

  // Compiles the source at `path` as a shader of `type` (GL_VERTEX_SHADER,
  // ...) into `shader`, replacing the object attached there before.
  void load(unsigned int type, const char* path, unsigned int& shader,
            const std::string& defines = "");

  // The text of the file at `path` with its line feeds kept; false (and a
  // message on standard error) when the file cannot be opened.
  static bool readSource(const char* path, std::string& source);

protected:
  unsigned int vertexShader;
  unsigned int fragmentShader;
  unsigned int program;
  bool linked;
};

} // namespace Korvo
