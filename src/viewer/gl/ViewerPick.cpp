/*
 * Finds the face under the cursor by drawing each face that is not a boundary loop in a colour
 * standing for its index, then reading back one pixel. It relies on the matrices drawFrame has
 * just set and finishes by drawing a normal frame.
 */
#include "PickColor.h"
#include "SingularityEdit.h"
#include "Viewer.h"
#include <GL/glut.h>
#include <fstream>
#include <iostream>

namespace Korvo {

namespace {

// Must run between glBegin and glEnd. Under GL_TRIANGLES each face has to give exactly three
// corners, or the grouping of all later ones shifts.
void faceVertices(const Face& face) {
  HalfEdgeCIter h = face.he;
  do {
    const Vector& p = h->vertex->position;
    glVertex3d(p.x, p.y, p.z);
    h = h->next;
  } while (h != face.he);
}

} // namespace

void Viewer::pick() {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glEnable(GL_DEPTH_TEST);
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
  glPopAttrib();

  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  GLubyte pixel[3] = {255, 255, 255};
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(pickX, pickPixelRow(viewport[3], pickY), 1, 1, GL_RGB, GL_UNSIGNED_BYTE, pixel);

  if (session.pick(faceIndexOf(PickColor{pixel[0], pixel[1], pixel[2]})) != SingularityEdit::None)
    updateDisplayList();

  // Cleared before display(), which would otherwise call pick() again without end.
  doPick = false;
  display();
}

void Viewer::printSelectionData() {
  const int pickIndex = session.pickedFace();
  if (pickIndex < 0) return;
  printFaceSelection(std::cerr, mesh.faces[pickIndex], pickIndex);
}

void Viewer::writeSingularities() {
  std::ofstream positive("singularitiesPositive.obj");
  std::ofstream negative("singularitiesNegative.obj");
  writeSingularityPoints(mesh.faces, positive, negative);
}

} // namespace Korvo
