#pragma once
#include "Camera.h"
#include "Image.h"
#include "Session.h"
#include "Shader.h"
#include "ViewProjection.h"
#include <array>
#include <chrono>
#include <vector>

namespace Korvo {

// Draws a session's mesh the way the viewer shows it: the lit, striped
// surface from vertex buffers and a display list, singularity markers, the
// wireframe and field-line overlays and the selection. Needs no window: the
// window and the off-screen renderer both draw through it into whatever
// framebuffer is bound, with whatever OpenGL context is current (a
// compatibility context, since the faces with a zero and the overlays are
// recorded with immediate-mode calls).
//
// Files, relative to the folder given to loadResources:
// "shaders/vertex.glsl", "shaders/smooth.glsl" and "shaders/stripe.glsl". The
// stripes come from the shader alone: no image is read.
class SurfaceRenderer {
public:
  explicit SurfaceRenderer(const Session& session);
  SurfaceRenderer(const SurfaceRenderer&) = delete;
  SurfaceRenderer& operator=(const SurfaceRenderer&) = delete;

  // Builds the three shader programs from `dir` ("" for the working
  // directory, else a folder ending in '/'). Missing or broken files are
  // reported on standard error by Shader.
  void loadResources(const std::string& dir = "");

  // Writes the surface's buffers and re-records its lists from the mesh, and keeps the
  // corners of the picked face for the selection; every change of what the surface
  // shows ends with it. drawFrame reads neither the mesh nor the session, so a
  // frame may be drawn while another thread computes on them. `stripesOnly`: nothing
  // but the stripe coordinates changed since the last recording (a Tab frame: the
  // whole field turned, which keeps its singularities), so the per-face indices and
  // per-vertex normals of that recording are used again, and while the same faces have
  // a zero only the stripe values of the others are written, in place; the wireframe's
  // list is kept too.
  void updateDisplayList(bool stripesOnly = false);

  // One frame into the bound framebuffer over the current viewport: clears
  // to the clear colour, sets the viewer's perspective (45 degrees, near
  // 0.01, far 10000) and the eye at 2.5 * zoom on -z looking at the origin,
  // applies the camera, and (with `surface`) draws the surface, the markers
  // (ViewProjection::markerRadiusPixels on screen at any zoom) and the
  // selection. Without it only the matrices are left set up, for the pick
  // pass. The shaders get the eye and the light of the whole view, moved and
  // zoomed (ViewProjection::eye, light). Ends with no program current.
  //
  // A view that stands still is drawn multisampled (4 samples, fewer where
  // the driver has fewer): into a framebuffer of its own, resolved into the
  // bound one, which is bound again afterwards. Silhouettes and marker edges
  // are then smoothed like the stripes inside. Multisampling halved the frame
  // rate of the software rasteriser, so a view that changes from one frame to
  // the next (orbit, zoom, animation, a re-recorded surface) is drawn
  // directly, as before; the first frame after the view has stayed as it is
  // for a fifth of a second is multisampled, and later ones copy that picture
  // until something changes. `still` multisamples this frame whatever came before:
  // screenshots and the off-screen picture, which therefore get the same
  // pixels. Where no such framebuffer can be made frames are drawn directly.
  void drawFrame(const Camera& camera, bool surface = true, bool still = false);
  // Seconds until a frame drawn now would be the multisampled still picture of the
  // last frame's view; negative when no such frame is due (the picture is already
  // kept, or multisampling is unavailable). A window that redraws only on change
  // draws once more then.
  double secondsUntilStillFrame() const;

  // The strokes drawn over the surface (model coordinates), as polylines; a polyline of one
  // point shows as a dot. Kept by the renderer, so frames need no mesh for them.
  void setStrokes(const std::vector<std::vector<Vector>>& polylines);

  int mode = 0; // 0 smooth shaded, 1 wireframe
  bool showSingularities = false;
  bool showDirectionField = false; // field lines on, stripes off
  // The surface painted by the side each pixel is lit from, green for the
  // front and magenta for the back, instead of its colours: a check of the
  // lighting, not a view for users.
  bool sideView = false;

private:
  // The multisampled colour and depth buffers drawFrame draws into. Like the
  // display list they belong to the context and go with it.
  class MultisampleTarget {
  public:
    MultisampleTarget() = default;
    MultisampleTarget(const MultisampleTarget&) = delete;
    MultisampleTarget& operator=(const MultisampleTarget&) = delete;
    // Binds buffers of width x height for drawing (made or remade as needed);
    // false, with nothing bound, when the driver offers none.
    bool bind(int width, int height);
    // Resolves into the draw framebuffer `target`, binds it, and keeps the
    // resolved picture.
    void resolveInto(unsigned int target);
    // Copies the kept picture into `target` and binds it.
    void present(unsigned int target);
    bool holds() const { return kept; }
    bool unavailable() const { return failed; }
    void forget() { kept = false; }

