#include "Framebuffer.h"
#include "SingularFace.h"
#include "SurfaceRenderer.h"
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

namespace Korvo {

namespace {

// How long a view must stay as it is before it is multisampled: longer than
// the gaps between the events of a drag, so that a moving view is never.
constexpr double kSettleSeconds = 0.2;

void setUniform3(Shader& shader, const char* name, const Vector& v) {
  shader.enable();
  glUniform3f(glGetUniformLocation(shader, name), static_cast<float>(v.x), static_cast<float>(v.y),
              static_cast<float>(v.z));
  shader.disable();
}

void setUniform1(Shader& shader, const char* name, float value) {
  shader.enable();
  glUniform1f(glGetUniformLocation(shader, name), value);
  shader.disable();
}

void vertex(const Vector& p) { glVertex3d(p.x, p.y, p.z); }
void normal(const Vector& n) { glNormal3d(n.x, n.y, n.z); }

// Marker of corner i on texture unit 1: the barycentric corner of the first
// three corners, zero for any further one.
void cornerMarker(int i) {
  glMultiTexCoord3f(GL_TEXTURE1, i == 0 ? 1.f : 0.f, i == 1 ? 1.f : 0.f, i == 2 ? 1.f : 0.f);
}

// A singular face as one triangle carrying its corner phase functions
// (SingularFace.h): coordinate 0's on texture unit 0, coordinate 1's on unit
// 3, and 0 in q of the barycentric marker on unit 1, which tells the stripe
// program that the face is singular (regular corners have q = 1).
void drawSingularFace(const StripeCoordinates& stripes, const Face& face, bool twoCoordinates) {
  const std::array<SingularCorner, 3> corners =
      singularCorners(face, stripes.loopPhase[size_t(face.index)], twoCoordinates ? 2 : 1);
  for (int i = 0; i < 3; i++) {
    const SingularCorner& c = corners[i];
    normal(c.normal);
    glMultiTexCoord4d(GL_TEXTURE1, i == 0 ? 1. : 0., i == 1 ? 1. : 0., i == 2 ? 1. : 0., 0.);
    glMultiTexCoord4d(GL_TEXTURE0, c.phase[0][0], c.phase[0][1], c.phase[0][2], 0.);
    glMultiTexCoord4d(GL_TEXTURE3, c.phase[1][0], c.phase[1][1], c.phase[1][2], 0.);
    vertex(c.position);
  }
}

// A sphere around the origin as separate triangles with unit normals, `slices`
// around the z axis and `stacks` from pole to pole, the caps as triangles to
// the poles (no zero-area triangles). Drawn here rather than by GLUT, so that
// drawing needs no window system.
void drawSphere(double radius, int slices, int stacks) {
  auto point = [&](int stack, int slice) {
    const double theta = M_PI * stack / stacks, phi = 2. * M_PI * slice / slices;
    return Vector(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
                  std::cos(theta));
  };
  auto corner = [&](const Vector& n) {
    normal(n);
    vertex(radius * n);
  };
  glBegin(GL_TRIANGLES);
  for (int stack = 0; stack < stacks; stack++)
    for (int slice = 0; slice < slices; slice++) {
      const Vector a = point(stack, slice), b = point(stack + 1, slice),
                   c = point(stack + 1, slice + 1), d = point(stack, slice + 1);
      if (stack + 1 < stacks) corner(a), corner(b), corner(c);
      if (stack > 0) corner(a), corner(c), corner(d);
    }
  glEnd();
}

} // namespace

SurfaceRenderer::SurfaceRenderer(const Session& session) : session(session), mesh(session.mesh) {}

void SurfaceRenderer::loadResources(const std::string& dir) {
  smoothShader.loadVertex((dir + "shaders/vertex.glsl").c_str(), "#define MARKER\n");
  smoothShader.loadFragment((dir + "shaders/smooth.glsl").c_str());
  stripeShader.loadVertex((dir + "shaders/vertex.glsl").c_str());
  stripeShader.loadFragment((dir + "shaders/stripe.glsl").c_str());
  zeroShader.loadVertex((dir + "shaders/vertex.glsl").c_str());
  zeroShader.loadFragment((dir + "shaders/stripe.glsl").c_str(), "#define ZERO_FACES\n");
}

void SurfaceRenderer::updateDisplayList(bool stripesOnly) {
  // Evaluated once per recording rather than once per corner or pass, and kept for a
  // recording of new stripes alone.
  const bool keepGeometry = stripesOnly && faceIndex.size() == mesh.faces.size() &&
                            vertexNormal.size() == mesh.vertices.size();
  const FieldOperators& ops = session.operators();
  const LineField& field = session.lineField();
  if (!keepGeometry) {
    faceIndex = faceFieldIndices(mesh, ops, field);
    vertexNormal.clear();
    vertexNormal.reserve(mesh.vertices.size());
    for (const Vertex& v : mesh.vertices) vertexNormal.push_back(v.normal());
  }

  recording++;
  fillSurfaceBuffers(keepGeometry);
  if (zerosDL) glDeleteLists(zerosDL, 1);
  zerosDL = glGenLists(1);
  glNewList(zerosDL, GL_COMPILE);
  drawZeroFaces();
  glEndList();
  // The wireframe depends on the positions alone; the field lines on the field, which a
  // frame of new stripes alone may have turned.
  if (!keepGeometry || showDirectionField || !linesDL) {
    if (linesDL) glDeleteLists(linesDL, 1);
    linesDL = glGenLists(1);
    glNewList(linesDL, GL_COMPILE);
    drawLines();
    glEndList();
  }

  // Markers are drawn per frame, since their size in model units follows the view.
  markers.clear();
  if (session.solved()) {
    for (const Face& face : mesh.faces) {
      const double k = field.degree == 2 ? faceIndex[size_t(&face - mesh.faces.data())]
                                         : fieldIndex(ops, field, face);
      if (k != 0.) markers.push_back(Marker{face.barycenter(), k > 0.});
    }
  }

  selection.clear();
  const int picked = session.pickedFace();
  if (picked >= 0) {
    HalfEdgeCIter h = mesh.faces[picked].he;
    do {
      selection.push_back(h->vertex->position);
      h = h->next;
    } while (h != mesh.faces[picked].he);
  }
}

bool SurfaceRenderer::MultisampleTarget::bind(int width, int height) {
  if (failed || width <= 0 || height <= 0) return false;
  if (framebuffer && (size[0] != width || size[1] != height)) release();
  if (!framebuffer) {
    GLint most = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &most);
    const GLsizei samples = std::min(4, static_cast<int>(most));
    if (samples < 2) {
      failed = true;
      return false;
    }
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    renderbuffers[0] = attachRenderbuffer(GL_COLOR_ATTACHMENT0, GL_RGBA8, samples, width, height);
    renderbuffers[1] =
        attachRenderbuffer(GL_DEPTH_ATTACHMENT, GL_DEPTH_COMPONENT24, samples, width, height);
    bool complete = framebufferComplete();
    glGenFramebuffers(1, &resolved);
    glBindFramebuffer(GL_FRAMEBUFFER, resolved);
    resolvedColour = attachRenderbuffer(GL_COLOR_ATTACHMENT0, GL_RGBA8, 0, width, height);
    complete = complete && framebufferComplete();
    size[0] = width;
    size[1] = height;
    if (!complete) {
      release();
      failed = true;
      return false;
    }
  }
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  return true;
}

