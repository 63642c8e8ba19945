/*
 * Turns the command line into one mesh path and passes it to Viewer::init. Arguments are judged
 * from left to right, and the first help flag or unexpected argument ends the run before the
 * viewer starts, with status 0 for help and 1 for an error.
 */
#include "Viewer.h"
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>

namespace {

const char* const kUsage = "Usage: lineweave [MESH] [--help]";

void printHelp() {
  std::cout << kUsage << "\n"
            << "Shows MESH (default ../../../input.obj) with its stripe pattern.\n"
            << "\n"
            << "Keys:\n"
            << "  space   process the mesh: smoothest field, then stripes\n"
            << "  c       curvature-aligned field, then stripes\n"
            << "  e       edit the field: Alt-click two faces to move or create singularities\n"
            << "  + -     stripe frequency times or divided by 1.1\n"
            << "  ( )     turn the field left or right\n"
            << "  Tab     animate the stripes (on / off)\n"
            << "  1 2     one or two stripe coordinates from the next computation on\n"
            << "  *       singularity markers on / off\n"
            << "  d       direction field lines on / off\n"
            << "  s f     smooth shaded / wireframe\n"
            << "  Up Down zoom in / out; Shift+arrows move the model\n"
            << "  v       reset the view\n"
            << "  r       reload the mesh\n"
            << "  w       write ../../../output.obj\n"
            << "  \\       screenshot to frames/viewer########.tga\n"
            << "  Esc     store the view in .viewer_state.txt and exit\n"
            << "Drag with the left button to turn the model; the right button opens the menu.\n";
}

} // namespace

int main(int argc, char** argv) {
  // Relative, so it is resolved against the working directory, not the program's own folder.
  std::string mesh = "../../../input.obj";
  bool meshGiven = false;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      printHelp();
      return 0;
    }
    // A leading dash is not accepted as a path: a mesh called -a.obj has to be given as ./-a.obj.
    // For "a.obj b.obj" the second is refused because meshGiven is already set.
    if (argv[i][0] == '-' || meshGiven) {
      std::cerr << "Error: unexpected argument " << argv[i] << std::endl;
      std::cerr << kUsage << std::endl;
      return 1;
    }
    mesh = argv[i];
    meshGiven = true;
  }
  // Seeded before init, so std::rand calls made from there on follow this seed.
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  Korvo::Viewer::init(mesh);
  return 0;
}
