#pragma once
// Pieces that the PLY, OFF and STL readers share (MeshImport.cpp, PlyReader.cpp,
// OffStlReaders.cpp); not part of the mesh layer's interface.
#include "MeshIO.h"
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Korvo::MeshImportParts {

// Each reader takes the whole file in memory and fills data, or returns 1 after one
// "Error: " line on standard error. `path` is only for messages.
int readPly(std::string_view content, const std::string& path, MeshData& data);
// readPlyVertexProperty (MeshImport.h).
std::string readPlyVertexProperty(std::string_view content, const std::string& path,
                                  const std::string& name, std::vector<double>& values);
int readOff(std::string_view content, const std::string& path, MeshData& data);
int readStl(std::string_view content, const std::string& path, MeshData& data);

// Writes "Error: " and message as one line; returns 1.
int refuse(const std::string& message);

// File text as it may stand inside a message: in double quotes, control bytes shown
// as '?', cut after 40 bytes.
std::string quote(std::string_view text);

// A coordinate token as the readers have always converted it to single precision.
// Files written before these readers existed were read through a conversion in
// float arithmetic that is not always the correctly rounded float; positions of
// valid files, and so every result written from them, stay bit for bit what they
// were. Tokens that this conversion misread (integer or exponent parts of more
// than 19 digits, results that overflow where the number itself does not) take
// the correctly rounded value `exact` instead. `token` must already have been
// accepted by readNumber with the value `exact`. inDouble: the conversion that
// the file's property type "double" used, in double arithmetic, then rounded.
float legacyFloat(std::string_view token, double exact, bool inDouble);

// A whole token of decimal digits as a record count; counts beyond 64 bits read as the
// largest value, which no file can hold.
bool parseCount(std::string_view token, std::uint64_t& count);

// White-space separated tokens of a text file with line numbers, for the ASCII
// readers. Lines end at '\n'; '\r' is white space.
class TextCursor {
public:
  explicit TextCursor(std::string_view text, std::size_t start = 0, std::size_t line = 1)
      : text(text), pos(start), lineNumber(line) {}
  // The next token on the current line; empty at the end of the line.
  std::string_view next();
  // Whether the current line holds no further token.
  bool lineDone();
  // Moves to the start of the next line; false at the end of the text.
  bool nextLine();
  // The current line's 1-based number.
  std::size_t line() const { return lineNumber; }
  // Bytes from the current position to the end.
  std::size_t remaining() const { return text.size() - pos; }
  // Lines that start after the current one.
  std::size_t linesAfter() const;
  std::size_t offset() const { return pos; }

private:
  std::string_view text;
  std::size_t pos = 0;
  std::size_t lineNumber = 1;
};

// Faces and positions as they are collected from a file, with the checks that every
// format makes. faceName and vertexName are the file's own terms ("element face",
// "facet", "face"), used in messages with the 0-based record number.
class SoupBuilder {
public:
  SoupBuilder(MeshData& data, const char* faceName, const char* vertexName)
      : data(data), faceName(faceName), vertexName(vertexName) {}
  // "element vertex 1 has a coordinate that is not finite." when a coordinate is not
  // finite; 0 otherwise.
  int addPosition(float x, float y, float z);
  // A polygon of file vertex numbers, checked against vertexCount: fewer than three
  // corners, a number outside 0 .. vertexCount - 1, a vertex used twice refuse it.
  // Polygons with more than three corners are split into a fan from the first corner.
  int addFace(const std::vector<long long>& corners, long long vertexCount);
  // After the last face: the warning for split polygons.
  void finish() const { data.warnSplitPolygons(); }
  long long faces() const { return faceNumber; }

private:
  MeshData& data;
  const char* faceName;
  const char* vertexName;
  long long faceNumber = 0;
  std::vector<long long> sorted;
};

} // namespace Korvo::MeshImportParts