void SurfaceRenderer::MultisampleTarget::resolveInto(unsigned int target) {
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolved);
  glBlitFramebuffer(0, 0, size[0], size[1], 0, 0, size[0], size[1], GL_COLOR_BUFFER_BIT,
                    GL_NEAREST);
  kept = true;
  present(target);
}

void SurfaceRenderer::MultisampleTarget::present(unsigned int target) {
  glBindFramebuffer(GL_READ_FRAMEBUFFER, resolved);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
  glBlitFramebuffer(0, 0, size[0], size[1], 0, 0, size[0], size[1], GL_COLOR_BUFFER_BIT,
                    GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, target);
}

void SurfaceRenderer::MultisampleTarget::release() {
  if (!framebuffer) return;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteRenderbuffers(2, renderbuffers);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteRenderbuffers(1, &resolvedColour);
  glDeleteFramebuffers(1, &resolved);
  framebuffer = resolved = resolvedColour = 0;
  renderbuffers[0] = renderbuffers[1] = 0;
  kept = false;
}

SurfaceRenderer::FrameKey SurfaceRenderer::frameKey() const {
  FrameKey key;
  glGetDoublev(GL_MODELVIEW_MATRIX, key.modelview.data());
  glGetDoublev(GL_PROJECTION_MATRIX, key.projection.data());
  glGetIntegerv(GL_VIEWPORT, key.viewport.data());
  key.mode = mode;
  key.showSingularities = showSingularities;
  key.showDirectionField = showDirectionField;
  key.sideView = sideView;
  key.recording = recording;
  key.strokes = strokeChanges;
  return key;
}

