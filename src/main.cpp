/*
 * Seeds rand once from the clock before the viewer starts.
 */
#include <cstdlib>
#include <ctime>
#include "Viewer.h"

int main() {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  Korvo::Viewer::init();
  return 0;
}
