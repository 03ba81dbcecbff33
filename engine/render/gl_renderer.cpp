/*
 * Opens an SDL window with an OpenGL context, keeps GPU copies of meshes and produces the frames.
 * Renderer::Create() tries a GlRenderer and falls back to a NullRenderer when headless or when
 * Open() fails. Open() has to succeed before Render(), because it makes the context, programs and
 * shadow map. Render() first drops the GPU copies of dead meshes and textures, then runs the
 * cameras, the overlay and the screen pass in that order, and copies final_ to the window.
 * ReadPixels() reads that same final_, so it needs one rendered frame.
 */
#include "engine/render/gl_renderer.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "engine/render/gl_program.h"
#include "engine/render/null_renderer.h"
#include "engine/render/shaders.h"

namespace zp {
namespace {

// Borrowed pointer: the caller of Create() owns the renderer. ~GlRenderer clears it so Current()
// does not hand out a destroyed GlRenderer.
Renderer* g_current = nullptr;

// A variable that is set but empty counts as absent.
bool HasDisplay() {
  const char* d = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (d && *d) || (w && *w);
}

}  // namespace

Renderer* Renderer::Current() {
  return g_current;
}

// Gives a renderer in either case: when Open() fails, the partly opened GlRenderer is destroyed at
// the end of its block, a NullRenderer of the requested size takes its place, and `error` still
// receives the reason. A filled `error` therefore does not mean a null result.
std::unique_ptr<Renderer> Renderer::Create(const RenderOptions& options, std::string* error) {
  std::unique_ptr<Renderer> r;
  if (!options.headless) {
    auto gl = std::make_unique<GlRenderer>();
    std::string why;
    if (gl->Open(options, &why)) {
      r = std::move(gl);
    } else if (error) {
      *error = why;
    }
  }
  if (!r) {
    r = std::make_unique<NullRenderer>(options.width, options.height);
  }
  g_current = r.get();
  return r;
}

GlRenderer::~GlRenderer() {
  // A different renderer may be current, for instance when Create() discards a failed attempt
  // while an earlier one is alive; its pointer must stay.
  if (g_current == this) g_current = nullptr;
  // Null when Open() stopped early. The GL deletes need the context, so they precede its
  // destruction, and the window goes after the context.
  if (context_) {
    for (auto& [id, m] : meshes_) {
      glDeleteVertexArrays(1, &m.vao);
      glDeleteBuffers(1, &m.vbo);
      glDeleteBuffers(1, &m.ebo);
    }
    SDL_GL_DeleteContext(context_);
  }
  if (window_) SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool GlRenderer::Open(const RenderOptions& o, std::string* error) {
  // With no display at all only the offscreen (EGL) driver can give a context.
  if (!std::getenv("SDL_VIDEODRIVER") && !HasDisplay()) setenv("SDL_VIDEODRIVER", "offscreen", 1);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    if (error) *error = SDL_GetError();
    return false;
  }
  // Program() picks the GLSL version from es_, so this must precede the first shader build.
  es_ = o.gles;
  // SDL applies these attributes while creating the window and context, so they must be set
  // earlier. The versions match the lines BuildGlProgram() writes: ES 3.0 for "300 es", core 3.3
  // for "330 core".
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK,
                      es_ ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, es_ ? 0 : 3);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
  if (o.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (o.offscreen) flags |= SDL_WINDOW_HIDDEN;
  window_ = SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             o.width, o.height, flags);
  if (!window_) {
    if (error) *error = SDL_GetError();
    return false;
  }
  context_ = SDL_GL_CreateContext(window_);
  if (!context_) {
    if (error) *error = SDL_GetError();
    return false;
  }
  // The swap interval, the shader builds and the object creation below all act on the current
  // context.
  SDL_GL_MakeCurrent(window_, context_);
  SetVsync(o.vsync);
  if (o.fullscreen) SetFullscreen(true);
  // Texture storage and shadow_'s dimensions both use the clamped value: a request of 100 gives
  // 256, one of 10000 gives 8192.
  shadow_size_ = std::clamp(o.shadow_map_size, 256, 8192);