void SurfaceRenderer::drawFrame(const Camera& camera, bool surface, bool still) {
  GLint target = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &target);
  const ViewProjection view = setUpView(camera);
  if (!surface) {
    // The pick pass draws its own picture of exact colours into the bound framebuffer.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return;
  }
  const FrameKey key = frameKey();
  const auto now = std::chrono::steady_clock::now();
  if (!(key == lastFrame)) {
    lastFrame = key;
    lastChange = now;
    multisample.forget();
  }
  if (multisample.holds()) {
    multisample.present(static_cast<unsigned int>(target));
    return;
  }
  const bool settled = now - lastChange >= std::chrono::duration<double>(kSettleSeconds);
  const bool multisampled = (still || settled) && key.viewport[0] == 0 && key.viewport[1] == 0 &&
                            multisample.bind(key.viewport[2], key.viewport[3]);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  stripeShader.enable();
  drawSurface(view);
  stripeShader.disable();
  if (multisampled) multisample.resolveInto(static_cast<unsigned int>(target));
}

double SurfaceRenderer::secondsUntilStillFrame() const {
  if (multisample.holds() || multisample.unavailable()) return -1.;
  if (lastFrame.viewport[0] != 0 || lastFrame.viewport[1] != 0 || lastFrame.viewport[2] <= 0)
    return -1.;
  const std::chrono::duration<double> since = std::chrono::steady_clock::now() - lastChange;
  return std::max(0., kSettleSeconds - since.count());
}

// The view's matrices and uniforms, for a frame or the pick pass.
ViewProjection SurfaceRenderer::setUpView(const Camera& camera) {
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  const double aspect = viewport[3] > 0 ? double(viewport[2]) / double(viewport[3]) : 1.;
  gluPerspective(45., aspect, 0.01, 10000.);

  const double eyeDistance = 2.5 * camera.zoom;
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  gluLookAt(0., 0., -eyeDistance, 0., 0., 0., 0., 1., 0.);

  // Eye and light in model coordinates through the inverse of the whole view, its
  // translation included: a view moved off-centre is lit from where it is seen.
  const ViewProjection view(camera, viewport[2], viewport[3]);
  const Vector eye = view.eye(), light = view.light();
  for (Shader* shader : {&smoothShader, &stripeShader, &zeroShader}) {
    setUniform3(*shader, "eye", eye);
    setUniform3(*shader, "light", light);
  }
  setUniform1(stripeShader, "sideView", sideView ? 1.f : 0.f);
  setUniform1(zeroShader, "sideView", sideView ? 1.f : 0.f);

  camera.setView();
  return view;
}

