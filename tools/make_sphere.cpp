// Writes a unit icosphere (Generators::icosphere) as OBJ, for benchmarks and
// memory measurements on large closed meshes.
//   make_sphere SUBDIVISIONS OUTPUT.obj
// 20 * 4^k triangles: 6 gives 81 920, 7 gives 327 680, 8 gives 1 310 720.
#include "Generators.h"
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_sphere SUBDIVISIONS OUTPUT.obj\n");
    return 1;
  }
  char* end = nullptr;
  const long k = std::strtol(argv[1], &end, 10);
  if (*argv[1] == '\0' || *end != '\0' || k < 0 || k > 10) {
    std::fprintf(stderr, "make_sphere: SUBDIVISIONS must be an integer from 0 to 10\n");
    return 1;
  }
  return Korvo::Generators::writeObjFile(argv[2],
                                         Korvo::Generators::icosphere(static_cast<int>(k)));
}
