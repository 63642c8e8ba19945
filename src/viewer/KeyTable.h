#pragma once
#include <string>
#include <vector>

namespace Korvo {

// What a key or menu entry of the window does (Viewer::run). A command on a menu has
// the entry's value as its own: the numbers of the first entries are those the menus
// have always sent.
enum class ViewerCommand {
  Process = 0,
  ResetMesh = 1,
  WriteMesh = 2,
  Exit = 3,
  SmoothShaded = 4,
  Wireframe = 5,
  ZoomIn = 6,
  ZoomOut = 7,
  Screenshot = 8,
  EditField = 9,
  ProcessCurvature = 10,
  OneCoordinate = 11,
  TwoCoordinates = 12,
  ResetView = 13,
  WriteCurves = 14,
  WriteDrawing = 15,
  ClearStrokes = 16,
  // On keys only.
  Animate,
  TurnLeft,
  TurnRight,
  MoreStripes,
  FewerStripes,
  Singularities,
  DirectionField,
  MoveLeft,
  MoveRight,
  MoveUp,
  MoveDown,
};

enum class ViewerMenu { None, Main, View };

// GLUT's codes of the special keys the window answers (the window checks them against
// GLUT's own), and the code Esc has as a character.
constexpr int kSpecialLeft = 100, kSpecialUp = 101, kSpecialRight = 102, kSpecialDown = 103;
constexpr int kEscape = 27, kTab = 9;

// One key of the window and what it does. A character key answers whatever modifiers
// are held (Shift makes '+' and '_'); a special key answers either without Shift or
// with Shift alone (anything else counts as without).
struct KeyBinding {
  enum class Shift { Ignored, Without, With };
  bool special = false; // GLUT's special callback (arrows), else a character
  int code = 0;         // the character, or the special key's code
  Shift shift = Shift::Ignored;
  ViewerCommand command = ViewerCommand::Process;
  // Its menu entry, if any: the menu, the place in it (from 0) and the label after the
  // key's name ("[space] Process Mesh").
  ViewerMenu menu = ViewerMenu::None;
  int menuPlace = -1;
  const char* label = "";
};

// One line of the key list of --help and one row of the README's key table, with the
// keys they describe. The README's table also has rows for mouse gestures: those have
// no keys and no --help line (--help tells them after the list).
struct KeyLine {
  const char* helpKeys; // "+ -"; nullptr for no --help line
  const char* help;     // may run over several lines, "\n" between them
  const char* readmeKeys;
  const char* readme;
  std::vector<KeyBinding> keys;
};

// Every key of the window, in the order of --help's list.
const std::vector<KeyLine>& keyTable();

// The binding a key pressed calls for, or nullptr. `shift`: Shift alone is held.
const KeyBinding* findKey(bool special, int code, bool shift);

// The entries of a menu in their order.
std::vector<const KeyBinding*> menuEntries(ViewerMenu menu);
// The entry of `menu` whose command has the value `value`, or nullptr.
const KeyBinding* menuEntry(ViewerMenu menu, int value);
// "[space] Process Mesh", "[\u2191] Zoom In": the key's name in brackets, then the label.
std::string menuText(const KeyBinding& binding);

// The key list of --help: per line two spaces, the keys in a column of 8, the text;
// a text's further lines indented to the same column.
std::string keyHelp();

} // namespace Korvo