void SurfaceRenderer::drawSurface(const ViewProjection& view) {
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_LIGHTING);
  drawMesh();
  drawFieldSingularities(view);
  glCallList(linesDL);
  drawSelection();
  drawStrokes(view);
  glPopAttrib();
}

void SurfaceRenderer::setStrokes(const std::vector<std::vector<Vector>>& polylines) {
  strokes = polylines;
  strokeChanges++;
}

// Strokes lie on the surface, and are drawn lifted towards the eye by a few pixels' worth:
// the chords between their points cut slightly into a curved surface, and would vanish
// there. They still hide behind the parts of the model in front of them.
void SurfaceRenderer::drawStrokes(const ViewProjection& view) {
  constexpr double kLiftPixels = 4.;
  const Vector eye = view.eye();
  if (strokes.empty()) return;
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glUseProgram(0);
  glDisable(GL_LIGHTING);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glColor3f(0.1f, 0.75f, 0.1f);
  glLineWidth(3.f);
  glPointSize(6.f);
  for (const std::vector<Vector>& line : strokes) {
    glBegin(line.size() == 1 ? GL_POINTS : GL_LINE_STRIP);
    for (const Vector& p : line) {
      const Vector towards = eye - p;
      const double distance = towards.norm();
      const double lift = kLiftPixels * view.pixelSize(view.project(p).depth);
      vertex(distance > lift ? p + (lift / distance) * towards : p);
    }
    glEnd();
  }
  glPopAttrib();
}

void SurfaceRenderer::drawSelection() {
  if (selection.empty()) return;

  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glDisable(GL_LIGHTING);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL); // the surface's offset can round away; equal depth passes
  glColor4f(0.f, 0.f, 1.f, 0.25f);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glLineWidth(8.f);
  glUseProgram(0);
  glBegin(GL_TRIANGLES);
  for (const Vector& p : selection) vertex(p);
  glEnd();
  glPopAttrib();
}

void SurfaceRenderer::drawMesh() {
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  // Filled polygons sit slightly behind, so lines and the selection drawn
  // at the same depth stay visible. Where the surface faces the eye the
  // offset is a single depth unit, which rounding can swallow at this
  // projection's depths; what is drawn onto the surface therefore also
  // passes at equal depth.
  glEnable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(1.f, 1.f);

  auto setAmounts = [](Shader& shader, float stripes, float grid) {
    shader.enable();
    glUniform1f(glGetUniformLocation(shader, "stripeAmount"), stripes);
    glUniform1f(glGetUniformLocation(shader, "gridAmount"), grid);
  };
  const float stripes = showDirectionField ? 0.f : 1.f;
  const float grid = session.stripes().computed == 2 ? 1.f : 0.f;
  setAmounts(zeroShader, stripes, grid);
  setAmounts(stripeShader, stripes, grid);
  drawPolygons();
  setAmounts(zeroShader, 1.f, grid);
  setAmounts(stripeShader, 1.f, grid);
  stripeShader.disable();
  glPopAttrib();
}

// Drawn after the markers, as overlays of the surface and the markers alike.
void SurfaceRenderer::drawLines() {
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  if (mode == 1) {
    glUseProgram(0);
    drawWireframe();
  }
  drawDirectionField();
  glPopAttrib();
}

void SurfaceRenderer::drawPolygons() {
  glColor3f(1.f, 0.4f, 0.f);
  const GLint stripeTex = glGetUniformLocation(stripeShader, "stripeTex");
  stripeShader.enable();
  glUniform1i(stripeTex, 0);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  stripeShader.enable();

  // Faces drawn from their corners first, then those where the pattern has
  // a zero, with the program that evaluates them per pixel: the plain
  // program stays as cheap as the faces drawn from corners need.
  drawPlainFaces();
  zeroShader.enable();
  glCallList(zerosDL);
  stripeShader.enable();
  glDisable(GL_TEXTURE_2D);
}

