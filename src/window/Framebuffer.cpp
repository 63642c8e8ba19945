/*
 * Creates and attaches renderbuffers for whichever framebuffer the caller has bound, and checks
 * that framebuffer once its attachments are in place.
 */
#include "Framebuffer.h"
#include <GL/gl.h>
#include <GL/glext.h>

namespace Korvo {

unsigned int attachRenderbuffer(unsigned int attachment, unsigned int format, int samples,
                                int width, int height) {
  GLuint renderbuffer = 0;
  glGenRenderbuffers(1, &renderbuffer);
  // The first bind creates the object behind the generated name; storage and attachment both need
  // it.
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  if (samples > 0)
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format, width, height);
  else
    glRenderbufferStorage(GL_RENDERBUFFER, format, width, height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, renderbuffer);
  // The attachment stays; only the binding point is cleared.
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  return renderbuffer;
}

bool framebufferComplete() {
  return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

} // namespace Korvo
