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

} // namespace