// The faces drawn from their corners, where the pattern has no zero.
bool SurfaceRenderer::plainFace(const Face& face) const {
  if (face.isBoundary()) return false;
  const double k = faceIndex[size_t(&face - mesh.faces.data())];
  const bool singular = k != 0. && session.solved();
  const bool twoCoordinates = session.stripes().computed == 2;
  const std::array<double, 2>& windings = session.stripes().paramIndex[size_t(face.index)];
  const bool winding = windings[0] != 0. || (twoCoordinates && windings[1] != 0.);
  return !(singular || winding);
}

void SurfaceRenderer::fillSurfaceBuffers(bool keepGeometry) {
  std::vector<unsigned> plain;
  plain.reserve(mesh.faces.size());
  for (const Face& face : mesh.faces)
    if (plainFace(face)) plain.push_back(static_cast<unsigned>(&face - mesh.faces.data()));
  // Positions, normals, corner markers and face indices stay while the same faces are
  // drawn from their corners; only the stripe values are written again then.
  const bool sameFaces = keepGeometry && plain == plainFaces && plainBuffers[0] != 0;
  if (!plainBuffers[0]) glGenBuffers(6, plainBuffers);
  if (!sameFaces) {
    plainFaces = std::move(plain);
    plainCorners.clear();
    for (unsigned f : plainFaces) {
      HalfEdgeCIter h = mesh.faces[f].he;
      do {
        plainCorners.push_back(h);
        h = h->next;
      } while (h != mesh.faces[f].he);
    }
    const size_t corners = plainCorners.size();
    const bool wireframe = mode == 1;
    // Per corner: position (3), normal (3), marker (3), index (1), one block after the other.
    std::vector<float> fixed(10 * corners);
    float* position = fixed.data();
    float* normalOut = position + 3 * corners;
    float* marker = normalOut + 3 * corners;
    float* index = marker + 3 * corners;
    for (unsigned f : plainFaces) {
      const Face& face = mesh.faces[f];
      const Vector faceNormal = wireframe ? face.normal() : Vector();
      const float k = static_cast<float>(faceIndex[f]);
      int corner = 0;
      HalfEdgeCIter h = face.he;
      do {
        const Vertex& v = *h->vertex;
        const Vector n = wireframe ? faceNormal : vertexNormal[size_t(&v - mesh.vertices.data())];
        for (double x : {v.position.x, v.position.y, v.position.z})
          *position++ = static_cast<float>(x);
        for (double x : {n.x, n.y, n.z}) *normalOut++ = static_cast<float>(x);
        for (int i = 0; i < 3; i++) *marker++ = corner == i ? 1.f : 0.f;
        *index++ = k;
        h = h->next;
        corner++;
      } while (h != face.he);
    }
    const size_t sizes[] = {3, 3, 3, 1}; // floats per corner, block by block
    const float* block = fixed.data();
    for (int b = 0; b < 4; b++) {
      glBindBuffer(GL_ARRAY_BUFFER, plainBuffers[b]);
      glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizes[b] * corners * sizeof(float)),
                   block, GL_STATIC_DRAW);
      block += sizes[b] * corners;
    }
  }
  // Per corner: stripe coordinates and the face's windings (4), the vertex's unit stripe
  // values (2), written straight into their buffers, whose old contents are dropped.
  const size_t corners = plainCorners.size();
  const GLsizeiptr bytes[2] = {static_cast<GLsizeiptr>(4 * corners * sizeof(float)),
                               static_cast<GLsizeiptr>(2 * corners * sizeof(float))};
  if (corners == 0) {
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return;
  }
  float* values[2] = {nullptr, nullptr};
  for (int b = 0; b < 2; b++) {
    glBindBuffer(GL_ARRAY_BUFFER, plainBuffers[4 + b]);
    if (!sameFaces) glBufferData(GL_ARRAY_BUFFER, bytes[b], nullptr, GL_DYNAMIC_DRAW);
    values[b] = static_cast<float*>(glMapBufferRange(
        GL_ARRAY_BUFFER, 0, bytes[b], GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT));
  }
  std::vector<float> fallback;
  if (!values[0] || !values[1]) {
    fallback.resize(6 * corners);
    values[0] = fallback.data();
    values[1] = fallback.data() + 4 * corners;
  }
  const StripeCoordinates& result = session.stripes();
  float* stripes = values[0];
  float* phases = values[1];
  for (HalfEdgeCIter h : plainCorners) {
    const Face& face = *h->face;
    const Vertex& v = *h->vertex;
    const Complex& texcoord = result.texcoord[size_t(h->index)];
    const std::array<double, 2>& windings = result.paramIndex[size_t(face.index)];
    const Complex& parameterization = result.parameterization[size_t(v.index)];
    stripes[0] = static_cast<float>(texcoord.re);
    stripes[1] = static_cast<float>(texcoord.im);
    stripes[2] = static_cast<float>(windings[0]);
    stripes[3] = static_cast<float>(windings[1]);
    stripes += 4;
    phases[0] = static_cast<float>(parameterization.re);
    phases[1] = static_cast<float>(parameterization.im);
    phases += 2;
  }
  for (int b = 0; b < 2; b++) {
    glBindBuffer(GL_ARRAY_BUFFER, plainBuffers[4 + b]);
    // A buffer that could not be mapped is unmapped anyway (a no-op error then), and both
    // are written from the copy.
    glUnmapBuffer(GL_ARRAY_BUFFER);
    if (!fallback.empty()) {
      glBufferSubData(GL_ARRAY_BUFFER, 0, bytes[b], fallback.data() + (b == 0 ? 0 : 4 * corners));
    }
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void SurfaceRenderer::drawPlainFaces() {
  if (plainCorners.empty()) return;
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  glBindBuffer(GL_ARRAY_BUFFER, plainBuffers[0]);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, nullptr);
  glBindBuffer(GL_ARRAY_BUFFER, plainBuffers[1]);
  glEnableClientState(GL_NORMAL_ARRAY);
  glNormalPointer(GL_FLOAT, 0, nullptr);
  const struct {
    GLenum unit;
    GLint size;
    unsigned buffer;
  } units[] = {{GL_TEXTURE0, 4, plainBuffers[4]},
               {GL_TEXTURE1, 3, plainBuffers[2]},
               {GL_TEXTURE2, 1, plainBuffers[3]},
               {GL_TEXTURE3, 2, plainBuffers[5]}};
  for (const auto& u : units) {
    glBindBuffer(GL_ARRAY_BUFFER, u.buffer);
    glClientActiveTexture(u.unit);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(u.size, GL_FLOAT, 0, nullptr);
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(plainCorners.size()));
  glClientActiveTexture(GL_TEXTURE0);
  glPopClientAttrib();
}

