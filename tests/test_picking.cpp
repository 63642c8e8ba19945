// Face picking without a window: the index colours and the decision table of
// singularity editing.
#include "Face.h"
#include "Generators.h"
#include "PickColor.h"
#include "Session.h"
#include "SingularityEdit.h"
#include "TestMeshes.h"
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

using namespace Korvo;

namespace {

TEST(PickColor, EncodesIndexInBase256RedFirst) {
  struct Case {
    int index;
    PickColor color;
  };
  const Case cases[] = {
      {0, {0, 0, 0}},
      {1, {1, 0, 0}},
      {255, {255, 0, 0}},
      {256, {0, 1, 0}},
      {65535, {255, 255, 0}},
      {65536, {0, 0, 1}},
      {65536 * 3 + 256 * 2 + 1, {1, 2, 3}},
      {70000, {0x70, 0x11, 0x01}},
      {kPickMaxFaceIndex, {254, 255, 255}},
  };
  for (const Case& c : cases) {
    const PickColor got = pickColorOf(c.index);
    EXPECT_EQ(got.r, c.color.r) << c.index;
    EXPECT_EQ(got.g, c.color.g) << c.index;
    EXPECT_EQ(got.b, c.color.b) << c.index;
    EXPECT_EQ(faceIndexOf(got), c.index) << c.index;
  }
}

TEST(PickColor, EveryColourDecodesBackAndWhiteIsBackground) {
  // Walk all 2^24 colours in steps that touch every byte value of every
  // channel; decode(encode(decode(c))) must be the identity on colours.
  for (int i = 0; i <= kPickBackground; i += 4099) {
    const PickColor c = pickColorOf(i);
    EXPECT_EQ(faceIndexOf(c), i);
  }
  EXPECT_EQ(faceIndexOf(PickColor{255, 255, 255}), kPickBackground);
}

TEST(PickColor, MouseRowCountsFromTopPixelRowFromBottom) {
  EXPECT_EQ(pickPixelRow(480, 0), 479); // top row of the window
  EXPECT_EQ(pickPixelRow(480, 479), 0); // bottom row
  EXPECT_EQ(pickPixelRow(1, 0), 0);
}

TEST(SingularityEditTable, ClassifiesByIndices) {
  struct Case {
    double first, second;
    SingularityEdit edit;
  };
  const Case cases[] = {
      {0., 0., SingularityEdit::CreatePair},    {0.5, -0.5, SingularityEdit::CancelPair},
      {-0.5, 0.5, SingularityEdit::CancelPair}, {0.5, 0., SingularityEdit::Move},
      {0., -0.5, SingularityEdit::Move},        {0.5, 0.5, SingularityEdit::None},
      {-0.5, -0.5, SingularityEdit::None},      {1., -0.5, SingularityEdit::None},
      {1., -1., SingularityEdit::CancelPair},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classifySingularityEdit(c.first, c.second), c.edit)
        << c.first << " then " << c.second;
  }
}

// Five faces; the last stands for a boundary loop, which the face list holds
// like any other face.
std::vector<Face> facesWithIndices(const std::vector<double>& indices) {
  std::vector<Face> faces(indices.size());
  for (size_t i = 0; i < indices.size(); ++i) faces[i].singularityIndex = indices[i];
  return faces;
}

std::vector<double> indicesOf(const std::vector<Face>& faces) {
  std::vector<double> out;
  for (const Face& f : faces) out.push_back(f.singularityIndex);
  return out;
}

TEST(SingularityEditTable, AppliesEditsAndKeepsTheIndexSum) {
  struct Case {
    const char* name;
    std::vector<double> before;
    int first, second;
    SingularityEdit edit;
    std::vector<double> after;
  };
  const Case cases[] = {
      {"empty face twice", {0, 0, 0, 0, 0}, 2, 2, SingularityEdit::None, {0, 0, 0, 0, 0}},
      {"singular face twice", {0.5, 0, 0, 0, 0}, 0, 0, SingularityEdit::None, {0.5, 0, 0, 0, 0}},
      {"two empty faces", {0, 0, 0, 0, 0}, 1, 3, SingularityEdit::CreatePair, {0, 0.5, 0, -0.5, 0}},
      {"cancel in the same order",
       {0, 0.5, 0, -0.5, 0},
       1,
       3,
       SingularityEdit::CancelPair,
       {0, 0, 0, 0, 0}},
      {"cancel in the other order",
       {0, 0.5, 0, -0.5, 0},
       3,
       1,
       SingularityEdit::CancelPair,
       {0, 0, 0, 0, 0}},
      {"move positive", {0.5, 0, 0, -0.5, 0}, 0, 2, SingularityEdit::Move, {0, 0, 0.5, -0.5, 0}},
      {"move onto it from empty",
       {0, 0, 0, -0.5, 0},
       2,
       3,
       SingularityEdit::Move,
       {0, 0, -0.5, 0, 0}},
      {"same sign", {0.5, 0.5, -1, 0, 0}, 0, 1, SingularityEdit::None, {0.5, 0.5, -1, 0, 0}},
      {"background second",
       {0, 0, 0, 0, 0},
       1,
       kPickBackground,
       SingularityEdit::None,
       {0, 0, 0, 0, 0}},
      {"background first",
       {0.5, 0, 0, 0, -0.5},
       kPickBackground,
       0,
       SingularityEdit::None,
       {0.5, 0, 0, 0, -0.5}},
      {"no earlier pick", {0, 0, 0, 0, 0}, -1, 2, SingularityEdit::None, {0, 0, 0, 0, 0}},
      {"one past the list", {0, 0, 0, 0, 0}, 2, 5, SingularityEdit::None, {0, 0, 0, 0, 0}},
      {"last face of the list",
       {0, 0, 0, 0, 0},
       0,
       4,
       SingularityEdit::CreatePair,
       {0.5, 0, 0, 0, -0.5}},
  };
  for (const Case& c : cases) {
    std::vector<Face> faces = facesWithIndices(c.before);
    EXPECT_EQ(editSingularityPair(faces, c.first, c.second), c.edit) << c.name;
    EXPECT_EQ(indicesOf(faces), c.after) << c.name;
    const std::vector<double> after = indicesOf(faces);
    EXPECT_EQ(std::accumulate(after.begin(), after.end(), 0.),
              std::accumulate(c.before.begin(), c.before.end(), 0.))
        << c.name;
  }
}

