#pragma once
#include "Image.h"
#include "Session.h"
#include "ViewerState.h"
#include <functional>
#include <string>

namespace Korvo {

// Pictures of a session's mesh without a display: an OpenGL context on
// Mesa's surfaceless EGL platform (llvmpipe, no X server or device needed)
// drawing into a framebuffer object with 8-bit RGBA colour and a 24-bit
// depth buffer, through the same SurfaceRenderer, shaders and texture as the
// window. What is shown is what the window shows after a computation:
// singularity markers on (unless options.markers is false), field lines off,
// the view's display mode.
//
// The shaders are read from `resourceDir` + "shaders/" as
// SurfaceRenderer::loadResources does.
//
// Returns 0 and fills `image` (as the viewer's screenshot stores it) on
// success; 1 with one line on standard error when no context can be made
// ("Error: no off-screen OpenGL context: <reason>").
struct RenderOptions {
  bool markers = true;   // the singularity markers, as the window's `*` key shows them
  bool sideView = false; // SurfaceRenderer::sideView: a check of the lighting
  // Frames drawn before the picture, as Tab's animation draws them: after the surface
  // is recorded and drawn, each call that returns true (having changed the session's
  // stripes alone, as a Tab frame does) records the stripes again and draws them. The
  // picture then shows the surface as the window keeps it after those frames.
  std::function<bool()> nextFrame;
};
int renderView(const Session& session, const ViewerState& view, int width, int height,
               const std::string& resourceDir, Image& image, const RenderOptions& options = {});

// renderView, then Image::writePng to `path`. 0 or 1.
int renderPng(const Session& session, const ViewerState& view, int width, int height,
              const std::string& resourceDir, const std::string& path,
              const RenderOptions& options = {});

} // namespace Korvo