// The faces where the pattern has a zero, few enough to be recorded call by call.
void SurfaceRenderer::drawZeroFaces() {
  const bool wireframe = mode == 1;
  const StripeCoordinates& stripes = session.stripes();
  const bool twoCoordinates = stripes.computed == 2;
  glBegin(GL_TRIANGLES);
  for (const Face& face : mesh.faces) {
    if (face.isBoundary() || plainFace(face)) continue;
    const double k = faceIndex[size_t(&face - mesh.faces.data())];
    glMultiTexCoord1d(GL_TEXTURE2, k);
    if (k != 0. && session.solved()) {
      drawSingularFace(stripes, face, twoCoordinates);
      continue;
    }

    if (wireframe) normal(face.normal());
    const std::array<double, 2>& windings = stripes.paramIndex[size_t(face.index)];
    int corner = 0;
    HalfEdgeCIter h = face.he;
    do {
      const Vertex& v = *h->vertex;
      if (!wireframe) normal(vertexNormal[size_t(&v - mesh.vertices.data())]);
      const Complex& texcoord = stripes.texcoord[size_t(h->index)];
      const Complex& parameterization = stripes.parameterization[size_t(v.index)];
      glMultiTexCoord4d(GL_TEXTURE0, texcoord.re, texcoord.im, windings[0], windings[1]);
      cornerMarker(corner);
      glMultiTexCoord2d(GL_TEXTURE3, parameterization.re, parameterization.im);
      vertex(v.position);
      h = h->next;
      corner++;
    } while (h != face.he);
  }
  glEnd();
}

