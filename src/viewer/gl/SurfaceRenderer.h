#pragma once
#include "Camera.h"
#include "Image.h"
#include "Session.h"
#include "Shader.h"
#include <vector>

namespace Korvo {

// Draws a session's mesh the way the viewer shows it: the lit, striped
// surface through a display list, singularity markers, the wireframe and
// field-line overlays and the selection. Needs no window: the window and the
// off-screen renderer both draw through it into whatever framebuffer is
// bound, with whatever OpenGL context is current (a compatibility context,
// since the surface is recorded with immediate-mode calls).
//
// Files, relative to the folder given to loadResources:
// "shaders/vertex.glsl", "shaders/smooth.glsl" and "shaders/stripe.glsl". The
// stripes come from the shader alone; createTexture (of an image such as
// "data/GridRedBlue.tga") is not called.
class SurfaceRenderer {
public:
  explicit SurfaceRenderer(const Session& session);
  SurfaceRenderer(const SurfaceRenderer&) = delete;
  SurfaceRenderer& operator=(const SurfaceRenderer&) = delete;

  // Builds the three shader programs from `dir` ("" for the working
  // directory, else a folder ending in '/'). Missing or broken files are
  // reported on standard error by Shader.
  void loadResources(const std::string& dir = "");

  // Re-records the surface display list from the mesh, and keeps the corners
  // of the picked face for the selection; every change of what the surface
  // shows ends with it. drawFrame reads neither the mesh nor the session, so a
  // frame may be drawn while another thread computes on them.
  void updateDisplayList();

  // One frame into the bound framebuffer over the current viewport: clears
  // to the clear colour, sets the viewer's perspective (45 degrees, near
  // 0.01, far 10000) and the eye at 2.5 * zoom on -z looking at the origin,
  // applies the camera, and (with `surface`) draws the surface and the
  // selection. Without it only the matrices are left set up, for the pick
  // pass. Ends with no program current.
  void drawFrame(const Camera& camera, bool surface = true);

  int mode = 0; // 0 smooth shaded, 1 wireframe
  bool showSingularities = false;
  bool showDirectionField = false; // field lines on, stripes off

private:
  void drawSurface();
  void drawMesh();
  void drawPolygons();
  // The faces without (zeros false) or with a zero of the pattern: a
  // singular face or a coordinate that winds around the face.
  void drawFaces(bool zeros);
  void drawFieldSingularities();
  void drawWireframe();
  void drawDirectionField();
  void drawIsolatedVertices();
  void drawSelection();
  void createTexture(const std::string& path);

  const Session& session;
  const Mesh& mesh;
  unsigned int surfaceDL = 0;    // display list of the surface, 0 for none
  Shader stripeShader;           // vertex.glsl + stripe.glsl: faces drawn from their corners
  Shader zeroShader;             // the same with ZERO_FACES: faces where the pattern has a zero
  Shader smoothShader;           // vertex.glsl + smooth.glsl
  unsigned int texture = 0;      // bound to unit 0 while the surface is drawn (0: none)
  std::vector<Vector> selection; // corners of the picked face, empty for none
};

// The pixels of the bound framebuffer's width x height lower-left corner as
// a screenshot stores them (Image::write): blue, green, red, bottom row first.
Image readFramebuffer(int width, int height);

} // namespace Korvo
