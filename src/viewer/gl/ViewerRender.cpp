#include "SurfaceRenderer.h"
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>
#include <algorithm>
#include <cmath>

namespace Korvo {

namespace {

void setUniform3(Shader& shader, const char* name, const Quaternion& q) {
  shader.enable();
  glUniform3f(glGetUniformLocation(shader, name), static_cast<float>(q[1]),
              static_cast<float>(q[2]), static_cast<float>(q[3]));
  shader.disable();
}

void vertex(const Vector& p) { glVertex3d(p.x, p.y, p.z); }
void normal(const Vector& n) { glNormal3d(n.x, n.y, n.z); }

// Marker of corner i on texture unit 1: the barycentric corner of the first
// three corners, zero for any further one.
void cornerMarker(int i) {
  glMultiTexCoord3f(GL_TEXTURE1, i == 0 ? 1.f : 0.f, i == 1 ? 1.f : 0.f, i == 2 ? 1.f : 0.f);
}

double sheetSign(const HalfEdge& h) { return h.isCanonical() ? 1. : -1.; }

Complex expi(double angle) { return Complex(std::cos(angle), std::sin(angle)); }

double wrapAngle(double angle) { return expi(angle).arg(); }

// Phases along the loop v0 -> v1 -> v2 -> v0 of a singular face: the loop
// returns to v0 with corner[3] = -corner[0] (mod 2 pi), since a line field
// turns by a half turn around the face. The centre takes the phase halfway
// between the two values at v0; the stripe pattern is even in the phase, so
// the fan triangles meet without a seam.
struct FanPhases {
  double corner[4];
  double centre;
};

FanPhases fanFromCorners(double theta0, double theta1, double theta2, double theta3) {
  return FanPhases{{theta0, theta1, theta2, theta3}, theta0 + (theta3 - theta0) / 2.};
}

// The fan of the stripe pass held in the vertices' `parameterization` and
// the edges' 1-form values (the last pass computed).
FanPhases lastPassFan(const HalfEdge& h0, const HalfEdge& h1, const HalfEdge& h2) {
  Complex z0 = h0.vertex->parameterization;
  Complex z1 = h1.vertex->parameterization;
  Complex z2 = h2.vertex->parameterization;
  const Complex zeta = z0.bar();

  double a = h0.omega(), b = h1.omega(), c = h2.omega();
  if (h0.crossesSheets()) {
    z1 = z1.bar();
    a = sheetSign(h0) * a;
    b = -sheetSign(h1) * b;
  }
  c = sheetSign(h2) * c;
  if (!h2.crossesSheets()) {
    z2 = z2.bar();
    c = -sheetSign(h2) * c;
    b = sheetSign(h1) * b;
  }
  const Complex ea = expi(a), eb = expi(b), ec = expi(c);
  a -= (ea * z0 / z1).arg();
  b -= (eb * z1 / z2).arg();
  c -= (ec * z2 / zeta).arg();

  const double theta0 = z0.arg();
  const double theta1 = theta0 + a;
  const double theta2 = theta1 + b;
  return fanFromCorners(theta0, theta1, theta2, theta2 + c);
}

// The fan of coordinate 0 when coordinate 1 was computed after it, rebuilt
// from the corners' coordinates. Those hold v1 and v2 on the sheet of v0
// seen across the edges v0 v1 and v2 v0, so on a singular face the sheet
// changes along v1 v2: there the phase continues to the representative of
// -t2 nearest to t1 (edge steps stay below half a period at any frequency
// that draws clean stripes), and the step v2 -> v0 is the face's own,
// negated with the sheet.
FanPhases firstCoordinateFan(const Face& face, const HalfEdge& h0, const HalfEdge& h1,
                             const HalfEdge& h2) {
  const double twoPi = 2. * M_PI;
  const double n = face.paramIndex[0];
  const double t0 = h0.texcoord.re;
  const double t1 = h1.texcoord.re + twoPi * n / 3.;
  const double t2 = h2.texcoord.re + 2. * twoPi * n / 3.;
  const double closingStep = t0 + twoPi * n - t2;
  const double phi2 = t1 + wrapAngle(-t2 - t1);
  return fanFromCorners(t0, t1, phi2, phi2 - closingStep);
}

// A singular face as three triangles around its centre. Texture unit 0
// carries the last pass's fan phase in s and, when two coordinates were
// computed, coordinate 0's fan phase in t (so a grid keeps both families of
// lines on the face).
void drawSplitFace(const Face& face, bool twoCoordinates) {
  const HalfEdge& h0 = *face.he;
  const HalfEdge& h1 = *h0.next;
  const HalfEdge& h2 = *h1.next;
  const FanPhases theta = lastPassFan(h0, h1, h2);
  const FanPhases phi =
      twoCoordinates ? firstCoordinateFan(face, h0, h1, h2) : FanPhases{{0., 0., 0., 0.}, 0.};

  const Vector p[3] = {h0.vertex->position, h1.vertex->position, h2.vertex->position};
  const Vector n[3] = {h0.vertex->normal(), h1.vertex->normal(), h2.vertex->normal()};
  const Vector centre = (p[0] + p[1] + p[2]) / 3.;
  const Vector faceNormal = face.normal();

  auto emit = [](const Vector& nrm, int marker, double s, double t, const Vector& pos) {
    normal(nrm);
    cornerMarker(marker);
    glMultiTexCoord4d(GL_TEXTURE0, s, t, 0., 0.);
    vertex(pos);
  };
  // Triangle i runs from corner i to corner i + 1 of the loop; the last one
  // returns to v0 with the phase after the loop.
  for (int i = 0; i < 3; i++) {
    const int j = (i + 1) % 3;
    emit(n[i], i, theta.corner[i], phi.corner[i], p[i]);
    emit(n[j], j, theta.corner[i + 1], phi.corner[i + 1], p[j]);
    emit(faceNormal, 3, theta.centre, phi.centre, centre);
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
  smoothShader.loadVertex((dir + "shaders/vertex.glsl").c_str());
  smoothShader.loadFragment((dir + "shaders/smooth.glsl").c_str());
  stripeShader.loadVertex((dir + "shaders/vertex.glsl").c_str());
  stripeShader.loadFragment((dir + "shaders/stripe.glsl").c_str());
}

void SurfaceRenderer::updateDisplayList() {
  if (surfaceDL) {
    glDeleteLists(surfaceDL, 1);
    surfaceDL = 0;
  }
  surfaceDL = glGenLists(1);
  glNewList(surfaceDL, GL_COMPILE);
  drawMesh();
  glEndList();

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

void SurfaceRenderer::drawFrame(const Camera& camera, bool surface) {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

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

  // Eye and light in model coordinates: turned back by the camera rotation, then
  // taken out of the frame.
  const Quaternion r = camera.currentRotation();
  const Quaternion eye = camera.toModel((r.bar() * Quaternion(0., 0., 0., -eyeDistance) * r).im());
  setUniform3(smoothShader, "eye", eye);
  setUniform3(stripeShader, "eye", eye);
  const Quaternion light = camera.toModel((r.bar() * Quaternion(0., -1., 1., -2.) * r).im());
  setUniform3(smoothShader, "light", light);
  setUniform3(stripeShader, "light", light);

  camera.setView();

  stripeShader.enable();
  if (surface) drawSurface();
  stripeShader.disable();
}

void SurfaceRenderer::drawSurface() {
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_LIGHTING);
  glCallList(surfaceDL);
  drawSelection();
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

  const GLint stripeAmount = glGetUniformLocation(stripeShader, "stripeAmount");
  const GLint gridAmount = glGetUniformLocation(stripeShader, "gridAmount");
  glUniform1f(stripeAmount, showDirectionField ? 0.f : 1.f);
  glUniform1f(gridAmount, mesh.nComputedCoordinateFunctions == 2 ? 1.f : 0.f);
  drawPolygons();
  glUniform1f(stripeAmount, 1.f);

  stripeShader.disable();
  smoothShader.enable();
  drawFieldSingularities();
  smoothShader.disable();

  glDisable(GL_POLYGON_OFFSET_FILL);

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

  const bool wireframe = mode == 1;
  const bool twoCoordinates = mesh.nComputedCoordinateFunctions == 2;
  glBegin(GL_TRIANGLES);
  for (const Face& face : mesh.faces) {
    if (face.isBoundary()) continue;

    const double k = face.fieldIndex(2);
    glMultiTexCoord1d(GL_TEXTURE2, k);
    if (k != 0. && session.solved()) {
      drawSplitFace(face, twoCoordinates);
      continue;
    }

    if (wireframe) normal(face.normal());
    int corner = 0;
    HalfEdgeCIter h = face.he;
    do {
      const Vertex& v = *h->vertex;
      if (!wireframe) normal(v.normal());
      glMultiTexCoord4d(GL_TEXTURE0, h->texcoord.re, h->texcoord.im, face.paramIndex[0],
                        face.paramIndex[1]);
      cornerMarker(corner);
      glMultiTexCoord2d(GL_TEXTURE3, v.parameterization.re, v.parameterization.im);
      vertex(v.position);
      h = h->next;
      corner++;
    } while (h != face.he);
  }
  glEnd();
  glDisable(GL_TEXTURE_2D);
}

void SurfaceRenderer::drawFieldSingularities() {
  // A zero field (before the first computation, after a reload) has no singularities.
  if (!showSingularities || !session.solved()) return;
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glMatrixMode(GL_MODELVIEW);
  for (const Face& face : mesh.faces) {
    const double k = face.fieldIndex(mesh.fieldDegree);
    if (k == 0.) continue;
    if (k < 0.) {
      glColor3f(0.f, 0.f, 1.f);
    } else {
      glColor3f(1.f, 0.f, 0.f);
    }
    const Vector c = face.barycenter();
    glPushMatrix();
    glTranslatef(static_cast<float>(c.x), static_cast<float>(c.y), static_cast<float>(c.z));
    drawSphere(0.02, 24, 48);
    glPopMatrix();
  }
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

  const unsigned int n = mesh.fieldDegree;
  glBegin(GL_LINES);
  for (const Vertex& v : mesh.vertices) {
    // An isolated vertex has no tangent frame to carry a direction.
    if (v.isIsolated()) continue;
    for (unsigned int k = 0; k < n; k++) {
      const Vector d = v.fieldVector(n, k);
      if (!(d.norm2() > 0.)) continue;
      vertex(v.position);
      vertex(v.position + length * d.unit());
    }
  }
  glEnd();
  glPopAttrib();
}

void SurfaceRenderer::drawIsolatedVertices() {
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glPointSize(5.f);
  glEnable(GL_POINT_SMOOTH);
  glHint(GL_POINT_SMOOTH_HINT, GL_NICEST);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColor4f(1.f, 0.f, 0.f, 1.f);
  glBegin(GL_POINTS);
  for (const Vertex& v : mesh.vertices) {
    if (v.isIsolated()) vertex(v.position);
  }
  glEnd();
  glPopAttrib();
}

void SurfaceRenderer::createTexture(const std::string& path) {
  Image image;
  if (image.read(path.c_str()) != 0) return;
  const int w = image.width(), h = image.height();
  const int channels = int(image.pixels.size()) / (w * h);
  if (channels != 3 && channels != 4) return;

  if (texture) glDeleteTextures(1, &texture);
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  // The image's own height: a non-square image would otherwise be read past
  // its end.
  gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA, w, h, channels == 4 ? GL_BGRA : GL_RGB, GL_FLOAT,
                    &image(0, 0));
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
