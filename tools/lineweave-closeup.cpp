// Viewer states for close-ups of a processed mesh: lists the faces where the
// pattern has a zero (a line-field singularity or a stripe coordinate that
// winds around the face) and writes a ".viewer_state.txt" text that centres
// one of them, for figures and for checking how such faces are drawn.
//
//   lineweave-closeup INPUT.obj [--field smoothest|curvature] [--coordinates 1|2]
//                     [--face N --span S [--size W H]]
//
// Without --face: one line per such face, "face N field K winding A B at X Y Z" with
// the line-field index K, the windings of the two coordinates and the
// face's centre. With
// --face: the state text for face N with S model units across the window's
// height (default window 1000 x 740).
#include "OutOfMemory.h"
#include "Session.h"
#include "ViewerState.h"
#include <array>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  using namespace Korvo;
  if (argc < 2) {
    std::cerr << "usage: lineweave-closeup INPUT.obj [--field smoothest|curvature] "
                 "[--coordinates 1|2] [--face N --span S [--size W H]]"
              << std::endl;
    return 1;
  }
  bool curvature = false;
  unsigned coordinates = 1;
  int face = -1;
  double span = 0.;
  int width = 1000, height = 740;
  for (int k = 2; k < argc; k++) {
    const std::string arg = argv[k];
    auto value = [&]() -> std::string {
      if (k + 1 >= argc) {
        std::cerr << "lineweave-closeup: " << arg << " needs a value" << std::endl;
        std::exit(1);
      }
      return argv[++k];
    };
    if (arg == "--field") {
      curvature = value() == "curvature";
    } else if (arg == "--coordinates") {
      coordinates = unsigned(std::stoi(value()));
    } else if (arg == "--face") {
      face = std::stoi(value());
    } else if (arg == "--span") {
      span = std::stod(value());
    } else if (arg == "--size") {
      width = std::stoi(value());
      height = std::stoi(value());
    } else {
      std::cerr << "lineweave-closeup: unknown option '" << arg << "'" << std::endl;
      return 1;
    }
  }

  // Standard output carries the list or the state file alone: the computation's
  // progress lines go to standard error.
  std::streambuf* const out = std::cout.rdbuf(std::cerr.rdbuf());
  Session session;
  const int opened = reportingOutOfMemory(session, std::string("read mesh file ") + argv[1], [&] {
    if (session.open(argv[1]) != 0) return 1;
    session.setCoordinates(coordinates);
    if (curvature) {
      session.processCurvature();
    } else {
      session.processSmoothest();
    }
    return 0;
  });
  std::cout.rdbuf(out);
  if (opened != 0) return 1;
  const Mesh& mesh = session.mesh;

  if (face < 0) {
    for (const Face& f : mesh.faces) {
      if (f.isBoundary()) continue;
      const double k = fieldIndex(session.operators(), session.lineField(), f);
      const std::array<double, 2>& winding = session.stripes().paramIndex[size_t(f.index)];
      if (k == 0. && winding[0] == 0. && winding[1] == 0.) continue;
      std::cout << "face " << f.index << " field " << k << " winding " << winding[0] << " "
                << winding[1] << " at " << f.barycenter().x << " " << f.barycenter().y << " "
                << f.barycenter().z << "\n";
    }
    return 0;
  }
  if (face >= int(mesh.faces.size()) || mesh.faces[face].isBoundary() || !(span > 0.)) {
    std::cerr << "lineweave-closeup: --face needs a triangle's index and --span a positive size"
              << std::endl;
    return 1;
  }
  const Face& f = mesh.faces[face];
  std::cout << formatViewerState(
      closeUpState(f.barycenter(), f.normal(), span, width, height, &mesh));
  return 0;
}