TEST(SingularityEditTable, CreateThenRepeatCancelsBackToStart) {
  std::vector<Face> faces = facesWithIndices({0, 0, 0, 0, 0});
  EXPECT_EQ(editSingularityPair(faces, 2, 0), SingularityEdit::CreatePair);
  EXPECT_EQ(indicesOf(faces), (std::vector<double>{-0.5, 0, 0.5, 0, 0}));
  EXPECT_EQ(editSingularityPair(faces, 2, 0), SingularityEdit::CancelPair);
  EXPECT_EQ(indicesOf(faces), (std::vector<double>{0, 0, 0, 0, 0}));
}

// The selection report of one triangle, whose three halfedges are all
// canonical (each edge's other halfedge lies on the boundary loop).
TEST(SelectionReport, PrintsFaceDiagnosticsExactly) {
  Korvo::Mesh mesh = TestMeshes::meshFromObj(Generators::singleTriangle());
  Face& face = mesh.faces[0];
  face.he->next->edge->crossing = true;
  face.paramIndex[0] = -1.;
  std::ostringstream out;
  printFaceSelection(out, face, 0);
  // The index itself belongs to the field code; here only its place and format.
  std::ostringstream index;
  index << face.fieldIndex(2);
  EXPECT_EQ(out.str(), "FACE 0\n"
                       "===============================\n"
                       "field index: " +
                           index.str() +
                           "\n"
                           "param index: -1\n"
                           "crossing: 0 1 0\n"
                           " flipped: 0 0 0\n"
                           "\n");
}

// Two triangles of a square: only the second halfedge of the shared
// diagonal is not its edge's canonical one.
TEST(SelectionReport, FlagsExactlyOneFlippedHalfedgeAcrossTheDiagonal) {
  Korvo::Mesh mesh = TestMeshes::meshFromObj(Generators::flatGrid(1));
  int flipped = 0;
  for (int i = 0; i < 2; ++i) {
    std::ostringstream out;
    printFaceSelection(out, mesh.faces[i], i);
    const std::vector<std::string> lines = TestMeshes::lines(out.str());
    ASSERT_EQ(lines.size(), 7u) << out.str();
    EXPECT_EQ(lines[0], "FACE " + std::to_string(i));
    int a, b, c;
    ASSERT_EQ(std::sscanf(lines[5].c_str(), " flipped: %d %d %d", &a, &b, &c), 3) << lines[5];
    flipped += a + b + c;
  }
  EXPECT_EQ(flipped, 1);
}

// The smoothest line field on a sphere: the written points are barycentres of
// faces with that sign of index, and the indices (+-1 in fieldIndex(2), half
// turns) add up to twice the Euler characteristic.
TEST(SelectionReport, SingularityPointsMatchFacesAndSumToTwiceChi) {
  Korvo::Session session;
  ASSERT_EQ(TestMeshes::loadObj(Generators::icosphere(1), session.mesh), 0);
  {
    TestMeshes::ConsoleCapture quiet;
    session.processSmoothest();
  }
  const Korvo::Mesh& mesh = session.mesh;
  std::ostringstream positive, negative;
  writeSingularityPoints(mesh.faces, positive, negative);

  auto check = [&](const std::string& text, double sign) {
    int count = 0;
    for (const std::string& line : TestMeshes::lines(text)) {
      double x = 0., y = 0., z = 0.;
      EXPECT_EQ(std::sscanf(line.c_str(), "v %lf %lf %lf", &x, &y, &z), 3) << line;
      bool found = false;
      for (const Face& f : mesh.faces) {
        const Vector c = f.barycenter();
        found = found || (std::fabs(c.x - x) + std::fabs(c.y - y) + std::fabs(c.z - z) < 1e-5 &&
                          f.fieldIndex(2) * sign > 0.);
      }
      EXPECT_TRUE(found) << line;
      ++count;
    }
    return count;
  };
  const int nPositive = check(positive.str(), 1.);
  const int nNegative = check(negative.str(), -1.);
  EXPECT_GT(nPositive, 0);
  EXPECT_EQ(nPositive - nNegative, 2 * mesh.eulerCharacteristic());
}

} // namespace
