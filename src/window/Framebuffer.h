#pragma once

namespace Korvo {

// Makes a renderbuffer of `format` (GL_RGBA8, GL_DEPTH_COMPONENT24, ...) of width x height
// with `samples` samples (0: not multisampled), attaches it to the bound framebuffer at
// `attachment` and returns its name; the caller deletes it. Leaves no renderbuffer bound.
unsigned int attachRenderbuffer(unsigned int attachment, unsigned int format, int samples,
                                int width, int height);

// Whether the bound framebuffer is complete.
bool framebufferComplete();

} // namespace Korvo