void SurfaceRenderer::drawFieldSingularities(const ViewProjection& view) {
  // A zero field (before the first computation, after a reload) has no singularities.
  if (!showSingularities || markers.empty()) return;
  if (!sphereDL) {
    sphereDL = glGenLists(1);
    glNewList(sphereDL, GL_COMPILE);
    drawSphere(1., 24, 48);
    glEndList();
  }
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  // Offset like the surface they sit in, as when they were part of its list.
  glEnable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(1.f, 1.f);
  smoothShader.enable();
  const GLint placement = glGetUniformLocation(smoothShader, "marker");
  for (const Marker& marker : markers) {
    const double radius = view.markerRadius(marker.centre);
    if (!(radius > 0.)) continue;
    if (marker.positive) {
      glColor3f(1.f, 0.f, 0.f);
    } else {
      glColor3f(0.f, 0.f, 1.f);
    }
    glUniform4f(placement, static_cast<float>(marker.centre.x), static_cast<float>(marker.centre.y),
                static_cast<float>(marker.centre.z), static_cast<float>(radius));
    glCallList(sphereDL);
  }
  smoothShader.disable();
  glPopAttrib();
}

void SurfaceRenderer::drawWireframe() {
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glDisable(GL_LIGHTING);
  glColor4f(0.f, 0.f, 0.f, 0.5f);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDepthMask(GL_FALSE);
  glDepthFunc(GL_LEQUAL); // the surface's offset can round away; equal depth passes
  glBegin(GL_LINES);
  for (const Edge& e : mesh.edges) {
    vertex(e.he->vertex->position);
    vertex(e.he->flip->vertex->position);
  }
  glEnd();
  glPopAttrib();
}

void SurfaceRenderer::drawDirectionField() {
  if (!showDirectionField || mesh.edges.empty()) return;
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glUseProgram(0);
  glDisable(GL_LIGHTING);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_LINE_SMOOTH);
  glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
  glColor4f(0.f, 0.f, 1.f, 0.5f);
  glLineWidth(2.f);
  glDepthFunc(GL_LEQUAL); // the surface's offset can round away; equal depth passes

  double sum = 0.;
  for (const Edge& e : mesh.edges) sum += e.length();
  const double length = 0.75 * sum / double(mesh.edges.size());

  const FieldOperators& ops = session.operators();
  const LineField& field = session.lineField();
  const unsigned int n = field.degree;
  glBegin(GL_LINES);
  for (const Vertex& v : mesh.vertices) {
    // An isolated vertex has no tangent frame to carry a direction.
    if (v.isIsolated()) continue;
    for (unsigned int k = 0; k < n; k++) {
      const Vector d = fieldVector(ops, field, v, k);
      if (!(d.norm2() > 0.)) continue;
      vertex(v.position);
      vertex(v.position + length * d.unit());
    }
  }
  glEnd();
  glPopAttrib();
}

Image readFramebuffer(int width, int height) {
  Image image(std::max(width, 0), std::max(height, 0));
  if (width > 0 && height > 0) {
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, GL_BGR, GL_FLOAT, &image(0, 0));
  }
  return image;
}

} // namespace Korvo
