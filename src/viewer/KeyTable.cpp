/*
 * Key presses, menu choices, menu texts and the key list of --help are all answered from one
 * table, built on the first call of keyTable and constant from then on. findKey and menuEntry turn
 * an input into a pointer to a binding in that table, or nullptr; menuEntries and menuText give
 * what a menu shows, and keyHelp prints the lines. The bindings handed out live inside the static
 * table, so callers can keep the pointers and must not free them.
 */
#include "KeyTable.h"
#include <algorithm>
#include <iomanip>
#include <sstream>

namespace Korvo {

namespace {

using Shift = KeyBinding::Shift;
using C = ViewerCommand;

// Goes through unsigned char because plain char may be signed: a character above 127 would
// otherwise become a negative code. Shift stays Ignored, so the binding matches with or without
// Shift.
KeyBinding key(char code, ViewerCommand command) {
  KeyBinding b;
  b.code = static_cast<unsigned char>(code);
  b.command = command;
  return b;
}

// Shift has to be named here because an arrow can stand in the table twice: Up without Shift zooms
// in, Up with Shift moves the model.
KeyBinding special(int code, Shift shift, ViewerCommand command) {
  KeyBinding b;
  b.special = true;
  b.code = code;
  b.shift = shift;
  b.command = command;
  return b;
}

// Works on its own copy, so the key part stays as key or special made it. `place` only sorts the
// menu; the number an entry is found by is its command's value.
KeyBinding entry(KeyBinding b, ViewerMenu menu, int place, const char* label) {
  b.menu = menu;
  b.menuPlace = place;
  b.label = label;
  return b;
}

KeyBinding mainEntry(char code, ViewerCommand command, int place, const char* label) {
  return entry(key(code, command), ViewerMenu::Main, place, label);
}

KeyBinding viewEntry(KeyBinding b, int place, const char* label) {
  return entry(b, ViewerMenu::View, place, label);
}

// Row order is the order of --help and the order findKey searches. Menus go by the place numbers
// instead, so Clear Strokes (place 9) can stand before Write Mesh (place 6) here. A new menu entry
// needs a command not yet used in its menu, or menuEntry finds only the one placed first.
std::vector<KeyLine> makeTable() {
  return {
      {"space",
       "process the mesh: smoothest field, then stripes",
       "space",
       "compute the smoothest field and the stripes",
       {mainEntry(' ', C::Process, 0, "Process Mesh")}},
      {"c",
       "curvature-aligned field, then stripes",
       "`c`",
       "compute the curvature-aligned field and the stripes",
       {mainEntry('c', C::ProcessCurvature, 1, "Curvature-Aligned Field")}},
      {"e",
       "edit the field: Alt-click two faces to move or create singularities",
       "`e`",
       "edit mode: the field becomes a trivial-connection field; Alt-click two faces to "
       "create, cancel or move a singularity pair",
       {mainEntry('e', C::EditField, 2, "Edit Field")}},
      {nullptr,
       "",
       "Alt + click",
       "select a face (in edit mode every second pick edits singularities)",
       {}},
      {nullptr,
       "",
       "Shift + left drag",
       "paint a stroke on the surface; when the button is released the field is aligned to "
       "it and the stripes follow (see [Painting strokes](#painting-strokes-in-the-viewer))",
       {}},
      {"+ -",
       "stripe frequency times or divided by 1.1",
       "`+` `=` / `-` `_`",
       "stripe frequency \u00d7 1.1 / \u00f7 1.1 (it stops, with a line in the window, at the "
       "end of the mesh's range); computed ahead while the window rests, so it usually shows "
       "at once (see [Keys computed ahead](#keys-computed-ahead))",
       {key('+', C::MoreStripes), key('=', C::MoreStripes), key('-', C::FewerStripes),
        key('_', C::FewerStripes)}},
      {"( )",
       "turn the field left or right",
       "`(` / `)`",
       "turn the field left / right by \u03c0/32 (computed ahead likewise)",
       {key('(', C::TurnLeft), key(')', C::TurnRight)}},
      {"Tab",
       "animate the stripes (on / off)",
       "Tab",
       "animate: the stripes turn continuously, each frame a quick preview (see [Tab's "
       "animation](#tabs-animation)); Tab again stops and computes the exact stripes of the "
       "last frame",
       {key(kTab, C::Animate)}},
      {"1 2",
       "one or two stripe coordinates from the next computation on",
       "`1` / `2`",
       "one stripe coordinate (stripes) or two (grid), used from the next computation",
       {mainEntry('1', C::OneCoordinate, 3, "One Coordinate"),
        mainEntry('2', C::TwoCoordinates, 4, "Two Coordinates")}},
      {"*",
       "singularity markers on / off",
       "`*`",
       "show / hide singularities (red +, blue \u2212)",
       {key('*', C::Singularities)}},
      {"d",
       "direction field lines on / off",
       "`d`",
       "show / hide the field lines",
       {key('d', C::DirectionField)}},
      {"s f",
       "smooth shaded / wireframe",
       "`s` / `f`",
       "smooth shaded / wireframe",
       {viewEntry(key('s', C::SmoothShaded), 0, "Smooth Shaded"),
        viewEntry(key('f', C::Wireframe), 1, "Wireframe")}},
      {"Up Down",
       "zoom in / out; Shift+arrows move the model",
       "\u2191 / \u2193",
       "zoom in / out; with Shift, move the model (also \u2190 \u2192); steps are relative to "
       "the model's size",
       {viewEntry(special(kSpecialUp, Shift::Without, C::ZoomIn), 2, "Zoom In"),
        viewEntry(special(kSpecialDown, Shift::Without, C::ZoomOut), 3, "Zoom Out"),
        special(kSpecialUp, Shift::With, C::MoveUp),
        special(kSpecialDown, Shift::With, C::MoveDown),
        special(kSpecialLeft, Shift::With, C::MoveLeft),
        special(kSpecialRight, Shift::With, C::MoveRight)}},
      {"h",
       "reset the view (the whole model, unrotated)",
       "`h`",
       "reset the view: the whole model, unrotated, in the middle of the window",
       {viewEntry(key('h', C::ResetView), 4, "Reset View")}},
      {"r",
       "reload the mesh",
       "`r`",
       "reload the mesh from its file; ends edit mode (the reloaded mesh has no field)",
       {mainEntry('r', C::ResetMesh, 5, "Reset Mesh")}},
      {"x",
       "clear the painted strokes (the field is aligned again without them)",
       "`x`",
       "clear the painted strokes; a field aligned to them is computed again without them",
       {mainEntry('x', C::ClearStrokes, 9, "Clear Strokes")}},
      {"w",
       "write the mesh with its stripe coordinates, and the strokes",
       "`w`",
       "write the mesh with its stripe coordinates (`NAME.stripes.obj`, or "
       "`../../../output.obj` without a mesh argument: [Files](#files)), and the strokes, "
       "when there are any, beside it (`NAME.strokes.obj` or `../../../strokes.obj`)",
       {mainEntry('w', C::WriteMesh, 6, "Write Mesh")}},
      {"l",
       "write the stripes' centre lines (OBJ polylines; needs stripes)",
       "`l`",
       "write the stripes' centre lines as OBJ polylines (`NAME.curves.obj` or "
       "`../../../curves.obj`); refused, the old file kept, until stripes are computed",
       {mainEntry('l', C::WriteCurves, 7, "Write Curves")}},
      {"v",
       "write a line drawing of the view (SVG; needs stripes)",
       "`v`",
       "write an SVG line drawing of the view, visible curves and silhouette "
       "(`NAME.drawing.svg` or `../../../drawing.svg`); likewise",
       {mainEntry('v', C::WriteDrawing, 8, "Write Drawing")}},
      {"\\",
       "screenshot (TGA and PNG)",
       "`\\`",
       "screenshot, TGA and PNG (`NAME.screenshot00000000.tga` or "
       "`frames/viewer00000000.tga`, ...), numbered on from the pictures already there, never "
       "replacing one",
       {mainEntry('\\', C::Screenshot, 10, "Screenshot")}},
      {"Esc",
       "store the view in .viewer_state.txt and exit; writes asked for\n"
       "before it are finished first (a second Esc exits without them)",
       "Esc",
       "store the view in `.viewer_state.txt` and exit; a write asked for before it (`w`, "
       "`l`, `v`, `\\`) is finished first (the window says which), and a second Esc exits "
       "without it",
       // GLUT never sends 27 as a special key, but should one, it is Esc as well.
       {mainEntry(kEscape, C::Exit, 11, "Exit"), special(kEscape, Shift::Ignored, C::Exit)}},
  };
}

// The special codes must be told apart first, as they overlap with characters: 101 is Up as a
// special key but 'e' as a character.
std::string keyName(const KeyBinding& b) {
  if (b.special) {
    switch (b.code) {
    case kSpecialUp:
      return "\u2191";
    case kSpecialDown:
      return "\u2193";
    case kSpecialLeft:
      return "\u2190";
    case kSpecialRight:
      return "\u2192";
    default:
      return "key " + std::to_string(b.code);
    }
  }
  if (b.code == ' ') return "space";
  if (b.code == kEscape) return "esc";
  if (b.code == kTab) return "tab";
  return std::string(1, static_cast<char>(b.code));
}

} // namespace

// A function-local static is built once, at the first call, even when several threads make it. The
// vector does not change afterwards, which keeps the addresses from findKey and menuEntries valid.
const std::vector<KeyLine>& keyTable() {
  static const std::vector<KeyLine> table = makeTable();
  return table;
}

// Returns the first match in table order. In the last test Ignored matches either way, otherwise
// being With must equal `shift`. For Up (special, 101) with Shift held, the Zoom In binding is
// Without, so false == true fails and the search goes on to MoveUp.
const KeyBinding* findKey(bool special, int code, bool shift) {
  for (const KeyLine& line : keyTable())
    for (const KeyBinding& b : line.keys)
      if (b.special == special && b.code == code &&
          (b.shift == Shift::Ignored || (b.shift == Shift::With) == shift))
        return &b;
  return nullptr;
}

// The test for None matters because bindings without a menu entry carry None themselves and would
// all be listed; asking for None gives an empty list.
std::vector<const KeyBinding*> menuEntries(ViewerMenu menu) {
  std::vector<const KeyBinding*> entries;
  for (const KeyLine& line : keyTable())
    for (const KeyBinding& b : line.keys)
      if (menu != ViewerMenu::None && b.menu == menu) entries.push_back(&b);
  // The places decide, not the rows; entries with the same place would keep their table order.
  std::stable_sort(entries.begin(), entries.end(), [](const KeyBinding* a, const KeyBinding* b) {
    return a->menuPlace < b->menuPlace;
  });
  return entries;
}

// `value` is the command's number, not the position: Write Mesh sits at place 6 of the main menu
// and is found by 2. The search stays within one menu, so 4, Smooth Shaded, gives nullptr for
// Main.
const KeyBinding* menuEntry(ViewerMenu menu, int value) {
  for (const KeyBinding* b : menuEntries(menu))
    if (static_cast<int>(b->command) == value) return b;
  return nullptr;
}

std::string menuText(const KeyBinding& binding) {
  return "[" + keyName(binding) + "] " + binding.label;
}

std::string keyHelp() {
  std::ostringstream out;
  for (const KeyLine& line : keyTable()) {
    if (!line.helpKeys) continue;
    // The width holds for the next output only, so it is set again for each line. It pads but
    // never cuts: keys longer than 8 characters would push their text to the right.
    out << "  " << std::left << std::setw(8) << line.helpKeys;
    for (const char* c = line.help; *c; ++c) {
      out << *c;
      // 10 is the two leading spaces plus the column of 8, which puts a continued text under its
      // first line.
      if (*c == '\n') out << std::string(10, ' ');
    }
    out << "\n";
  }
  return out.str();
}

} // namespace Korvo
