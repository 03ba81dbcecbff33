// Building a GL program from a vertex and a fragment shader source, shared by the renderer's
// passes and the screens' pass. Needs a current GL context.
#pragma once

#include <epoxy/gl.h>

namespace zp {

/// Compiles both sources behind the GLSL version line for the context ("#version 300 es" when
/// `es`, else "#version 330 core") and links them; logs the driver's message under `tag` and
/// returns 0 when either step fails (nothing is left allocated then).
GLuint BuildGlProgram(const char* vertex, const char* fragment, bool es, const char* tag);

}  // namespace zp
