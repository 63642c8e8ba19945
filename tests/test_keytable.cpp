// The window's keys: one table gives the key dispatch, the menus, --help's key list and
// the README's key table.
#include "KeyTable.h"
#include "ViewerArguments.h"
#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

using namespace Korvo;

namespace {

// The rows of README.md's "| Key | Action |" table: key cell and action cell.
std::vector<std::pair<std::string, std::string>> readmeKeyRows() {
  std::ifstream in(std::string(LW_SOURCE_DIR) + "/README.md");
  std::vector<std::pair<std::string, std::string>> rows;
  std::string line;
  bool inTable = false;
  while (std::getline(in, line)) {
    if (line == "| Key | Action |") {
      inTable = true;
      std::getline(in, line); // |---|---|
      continue;
    }
    if (!inTable) continue;
    if (line.rfind("| ", 0) != 0) break;
    const size_t split = line.find(" | ");
    if (split == std::string::npos || line.size() < split + 5 ||
        line.compare(line.size() - 2, 2, " |") != 0) {
      ADD_FAILURE() << "not a row of two cells: " << line;
      continue;
    }
    rows.emplace_back(line.substr(2, split - 2), line.substr(split + 3, line.size() - split - 5));
  }
  return rows;
}

} // namespace

// Every row of the README's key table is a line of the key table with the same action
// text, and every line of the key table is in the README, once.
TEST(KeyTable, ReadmeKeyTableMatchesTheTable) {
  const auto rows = readmeKeyRows();
  ASSERT_FALSE(rows.empty()) << "no key table in README.md";
  std::map<std::string, std::string> readme;
  for (const auto& [keys, action] : rows)
    EXPECT_TRUE(readme.emplace(keys, action).second) << "README lists " << keys << " twice";
  std::set<std::string> table;
  for (const KeyLine& line : keyTable()) {
    EXPECT_TRUE(table.insert(line.readmeKeys).second)
        << "the table has " << line.readmeKeys << " twice";
    const auto row = readme.find(line.readmeKeys);
    if (row == readme.end()) {
      ADD_FAILURE() << "README's key table has no row for " << line.readmeKeys;
      continue;
    }
    EXPECT_EQ(row->second, line.readme) << line.readmeKeys;
  }
  for (const auto& [keys, action] : rows)
    EXPECT_TRUE(table.count(keys)) << "README's row " << keys << " is not in the key table";
}

// A key pressed finds its binding: aliases, special keys with and without Shift, and
// keys that do nothing.
TEST(KeyTable, KeysFindTheirCommands) {
  const struct {
    const char* name;
    bool special;
    int code;
    bool shift;
    bool bound;
    ViewerCommand command;
  } cases[] = {
      {"space", false, ' ', false, true, ViewerCommand::Process},
      {"+", false, '+', false, true, ViewerCommand::MoreStripes},
      {"= (alias of +)", false, '=', false, true, ViewerCommand::MoreStripes},
      {"-", false, '-', false, true, ViewerCommand::FewerStripes},
      {"_ (alias of -)", false, '_', false, true, ViewerCommand::FewerStripes},
      {"Tab", false, kTab, false, true, ViewerCommand::Animate},
      {"Esc", false, kEscape, false, true, ViewerCommand::Exit},
      {"backslash", false, '\\', false, true, ViewerCommand::Screenshot},
      {"Up", true, kSpecialUp, false, true, ViewerCommand::ZoomIn},
      {"Shift+Up", true, kSpecialUp, true, true, ViewerCommand::MoveUp},
      {"Down", true, kSpecialDown, false, true, ViewerCommand::ZoomOut},
      {"Shift+Down", true, kSpecialDown, true, true, ViewerCommand::MoveDown},
      {"Shift+Left", true, kSpecialLeft, true, true, ViewerCommand::MoveLeft},
      {"Shift+Right", true, kSpecialRight, true, true, ViewerCommand::MoveRight},
      {"special 27", true, kEscape, true, true, ViewerCommand::Exit},
      {"Left alone", true, kSpecialLeft, false, false, ViewerCommand::Process},
      {"Right alone", true, kSpecialRight, false, false, ViewerCommand::Process},
      {"q", false, 'q', false, false, ViewerCommand::Process},
      {"'s' as a special key", true, 's', false, false, ViewerCommand::Process},
  };
  for (const auto& c : cases) {
    const KeyBinding* b = findKey(c.special, c.code, c.shift);
    ASSERT_EQ(b != nullptr, c.bound) << c.name;
    if (b) {
      EXPECT_EQ(b->command, c.command) << c.name;
    }
  }
}

