// Reading GLSL sources from files: line structure kept, exact error message.
#include "ShaderSource.h"
#include "TestMeshes.h"
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using Korvo::readShaderSource;

namespace {

// Checks that reading a shader file keeps its line structure and that a missing file yields one
// exact error message and an empty text. Each test gets a fresh scratch directory, which is
// removed with its contents afterwards.
class ShaderSourceTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's directory.
    dir = fs::temp_directory_path() / ("lw_shader_source_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string write(const std::string& name, const std::string& bytes) {
    const std::string p = (dir / name).string();
    EXPECT_TRUE(TestMeshes::writeText(p, bytes)) << p;
    return p;
  }

  fs::path dir;
};

TEST_F(ShaderSourceTest, KeepsEveryLineFeed) {
  struct Case {
    const char* name;
    std::string file;
    std::string expected;
  };
  // Only an unterminated last line gains a line feed: "a\nb" grows from three bytes to four, while
  // an empty file stays empty.
  const Case cases[] = {
      {"directive and line comment",
       "#version 120\n// comment; void broken(\nvoid main() { gl_FragColor = vec4(1.0); }\n",
       "#version 120\n// comment; void broken(\nvoid main() { gl_FragColor = vec4(1.0); }\n"},
      {"last line without line feed", "a\nb", "a\nb\n"},
      {"blank lines stay", "a\n\n\nb\n", "a\n\n\nb\n"},
      {"empty file", "", ""},
      {"single line feed", "\n", "\n"},
  };
  for (const Case& c : cases) {
    // Stale text shows whether the reader replaces the string or appends to it.
    std::string source = "left over";
    EXPECT_TRUE(readShaderSource(write("s.glsl", c.file).c_str(), source)) << c.name;
    EXPECT_EQ(source, c.expected) << c.name;
  }
}

TEST_F(ShaderSourceTest, MissingFileReportsPathAndEmptiesText) {
  const std::string path = (dir / "absent.glsl").string();
  std::string source = "left over";
  // Must exist before the call so that it catches the message.
  TestMeshes::StreamCapture stderrCapture;
  EXPECT_FALSE(readShaderSource(path.c_str(), source));
  EXPECT_EQ(stderrCapture.text(), "Error: could not open shader file " + path +
                                      " for input: No such file or directory\n");
  EXPECT_TRUE(source.empty());
}

} // namespace
