// How close Tab's preview frames are to the exact frames, on the bundled example (or
// the OBJ given): after an exact pass, a run of frames is previewed as the window
// previews them (previewAnimationFrame, the factor of that pass kept), and at some
// frames the exact pass of the same frame (a copy of the session, finishStripes) is
// compared with the preview:
//   angle   between the preview's and the exact eigenvector (B inner product), degrees
//   corners share of corners whose coordinate 0 differs by more than a tenth of a period
// and, for continuity, the same two figures between consecutive previews and between
// consecutive exact frames (the exact frames start each from the same random vector;
// the near-equal smallest eigenvalues mix differently from frame to frame). Also the
// time of one preview and of one exact frame.
//
//   build-bench/bench_preview [MESH.obj] [FRAMES]     (default 30 frames)
#include "Actions.h"
#include "Session.h"
#include "SolverThreads.h"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using namespace Korvo;

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

struct Picture {
  std::vector<double> x;      // the eigenvector (2 per vertex)
  std::vector<double> corner; // coordinate 0 per halfedge
};

Picture picture(const Session& session) {
  const Mesh& mesh = session.mesh;
  const StripeCoordinates& stripes = session.stripes();
  Picture p;
  p.x.resize(2 * mesh.vertices.size());
  for (const Vertex& v : mesh.vertices) {
    p.x[2 * v.index] = stripes.parameterization[size_t(v.index)].re;
    p.x[2 * v.index + 1] = stripes.parameterization[size_t(v.index)].im;
  }
  for (const HalfEdge& h : mesh.halfedges)
    p.corner.push_back(h.onBoundary ? 0. : stripes.texcoord[size_t(h.index)].re);
  return p;
}

// Degrees between the per-vertex unit values, weighted by the mass matrix's diagonal.
double angle(const Session& session, const Picture& a, const Picture& b) {
  double ab = 0., aa = 0., bb = 0.;
  for (size_t k = 0; k < a.x.size(); ++k) {
    const double m = session.operators().realMassMatrix.value(int(k), int(k));
    ab += m * a.x[k] * b.x[k];
    aa += m * a.x[k] * a.x[k];
    bb += m * b.x[k] * b.x[k];
  }
  return std::acos(std::min(1., std::fabs(ab) / std::sqrt(aa * bb))) * 180. / M_PI;
}

double corners(const Session& session, const Picture& a, const Picture& b) {
  size_t moved = 0, all = 0;
  for (size_t k = 0; k < a.corner.size(); ++k) {
    if (session.mesh.halfedges[k].onBoundary) continue;
    ++all;
    moved += std::fabs(std::remainder(a.corner[k] - b.corner[k], 2. * M_PI)) > M_PI / 5. ? 1 : 0;
  }
  return all ? double(moved) / double(all) : 0.;
}

} // namespace

int main(int argc, char** argv) {
  configureSolverThreads();
  const std::string path = argc > 1 ? argv[1] : LW_BENCH_EXAMPLE;
  const int frames = argc > 2 ? std::atoi(argv[2]) : 30;
  std::ostringstream quiet;
  std::streambuf* err = std::cerr.rdbuf(quiet.rdbuf());
  Session preview, exact;
  preview.setKeepPreviewState(true);
  if (preview.open(path) != 0 || exact.open(path) != 0) {
    std::cerr.rdbuf(err);
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }
  preview.processSmoothest();
  exact.processSmoothest();
  Picture lastPreview = picture(preview), lastExact = picture(exact);
  std::vector<double> previewTimes, exactTimes;
  std::printf("frame  preview-exact: angle corners | consecutive previews: angle corners | "
              "consecutive exact frames: angle corners\n");
  for (int frame = 1; frame <= frames; ++frame) {
    auto start = Clock::now();
    previewAnimationFrame(preview);
    previewTimes.push_back(seconds(start));
    start = Clock::now();
    exact.animationFrame();
    exactTimes.push_back(seconds(start));
    const Picture p = picture(preview), e = picture(exact);
    if (frame <= 3 || frame % 5 == 0)
      std::printf("%5d  %8.2f %7.3f | %8.2f %7.3f | %8.2f %7.3f\n", frame, angle(exact, p, e),
                  corners(exact, p, e), angle(exact, p, lastPreview),
                  corners(exact, p, lastPreview), angle(exact, e, lastExact),
                  corners(exact, e, lastExact));
    lastPreview = p;
    lastExact = e;
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0. : v[v.size() / 2];
  };
  std::cerr.rdbuf(err);
  std::printf("one preview frame: median %.4f s, one exact frame: median %.4f s\n",
              median(previewTimes), median(exactTimes));
  return 0;
}