  surface_ = Program(shaders::kSurfaceVertex, shaders::kSurfaceFragment);
  depth_ = Program(shaders::kDepthVertex, shaders::kDepthFragment);
  sky_ = Program(shaders::kFullscreenVertex, shaders::kSkyFragment);
  bright_ = Program(shaders::kFullscreenVertex, shaders::kBrightFragment);
  blur_ = Program(shaders::kFullscreenVertex, shaders::kBlurFragment);
  composite_ = Program(shaders::kFullscreenVertex, shaders::kCompositeFragment);
  overlay_ = Program(shaders::kOverlayVertex, shaders::kOverlayFragment);
  // One missing program fails the whole call. The driver's message is already in the log; programs
  // that did link are released with the context.
  if (!surface_ || !depth_ || !sky_ || !bright_ || !blur_ || !composite_ || !overlay_) {
    if (error) *error = "shader compilation failed";
    return false;
  }
  // A core profile refuses to draw without a bound vertex array, even for a shader that takes no
  // attributes.
  glGenVertexArrays(1, &empty_vao_);
  glGenBuffers(1, &instance_vbo_);
  glGenVertexArrays(1, &text_vao_);
  glGenBuffers(1, &text_vbo_);
  glGenBuffers(1, &text_ebo_);
  glGenVertexArrays(1, &overlay_vao_);
  glGenBuffers(1, &overlay_vbo_);
  glBindVertexArray(overlay_vao_);
  glBindBuffer(GL_ARRAY_BUFFER, overlay_vbo_);
  // Two triangles, three xy pairs each, that together fill the square from -1 to 1.
  const float corners[] = {-1, -1, 1, -1, 1, 1, -1, -1, 1, 1, -1, 1};
  glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  glBindVertexArray(0);
  glGenTextures(1, &white_texture_);
  glBindTexture(GL_TEXTURE_2D, white_texture_);
  // UploadTexture() returns this single texel for a null texture; multiplying a colour by white
  // leaves it unchanged.
  const uint8_t white[4] = {255, 255, 255, 255};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  // The default minifying filter expects mipmaps, and without them the texture would be
  // incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

  // The shadow map: a depth texture read by the surface shader.
  glGenFramebuffers(1, &shadow_.fbo);
  glGenTextures(1, &shadow_.depth);
  glBindTexture(GL_TEXTURE_2D, shadow_.depth);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, shadow_size_, shadow_size_, 0,
               GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
  // Compared in the sampler with linear filtering: each lookup is a 2x2 filtered comparison.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // A lookup yields the outcome of a comparison, not the stored depth: with GL_LEQUAL a reference
  // of 0.4 against a stored 0.5 passes, while 0.6 fails.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindFramebuffer(GL_FRAMEBUFFER, shadow_.fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadow_.depth, 0);
  GLenum none = GL_NONE;
  // The framebuffer has no colour attachment, so colour output and reading are switched off. ES
  // has glDrawBuffers but no glDrawBuffer, hence the array form.
  glDrawBuffers(1, &none);
  glReadBuffer(GL_NONE);
  shadow_.width = shadow_.height = shadow_size_;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return true;
}

GLuint GlRenderer::Program(const char* vertex, const char* fragment) {
  return BuildGlProgram(vertex, fragment, es_, "render");
}

// Locations belong to one program, so the key pairs program and name. A name the program lacks is
// cached too, as -1, which glUniform calls ignore.
GLint GlRenderer::U(GLuint program, const char* name) {
  auto key = std::make_pair(program, std::string(name));
  auto it = uniforms_.find(key);
  if (it != uniforms_.end()) return it->second;
  return uniforms_[key] = glGetUniformLocation(program, name);
}

std::string GlRenderer::ContextVersion() const {
  const GLubyte* v = glGetString(GL_VERSION);
  return v ? reinterpret_cast<const char*>(v) : "";
}