// No key is bound twice (the second binding could never be reached), and every command
// has a key.
TEST(KeyTable, EachKeyOnceAndEachCommandBound) {
  std::set<std::tuple<bool, int, bool>> pressed; // special, code, with Shift
  std::set<ViewerCommand> commands;
  for (const KeyLine& line : keyTable())
    for (const KeyBinding& b : line.keys) {
      commands.insert(b.command);
      for (const bool shift : {false, true}) {
        if (b.shift == KeyBinding::Shift::With && !shift) continue;
        if (b.shift == KeyBinding::Shift::Without && shift) continue;
        EXPECT_TRUE(pressed.insert({b.special, b.code, shift}).second)
            << "key " << b.code << (b.special ? " (special)" : "") << " bound twice";
      }
    }
  for (int c = 0; c <= static_cast<int>(ViewerCommand::MoveDown); c++)
    EXPECT_TRUE(commands.count(static_cast<ViewerCommand>(c))) << "command " << c << " has no key";
}

// The menus, in their order and with their values; a value of the other menu, or none,
// is no entry.
TEST(KeyTable, MenusInTheirOrder) {
  const struct {
    ViewerMenu menu;
    std::vector<std::pair<std::string, int>> entries;
  } menus[] = {
      {ViewerMenu::Main,
       {{"[space] Process Mesh", 0},
        {"[c] Curvature-Aligned Field", 10},
        {"[e] Edit Field", 9},
        {"[1] One Coordinate", 11},
        {"[2] Two Coordinates", 12},
        {"[r] Reset Mesh", 1},
        {"[w] Write Mesh", 2},
        {"[l] Write Curves", 14},
        {"[v] Write Drawing", 15},
        {"[x] Clear Strokes", 16},
        {"[\\] Screenshot", 8},
        {"[esc] Exit", 3}}},
      {ViewerMenu::View,
       {{"[s] Smooth Shaded", 4},
        {"[f] Wireframe", 5},
        {"[\u2191] Zoom In", 6},
        {"[\u2193] Zoom Out", 7},
        {"[h] Reset View", 13}}},
  };
  for (const auto& m : menus) {
    std::vector<std::pair<std::string, int>> shown;
    for (const KeyBinding* b : menuEntries(m.menu)) {
      shown.emplace_back(menuText(*b), static_cast<int>(b->command));
      EXPECT_EQ(menuEntry(m.menu, static_cast<int>(b->command)), b) << menuText(*b);
    }
    EXPECT_EQ(shown, m.entries);
  }
  EXPECT_EQ(menuEntry(ViewerMenu::Main, static_cast<int>(ViewerCommand::ZoomIn)), nullptr);
  EXPECT_EQ(menuEntry(ViewerMenu::View, static_cast<int>(ViewerCommand::Process)), nullptr);
  EXPECT_EQ(menuEntry(ViewerMenu::Main, static_cast<int>(ViewerCommand::Animate)), nullptr);
  EXPECT_EQ(menuEntry(ViewerMenu::Main, -1), nullptr);
}

// --help lists every line that has keys, in the table's order, its text starting in the
// column after the keys and its further lines indented to it.
TEST(KeyTable, HelpListsEveryKeyLine) {
  const std::string help = viewerHelp();
  const size_t keys = help.find("\nKeys:\n");
  ASSERT_NE(keys, std::string::npos) << help;
  size_t at = keys;
  for (const KeyLine& line : keyTable()) {
    if (!line.helpKeys) continue;
    std::string expected = "\n  " + std::string(line.helpKeys);
    expected.resize(std::max<size_t>(expected.size(), 11), ' ');
    std::istringstream text(line.help);
    std::string part;
    std::getline(text, part);
    expected += part;
    while (std::getline(text, part)) expected += "\n          " + part;
    const size_t found = help.find(expected + "\n", at);
    EXPECT_NE(found, std::string::npos) << "--help lacks, after the lines before it:" << expected;
    if (found != std::string::npos) at = found + 1;
  }
}
