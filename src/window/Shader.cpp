/*
 * Compiles GLSL sources into one program and links it lazily. Both loaders go through load, which
 * replaces the shader object in its slot and clears linked once the new one is attached; enable
 * links again only when it finds that flag cleared.
 */
#include "Shader.h"
#include "Diagnostics.h"
#include "ShaderSource.h"
#include <GL/gl.h>
#include <GL/glext.h>
#include <string>
#include <vector>

namespace Korvo {

Shader::Shader() : vertexShader(0), fragmentShader(0), program(0), linked(false) {}

Shader::~Shader() {
  // Deleting the program detaches its shaders, so the deletes below can free them.
  if (program) glDeleteProgram(program);
  for (unsigned int shader : {vertexShader, fragmentShader}) {
    if (shader) glDeleteShader(shader);
  }
}

void Shader::loadVertex(const char* path, const std::string& defines) {
  load(GL_VERTEX_SHADER, path, vertexShader, defines);
}
void Shader::loadFragment(const char* path, const std::string& defines) {
  load(GL_FRAGMENT_SHADER, path, fragmentShader, defines);
}
void Shader::enable() {
  if (!linked) {
    // Program 0 exists only when no source was ever read; linking it would
    // just raise a GL error.
    if (program) glLinkProgram(program);
    linked = true;
  }
  glUseProgram(program);
}

void Shader::disable() const { glUseProgram(0); }

Shader::operator unsigned int() const { return program; }

bool Shader::readSource(const char* path, std::string& source) {
  return readShaderSource(path, source);
}

void Shader::load(unsigned int type, const char* path, unsigned int& shader,
                  const std::string& defines) {
  std::string source;
  // Returns before any GL call, so the previous shader and the link state survive an unreadable
  // file.
  if (!readSource(path, source)) return;
  if (!defines.empty()) {
    // GLSL wants #version ahead of the defines. In "#version 120\nvoid main..." the line feed is
    // at 12 and the defines go in at 13; a source without one gets it appended first.
    size_t firstLine = source.find('\n');
    if (firstLine == std::string::npos) {
      firstLine = source.size();
      source.push_back('\n');
    }
    source.insert(firstLine + 1, defines);
  }

  if (program == 0) program = glCreateProgram();
  if (shader != 0) {
    // The object is replaced below and nothing else refers to it.
    glDetachShader(program, shader);
    glDeleteShader(shader);
  }

  shader = glCreateShader(type);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint compiled = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled == GL_TRUE) {
    glAttachShader(program, shader);
    // Reached only after a successful compile, so a failed one triggers no relink.
    linked = false;
    return;
  }

  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  if (length > 0) {
    // The reported length includes the terminating null, so the log can be read as a C string.
    std::vector<char> log(static_cast<size_t>(length));
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    // The compiler's log as it comes; the program goes on without this shader.
    Diagnostic d;
    d.kind = DiagnosticKind::Failure;
    d.code = "shader.compile";
    d.text = std::string("GLSL Error: ") + log.data();
    report(d);
  }
}

} // namespace Korvo
