// The screens' GL pass: runs inside the renderer's frame, after the 3D view, into the frame's
// colour target, drawing the toolkit's draw list with one small shader (OpenGL ES 3.0 subset).
#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/render/gl_program.h"
#include "engine/render/gl_texture_cache.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui_system.h"

namespace zp::ui {
namespace {

// Turns window pixels with y down into clip space with y up: in an 800x600 window (0, 0) becomes
// (-1, 1) and (800, 600) becomes (1, -1).
const char* kVertex = R"(
layout(location = 0) in vec2 a_position;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
uniform vec2 u_viewport;
out vec2 v_uv;
out vec4 v_color;
void main() {
  v_uv = a_uv;
  v_color = a_color;
  vec2 ndc = vec2(a_position.x / u_viewport.x * 2.0 - 1.0, 1.0 - a_position.y / u_viewport.y * 2.0);
  gl_Position = vec4(ndc, 0.0, 1.0);
}
)";

// A glyph atlas has one channel, sampled as red, which scales only the alpha and leaves the
// label's colour alone. The mode numbers must match those chosen in Draw.
const char* kFragment = R"(
precision mediump float;
in vec2 v_uv;
in vec4 v_color;
uniform sampler2D u_texture;
uniform int u_mode;  // 0 colour, 1 RGBA picture, 2 glyph alpha
out vec4 frag_color;
void main() {
  vec4 c = v_color;
  if (u_mode == 1) c *= texture(u_texture, v_uv);
  else if (u_mode == 2) c.a *= texture(u_texture, v_uv).r;
  frag_color = c;
}
)";

// Holds the GL objects and the draw list reused from frame to frame. Init must have succeeded,
// with the GL context current, before Draw is called.
class GlPass {
 public:
  bool Init() {
    int major = 0;
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &major);
    bool es = major == SDL_GL_CONTEXT_PROFILE_ES;
    program_ = BuildGlProgram(kVertex, kFragment, es, "ui");
    if (!program_) return false;
    u_viewport_ = glGetUniformLocation(program_, "u_viewport");
    u_texture_ = glGetUniformLocation(program_, "u_texture");
    u_mode_ = glGetUniformLocation(program_, "u_mode");
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vbo_);
    // The vertex array records the attribute layout together with the buffer bound at that moment,
    // so Draw only has to bind it again. Locations 0 to 2 match the shader's layout qualifiers.
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex),
                          reinterpret_cast<void*>(offsetof(UiVertex, x)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex),
                          reinterpret_cast<void*>(offsetof(UiVertex, u)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(UiVertex),
                          reinterpret_cast<void*>(offsetof(UiVertex, r)));
    glBindVertexArray(0);
    return true;
  }

  void Draw(int w, int h) {
    // Must come before the list is built, since canvases derive their scale and rectangle from
    // this size.
    UI::SetScreenSize(w, h);
    list_.Clear();
    UI::BuildDrawList(list_);
    textures_.Purge();
    if (list_.batches.empty()) return;
    glViewport(0, 0, w, h);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    // Colour blends over the frame; the frame's alpha stays opaque.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    glUseProgram(program_);
    glUniform2f(u_viewport_, static_cast<float>(w), static_cast<float>(h));
    glUniform1i(u_texture_, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    // Depth testing is off, so batch order alone decides what ends up on top.
    for (const UiBatch& b : list_.batches) {
      int mode = 0;
      if (b.texture) {
        glBindTexture(GL_TEXTURE_2D, textures_.Upload(b.texture));
        // One channel means glyph coverage (mode 2), otherwise an RGBA picture (mode 1); a batch
        // without texture keeps mode 0.
        mode = b.texture->channels == 1 ? 2 : 1;
      }
      glUniform1i(u_mode_, mode);
      if (b.clip) {
        // Scissor rows count from the bottom.
        glEnable(GL_SCISSOR_TEST);
        // Edges are rounded outward so partly covered pixels are kept: a clip from 10.4 to 20.2
        // becomes 10 to 21.
        int x0 = static_cast<int>(std::floor(b.clip->x)),
            x1 = static_cast<int>(std::ceil(b.clip->XMax()));
        int y0 = static_cast<int>(std::floor(b.clip->y)),
            y1 = static_cast<int>(std::ceil(b.clip->YMax()));
        // In a window 600 high, clip rows 100 to 150 start at 450 from the bottom and are 50 high.
        // Sizes are held at zero or more because GL rejects negative ones.
        glScissor(x0, h - y1, std::max(0, x1 - x0), std::max(0, y1 - y0));
      } else {
        glDisable(GL_SCISSOR_TEST);
      }
      // Each batch replaces the buffer's whole contents, so its draw starts at vertex 0.
      glBufferData(GL_ARRAY_BUFFER, b.vertices.size() * sizeof(UiVertex), b.vertices.data(),
                   GL_STREAM_DRAW);
      glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(b.vertices.size()));
    }
    glBindVertexArray(0);
    // A scissor left on would also limit later clears and draws to the last clip.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }

 private:
  GLuint program_ = 0, vao_ = 0, vbo_ = 0;
  GLint u_viewport_ = -1, u_texture_ = -1, u_mode_ = -1;
  GlTextureCache textures_;
  UiDrawList list_;
};

}  // namespace

// The screen size is set even without a GL context, so layout still has a size to work with. If
// Init fails, the renderer's hook is left as it was.
void UI::InstallDrawPass(Renderer& renderer) {
  UI::SetScreenSize(renderer.Width(), renderer.Height());
  if (!renderer.HasContext()) return;
  // The pass lives as long as the renderer's hook that holds it.
  auto pass = std::make_shared<GlPass>();
  if (!pass->Init()) {
    SDL_LogError(SDL_LOG_CATEGORY_RENDER, "screen pass unavailable");
    return;
  }
  renderer.screen_pass = [pass](int w, int h) { pass->Draw(w, h); };
}

}  // namespace zp::ui
