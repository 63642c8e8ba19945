// Off-screen rendering: an EGL context on Mesa's surfaceless platform and a
// framebuffer object in place of the window's back buffer.
#include "OffscreenRender.h"
#include "Diagnostics.h"
#include "Framebuffer.h"
#include "ModelBounds.h"
#include "SurfaceRenderer.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <memory>

namespace Korvo {

namespace {

int fail(const std::string& reason) {
  reportRefusal("render.no-context", "no off-screen OpenGL context: " + reason);
  return 1;
}

// An EGL display, a compatibility-profile desktop OpenGL context made
// current without a surface, released in reverse order.
class SurfacelessContext {
public:
  SurfacelessContext() {
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
      error = "eglGetPlatformDisplayEXT is missing";
      return;
    }
    display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
      error = "the surfaceless EGL platform cannot be initialised";
      display = EGL_NO_DISPLAY;
      return;
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
      error = "EGL offers no desktop OpenGL";
      return;
    }
    // Surfaceless configurations offer pbuffers only (the default asks for windows).
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                       EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    if (!eglChooseConfig(display, configAttributes, &config, 1, &configs) || configs < 1) {
      error = "no EGL configuration renders desktop OpenGL";
      return;
    }
    const EGLint contextAttributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT) {
      error = "no compatibility-profile context";
      return;
    }
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
      error = "the context cannot be made current without a surface";
      return;
    }
    current = true;
  }
  ~SurfacelessContext() {
    if (current) eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
    if (display != EGL_NO_DISPLAY) eglTerminate(display);
  }
  SurfacelessContext(const SurfacelessContext&) = delete;
  SurfacelessContext& operator=(const SurfacelessContext&) = delete;

  bool ok() const { return current; }
  std::string error;

private:
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  bool current = false;
};

// Colour and depth renderbuffers of the window's formats, bound for drawing
// and reading.
class Framebuffer {
public:
  Framebuffer(int width, int height) {
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    renderbuffers[0] = attachRenderbuffer(GL_COLOR_ATTACHMENT0, GL_RGBA8, 0, width, height);
    renderbuffers[1] =
        attachRenderbuffer(GL_DEPTH_ATTACHMENT, GL_DEPTH_COMPONENT24, 0, width, height);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
  }
  ~Framebuffer() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteRenderbuffers(2, renderbuffers);
    glDeleteFramebuffers(1, &framebuffer);
  }
  Framebuffer(const Framebuffer&) = delete;
  Framebuffer& operator=(const Framebuffer&) = delete;

  bool complete() const { return framebufferComplete(); }

private:
  GLuint framebuffer = 0;
  GLuint renderbuffers[2] = {0, 0};
};

} // namespace

int renderView(const Session& session, const ViewerState& view, int width, int height,
               const std::string& resourceDir, Image& image, const RenderOptions& options) {
  SurfacelessContext context;
  if (!context.ok()) return fail(context.error);
  Framebuffer framebuffer(width, height);
  if (!framebuffer.complete())
    return fail("no " + std::to_string(width) + " x " + std::to_string(height) + " framebuffer");

  // The renderer's GL objects go before the context.
  {
    SurfaceRenderer renderer(session);
    renderer.mode = view.mode;
    renderer.showSingularities = options.markers && session.solved();
    renderer.showDirectionField = false;
    renderer.sideView = options.sideView;
    glViewport(0, 0, width, height);
    glClearColor(1.f, 1.f, 1.f, 1.f);
    renderer.loadResources(resourceDir);
    Camera camera;
    applyViewerState(view, camera);
    frameMesh(camera, session.mesh); // as the window frames the mesh it shows
    // The programs link at their first use, and the surface list reads uniform locations
    // while it is recorded: an empty frame first, as the window draws frames before a
    // computation ends and re-records the list.
    renderer.drawFrame(camera, false);
    renderer.updateDisplayList();
    if (options.nextFrame) {
      renderer.drawFrame(camera);
      while (options.nextFrame()) {
        renderer.updateDisplayList(true);
        renderer.drawFrame(camera);
      }
    }
    renderer.drawFrame(camera, true, true);
    glFinish();
    image = readFramebuffer(width, height);
  }
  return 0;
}

int renderPng(const Session& session, const ViewerState& view, int width, int height,
              const std::string& resourceDir, const std::string& path,
              const RenderOptions& options) {
  const std::string problem = pictureNameProblem(path);
  if (!problem.empty()) {
    reportRefusal("render.picture-name", "could not write picture " + path + ": " + problem);
    return 1;
  }
  Image image;
  if (renderView(session, view, width, height, resourceDir, image, options) != 0) return 1;
  return image.writePng(path.c_str());
}

} // namespace Korvo
