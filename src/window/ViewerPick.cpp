#include "PickColor.h"
#include "Viewer.h"
#include <GL/glut.h>

namespace Korvo {

namespace {

void faceVertices(const Face& face) {
  HalfEdgeCIter h = face.he;
  do {
    const Vector& p = h->vertex->position;
    glVertex3d(p.x, p.y, p.z);
    h = h->next;
  } while (h != face.he);
}

} // namespace

// The faces in their pick colours, recorded with the surface list so that a pick
// during a computation reads the picture the user clicked without the mesh.
void Viewer::recordPickList() {
  if (pickDL) glDeleteLists(pickDL, 1);
  pickDL = glGenLists(1);
  glNewList(pickDL, GL_COMPILE);
  glBegin(GL_TRIANGLES);
  for (size_t i = 0; i < mesh.faces.size(); i++) {
    const Face& face = mesh.faces[i];
    // A boundary loop is a hole, not a surface: drawn as triangles it would
    // cover the hole and shift the corners of the loops after it.
    if (face.isBoundary()) continue;
    const PickColor color = pickColorOf(static_cast<int>(i));
    glColor3ub(color.r, color.g, color.b);
    faceVertices(face);
  }
  glEnd();
  glEndList();
}

void Viewer::pick() {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glEnable(GL_DEPTH_TEST);
  glCallList(pickDL);
  glPopAttrib();

  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  GLubyte pixel[3] = {255, 255, 255};
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(pickX, pickPixelRow(viewport[3], pickY), 1, 1, GL_RGB, GL_UNSIGNED_BYTE, pixel);

  enqueue(Action::Kind::Pick, faceIndexOf(PickColor{pixel[0], pixel[1], pixel[2]}));

  doPick = false;
  display();
}

} // namespace Korvo
