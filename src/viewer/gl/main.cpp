#include "Viewer.h"
#include <cstdlib>
#include <ctime>

int main() {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  Korvo::Viewer::init();
  return 0;
}
