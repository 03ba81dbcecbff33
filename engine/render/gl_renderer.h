#pragma once
// The OpenGL implementation of Renderer (internal to engine/render).
#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <map>
#include <memory>
#include <unordered_map>

#include "engine/render/camera.h"
#include "engine/render/gl_texture_cache.h"
#include "engine/render/light.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/renderer.h"

namespace zp {

/// A colour (and optionally depth) render target.
struct Target {
  GLuint fbo = 0, color = 0, depth = 0;
  int width = 0, height = 0;
};

class GlRenderer : public Renderer {
 public:
  ~GlRenderer() override;
  /// Opens the window and the context; false with `error` set when that fails.
  bool Open(const RenderOptions& options, std::string* error);

  bool HasContext() const override { return true; }
  void Render() override;
  bool ReadPixels(std::vector<uint8_t>& rgba, int& width, int& height) override;
  void SetFullscreen(bool on) override;
  bool Fullscreen() const override { return fullscreen_; }
  void SetVsync(bool on) override;
  void SetWindowSize(int width, int height) override;
  int Width() const override;
  int Height() const override;
  uint32_t WindowId() const override { return window_ ? SDL_GetWindowID(window_) : 0; }
  std::string ContextVersion() const override;

 private:
  struct GpuMesh {
    GLuint vao = 0, vbo = 0, ebo = 0;
    uint64_t version = 0;
    GLsizei count = 0;
    std::weak_ptr<Mesh> mesh;
  };
  struct Instance {
    float model[16];
    float tint[4];
  };
  struct Batch {
    Mesh* mesh;
    Material* material;
    bool receive_shadows;
    bool cast_shadows;
    std::vector<Instance> instances;
    float sort_depth = 0;
  };

  GLuint Program(const char* vertex, const char* fragment);
  GpuMesh& Upload(const MeshPtr& mesh);
  GLuint UploadTexture(const std::shared_ptr<Texture>& texture);
  void EnsureTarget(Target& t, int w, int h, GLenum format, bool depth);
  void DrawCamera(Camera& camera, int w, int h);
  /// Batches of the visible renderers whose bounds meet the clip volume of `cull`. For the
  /// shadow pass (`caster_radius` > 0) only shadow casters at least that large (bounding sphere
  /// radius, metres), with their meshes' coarse shadow copies.
  void CollectBatches(std::vector<Batch>& opaque, std::vector<Batch>* blended, Vector3 eye,
                      const Matrix4& cull, float caster_radius = 0);
  /// Draws the depth of shadow-pass batches (CollectBatches with a caster radius).
  void DrawShadowMap(const std::vector<Batch>& casters, const Matrix4& light_vp);
  void DrawBatches(std::vector<Batch>& batches, GLuint program);
  void DrawInstances(Mesh* mesh, const std::vector<Instance>& instances);
  /// Draws text batches [first, last) in one call: their glyph quads placed in world space on the
  /// CPU, each label's colour per vertex, in the given (back to front) order.
  void DrawTextRun(const Batch* first, const Batch* last);
  void DrawPost(Camera& camera, int w, int h);
  void DrawOverlay(int w, int h);
  void Purge();
  GLint U(GLuint program, const char* name);

  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
  bool fullscreen_ = false;
  bool es_ = false;
  int shadow_size_ = 2048;
  GLuint surface_ = 0, depth_ = 0, sky_ = 0, bright_ = 0, blur_ = 0, composite_ = 0, overlay_ = 0;
  GLuint empty_vao_ = 0, overlay_vao_ = 0, overlay_vbo_ = 0, instance_vbo_ = 0;
  GLuint text_vao_ = 0, text_vbo_ = 0, text_ebo_ = 0;
  GLuint white_texture_ = 0;
  Target shadow_, scene_, bloom_a_, bloom_b_, final_;
  std::unordered_map<uint64_t, GpuMesh> meshes_;
  GlTextureCache textures_;
  std::map<std::pair<GLuint, std::string>, GLint> uniforms_;
  size_t instance_capacity_ = 0;
};

}  // namespace zp