// fullscreen_ changes only when SDL reports success, so Fullscreen() keeps telling the actual
// state after a refusal. The desktop variant keeps the display's video mode.
void GlRenderer::SetFullscreen(bool on) {
  if (!window_) return;
  if (SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0)
    fullscreen_ = on;
}

void GlRenderer::SetWindowSize(int width, int height) {
  if (window_) SDL_SetWindowSize(window_, std::max(width, 1), std::max(height, 1));
}

void GlRenderer::SetVsync(bool on) {
  // Adaptive sync first, then plain; failure leaves the default.
  if (on) {
    if (SDL_GL_SetSwapInterval(-1) != 0) SDL_GL_SetSwapInterval(1);
  } else {
    SDL_GL_SetSwapInterval(0);
  }
}

// Measured in pixels, which on a high-DPI display can exceed the window size given to SDL. The
// minimum of 1 keeps render targets from getting a zero dimension.
int GlRenderer::Width() const {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window_, &w, &h);
  return std::max(w, 1);
}

int GlRenderer::Height() const {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window_, &w, &h);
  return std::max(h, 1);
}

// Refills the same GL names when the mesh's version moves on. The returned reference survives
// later insertions into meshes_, but not the erasure of its entry by Purge().
GlRenderer::GpuMesh& GlRenderer::Upload(const MeshPtr& mesh) {
  GpuMesh& g = meshes_[mesh->Id()];
  // A new entry has version 0, which might equal the mesh's own, so a non-zero vao is what proves
  // the buffers exist.
  if (g.vao && g.version == mesh->Version()) return g;
  if (!g.vao) {
    glGenVertexArrays(1, &g.vao);
    glGenBuffers(1, &g.vbo);
    glGenBuffers(1, &g.ebo);
  }
  // Held weakly, so the cache does not keep a mesh alive and Purge() can notice its end.
  g.mesh = mesh;
  g.version = mesh->Version();
  g.count = static_cast<GLsizei>(mesh->indices.size());
  glBindVertexArray(g.vao);
  glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
  glBufferData(GL_ARRAY_BUFFER, mesh->vertices.size() * sizeof(Vertex), mesh->vertices.data(),
               GL_STATIC_DRAW);
  // The vertex array records this binding, so it must be made while g.vao is bound.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ebo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, mesh->indices.size() * sizeof(uint32_t),
               mesh->indices.data(), GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                        reinterpret_cast<void*>(offsetof(Vertex, position)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                        reinterpret_cast<void*>(offsetof(Vertex, normal)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                        reinterpret_cast<void*>(offsetof(Vertex, uv)));
  // Slots 3 to 7 advance once per instance instead of once per vertex. They are five vec4s, the
  // size of an Instance: 16 floats of matrix take four, the tint one.
  for (int i = 3; i <= 7; ++i) {
    glEnableVertexAttribArray(i);
    glVertexAttribDivisor(i, 1);
  }
  glBindVertexArray(0);
  return g;
}

GLuint GlRenderer::UploadTexture(const std::shared_ptr<Texture>& t) {
  return t ? textures_.Upload(t) : white_texture_;
}

// Reallocates storage only when the size changes. `format` and `depth` are not compared, so a
// target must be asked for with the same ones every time. An unchanged target returns early
// without being bound, so callers bind the framebuffer themselves.
void GlRenderer::EnsureTarget(Target& t, int w, int h, GLenum format, bool depth) {
  if (t.fbo && t.width == w && t.height == h) return;
  if (!t.fbo) {
    glGenFramebuffers(1, &t.fbo);
    glGenTextures(1, &t.color);
    if (depth) glGenRenderbuffers(1, &t.depth);
  }
  t.width = w;
  t.height = h;
  glBindTexture(GL_TEXTURE_2D, t.color);
  GLenum type = format == GL_RGBA16F ? GL_HALF_FLOAT : GL_UNSIGNED_BYTE;
  glTexImage2D(GL_TEXTURE_2D, 0, format, w, h, 0, GL_RGBA, type, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.color, 0);
  if (depth) {
    glBindRenderbuffer(GL_RENDERBUFFER, t.depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.depth);
  }
  // OpenGL ES 3.0 renders into half floats only with an extension: fall back to bytes.
  if (format == GL_RGBA16F && glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    // The texture stays attached, so only its storage is replaced. Values above 1 are then clamped
    // when written.
    glBindTexture(GL_TEXTURE_2D, t.color);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  }
}

// Needs the context current, as it deletes GL objects. erase() returns the next entry, so the
// iterator advances only in the other branch.
void GlRenderer::Purge() {
  for (auto it = meshes_.begin(); it != meshes_.end();) {
    if (it->second.mesh.expired()) {
      glDeleteVertexArrays(1, &it->second.vao);
      glDeleteBuffers(1, &it->second.vbo);
      glDeleteBuffers(1, &it->second.ebo);
      it = meshes_.erase(it);
    } else {
      ++it;
    }
  }
  textures_.Purge();
}

void GlRenderer::Render() {
  auto start = std::chrono::steady_clock::now();
  stats_ = {};
  SDL_GL_MakeCurrent(window_, context_);
  // State a screen pass of the last frame may have left behind.
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_STENCIL_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  Purge();
  int w = Width(), h = Height();
  // Follows the window's current pixel size, so a resize takes effect on the next frame.
  EnsureTarget(final_, w, h, GL_RGBA8, false);
  std::vector<Camera*> cameras;
  for (Camera* c : Camera::All())
    if (c->IsActiveAndEnabled()) cameras.push_back(c);
  // Lower depth draws first, so higher ones land on top; cameras of equal depth keep their order
  // from Camera::All().
  std::stable_sort(cameras.begin(), cameras.end(),
                   [](Camera* a, Camera* b) { return a->depth < b->depth; });
  // With no camera to clear it, final_ would still show the previous frame.
  if (cameras.empty()) {
    glBindFramebuffer(GL_FRAMEBUFFER, final_.fbo);
    glViewport(0, 0, w, h);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  for (Camera* c : cameras) DrawCamera(*c, w, h);
  DrawOverlay(w, h);
  if (screen_pass) {
    // Bound again because the drawing before may have left another framebuffer bound.
    glBindFramebuffer(GL_FRAMEBUFFER, final_.fbo);
    screen_pass(w, h);
  }
  // Source and destination have equal size, so the copy is one to one. final_ keeps the picture
  // after the swap, when the window's back buffer is undefined.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, final_.fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  SDL_GL_SwapWindow(window_);
  // Makes cpu_ms include the GPU's remaining work, as the clock is read after it.
  if (wait_for_gpu) glFinish();
  stats_.cpu_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Fails before the first Render(), when final_ does not exist yet, and leaves the outputs
// untouched then.
bool GlRenderer::ReadPixels(std::vector<uint8_t>& rgba, int& width, int& height) {
  if (!final_.fbo) return false;
  width = final_.width;
  height = final_.height;
  rgba.assign(static_cast<size_t>(width) * height * 4, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, final_.fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  // GL rows run bottom up; pictures top down.
  size_t row = static_cast<size_t>(width) * 4;
  std::vector<uint8_t> tmp(row);
  // Swaps rows from both ends inward. With a height of 5, rows 0 and 4 then 1 and 3 change places,
  // and row 2 stays.
  for (int y = 0; y < height / 2; ++y) {
    uint8_t* a = rgba.data() + y * row;
    uint8_t* b = rgba.data() + (height - 1 - y) * row;
    std::memcpy(tmp.data(), a, row);
    std::memcpy(a, b, row);
    std::memcpy(b, tmp.data(), row);
  }
  // The GL error flag is sticky, so an error left by an earlier call also gives false here.
  return glGetError() == GL_NO_ERROR;
}

}  // namespace zp