  private:
    void release();
    // The multisampled buffers, and a plain colour buffer of the same format
    // that they are resolved into first: Mesa resolved straight into a window
    // of another channel order with red and blue swapped.
    unsigned int framebuffer = 0;
    unsigned int renderbuffers[2] = {0, 0};
    unsigned int resolved = 0;
    unsigned int resolvedColour = 0;
    int size[2] = {0, 0};
    bool failed = false; // once: a driver that cannot is not asked again
    bool kept = false;   // the resolved buffer holds the last still frame
  };
  // Everything a frame's picture depends on besides the mesh, whose changes
  // all end in updateDisplayList.
  struct FrameKey {
    std::array<double, 16> modelview{};
    std::array<double, 16> projection{};
    std::array<int, 4> viewport{};
    int mode = -1;
    bool showSingularities = false;
    bool showDirectionField = false;
    bool sideView = false;
    unsigned recording = 0;
    unsigned strokes = 0;
    bool operator==(const FrameKey&) const = default;
  };
  FrameKey frameKey() const;
  // Sets the matrices and the uniforms of the view; returns the view for the markers.
  ViewProjection setUpView(const Camera& camera);
  MultisampleTarget multisample;
  FrameKey lastFrame;
  std::chrono::steady_clock::time_point lastChange; // when lastFrame was first drawn
  unsigned recording = 0;                           // surfaces recorded so far
  void drawSurface(const ViewProjection& view);
  void drawMesh();
  void drawLines();
  void drawPolygons();
  // A face drawn from its corners: not a boundary loop, and without a zero of the
  // pattern (a singular face or a coordinate that winds around the face).
  bool plainFace(const Face& face) const;
  // Writes the plain faces' corners into plainBuffers; `keepGeometry`: only the stripe
  // values changed since the last call, so while the same faces are plain only they
  // are written again, in place.
  void fillSurfaceBuffers(bool keepGeometry);
  void drawPlainFaces();
  void drawZeroFaces(); // immediate mode, for zerosDL
  // The markers of the singular faces found by the last updateDisplayList, sized for
  // `view`.
  void drawFieldSingularities(const ViewProjection& view);
  void drawWireframe();
  void drawDirectionField();
  void drawSelection();
  void drawStrokes(const ViewProjection& view);

  const Session& session;
  const Mesh& mesh;
  // The plain faces' corners, drawn from one buffer per attribute: positions, normals,
  // corner markers and face indices, which a frame of Tab keeps, then the stripe
  // coordinates and the unit stripe values, which it rewrites in place. The faces with a
  // zero go into a display list.
  unsigned int plainBuffers[6] = {0, 0, 0, 0, 0, 0};
  std::vector<unsigned> plainFaces;        // the faces in plainBuffers, in order
  std::vector<HalfEdgeCIter> plainCorners; // their corners, in the buffers' order
  unsigned int zerosDL = 0;                // the faces with a zero
  unsigned int linesDL = 0;                // the wireframe and the field lines drawn over it
  unsigned int sphereDL = 0; // a unit sphere, placed and sized per marker by its program
  struct Marker {
    Vector centre; // the face's barycentre
    bool positive; // index > 0: red, else blue
  };
  std::vector<Marker> markers;
  Shader stripeShader;              // vertex.glsl + stripe.glsl: faces drawn from their corners
  Shader zeroShader;                // the same with ZERO_FACES: faces where the pattern has a zero
  Shader smoothShader;              // vertex.glsl with MARKER + smooth.glsl
  unsigned int texture = 0;         // bound to unit 0 while the surface is drawn (0: none)
  std::vector<Vector> selection;    // corners of the picked face, empty for none
  std::vector<double> faceIndex;    // fieldIndex per face, of the last recording
  std::vector<Vector> vertexNormal; // Vertex::normal per vertex, of the last recording

  // setStrokes' polylines, and how many calls there were (for the frame key).
  std::vector<std::vector<Vector>> strokes;
  unsigned strokeChanges = 0;
};

// The pixels of the bound framebuffer's width x height lower-left corner as
// a screenshot stores them (Image::write): blue, green, red, bottom row first.
Image readFramebuffer(int width, int height);

} // namespace Korvo
