/*
 * Turns a vertex and a fragment source into a linked GL program: BuildGlProgram() runs Compile()
 * once per stage, then links, giving up at the first failure.
 */
#include "engine/render/gl_program.h"

#include <SDL2/SDL.h>

namespace zp {
namespace {

GLuint Compile(GLenum type, const char* version, const char* src, const char* tag) {
  GLuint s = glCreateShader(type);
  // GLSL wants #version ahead of other code, so it goes in as the first of two joined strings;
  // `src` must not carry its own.
  const char* parts[2] = {version, src};
  glShaderSource(s, 2, parts, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048];
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    SDL_LogError(SDL_LOG_CATEGORY_RENDER, "%s shader: %s", tag, log);
    glDeleteShader(s);
    return 0;
  }
  return s;
}

}  // namespace

GLuint BuildGlProgram(const char* vertex, const char* fragment, bool es, const char* tag) {
  const char* version = es ? "#version 300 es\n" : "#version 330 core\n";
  GLuint vs = Compile(GL_VERTEX_SHADER, version, vertex, tag);
  GLuint fs = vs ? Compile(GL_FRAGMENT_SHADER, version, fragment, tag) : 0;
  if (!vs || !fs) {
    if (vs) glDeleteShader(vs);
    return 0;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, vs);
  glAttachShader(p, fs);
  glLinkProgram(p);
  // Attached shaders are only marked for deletion here; GL frees them when the program goes.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048];
    glGetProgramInfoLog(p, sizeof log, nullptr, log);
    SDL_LogError(SDL_LOG_CATEGORY_RENDER, "%s program: %s", tag, log);
    glDeleteProgram(p);
    return 0;
  }
  return p;
}

}  // namespace zp
