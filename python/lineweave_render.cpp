// The Python module's off-screen renderer, in a library of its own: the module loads it
// (dlopen) at the first Mesh.render(), so that importing lineweave loads no OpenGL library
// and works where none is installed. Its one dependency besides OpenGL is the module
// itself, whose copy of the library (the solver workspace, the mesh records' sentinel)
// the renderer uses; it holds only the OpenGL drawing that lineweave-batch --render uses.
#include "OffscreenRender.h"
#include <string>

// The module calls this through a pointer of exactly this type (PyMesh::RenderFunction).
extern "C" int lineweaveRenderPng(const Korvo::Session& session, const Korvo::ViewerState& view,
                                  int width, int height, const std::string& resourceDir,
                                  const std::string& path, bool markers) {
  Korvo::RenderOptions options;
  options.markers = markers;
  return Korvo::renderPng(session, view, width, height, resourceDir, path, options);
}
