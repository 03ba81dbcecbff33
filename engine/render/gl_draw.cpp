// The passes of one camera: shadow map, sky, opaque batches, blended renderers, post pass.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

#include "engine/render/gl_renderer.h"
#include "engine/render/shaders.h"

namespace zp {
namespace {

// Renderers batch by mesh and by what their materials draw alike (shader, texture, shadows); the
// material colour travels per instance with the renderer's tint, so figures that each own a
// copy of the body material in their colour still share one instanced draw per part shape.
struct BatchKey {
  uint64_t mesh;
  ShaderKind kind;
  const Texture* texture;
  bool material_casts, receive, cast;
  // Both sides of the comparison are tuples of references, compared field by field in this order.
  // A field that must keep batches apart has to be listed here too.
  auto Tie() const { return std::tie(mesh, kind, texture, material_casts, receive, cast); }
  bool operator<(const BatchKey& o) const { return Tie() < o.Tie(); }
};

void Uniform3(GLint loc, Vector3 v) {
  glUniform3f(loc, v.x, v.y, v.z);
}
void UniformColor3(GLint loc, Color c) {
  glUniform3f(loc, c.r, c.g, c.b);
}

}  // namespace

// False when a sphere lies wholly outside one of the six planes of a clip volume (the planes
// come from the rows of the view-projection matrix).
bool SphereInClipVolume(const Matrix4& m, Vector3 c, float r) {
  // Each matrix row gives two planes, row 3 plus and minus that row: i = 0 and 1 test x against -w
  // and +w, 2 and 3 test y, 4 and 5 test z.
  for (int i = 0; i < 6; ++i) {
    int row = i / 2;
    float s = (i % 2) ? -1.0f : 1.0f;
    Vector3 n(m(3, 0) + s * m(row, 0), m(3, 1) + s * m(row, 1), m(3, 2) + s * m(row, 2));
    float d = m(3, 3) + s * m(row, 3);
    // The plane normals are not unit length, so the radius is scaled by the normal's length
    // instead: with length 2 and radius 3 the sphere is out below -6. A sphere near a corner can
    // pass although it is outside, which costs a draw but never loses a visible shape.
    if (Vector3::Dot(n, c) + d < -r * n.Magnitude()) return false;
  }
  return true;
}

// Sorts the visible renderers into instanced opaque batches and, when `blended` is given, one
// batch per transparent renderer. A positive caster_radius selects the shadow pass, where `cull`
// is the light's matrix. Batches hold raw mesh and material pointers, so they must be used before
// the renderers let go of those.
void GlRenderer::CollectBatches(std::vector<Batch>& opaque, std::vector<Batch>* blended,
                                Vector3 eye, const Matrix4& cull, float caster_radius) {
  std::map<BatchKey, size_t> index;
  const bool shadow_pass = caster_radius > 0;
  for (MeshRenderer* r : MeshRenderer::All()) {
    if (!r->Visible() || !r->SharedMaterial()) continue;
    Material* mat = r->SharedMaterial().get();
    if (mat->kind == ShaderKind::kSky) continue;
    if (shadow_pass && (!r->cast_shadows || !mat->cast_shadows || mat->kind != ShaderKind::kLit))
      continue;
    const Node* n = r->GetNode();
    Quaternion rot = n->Rotation();
    Vector3 pos = n->Position();
    Vector3 scale = n->LossyScale();
    // The mesh offset is in the node's space, so it takes the node's scale and rotation before it
    // is added to the position.
    Vector3 offset = rot * Vector3::Scale(r->mesh_offset, scale);
    Matrix4 model =
        Matrix4::TRS(pos + offset, rot * r->mesh_rotation, Vector3::Scale(scale, r->mesh_scale));
    Bounds bounds = r->GetMesh()->GetBounds();
    Vector3 half = bounds.Size() * 0.5f;
    // The longest column: how far the placement stretches the mesh (exact for rotation x scale).
    float reach = std::max({Vector3(model(0, 0), model(1, 0), model(2, 0)).Magnitude(),
                            Vector3(model(0, 1), model(1, 1), model(2, 1)).Magnitude(),
                            Vector3(model(0, 2), model(1, 2), model(2, 2)).Magnitude()});
    // Radius of a sphere around the mesh's box: a unit cube has a half diagonal of 0.866, and
    // stretched by 2 it gives 1.73.
    float radius = half.Magnitude() * reach;
    if (shadow_pass && radius < caster_radius) continue;
    if (!SphereInClipVolume(cull, model.MultiplyPoint(bounds.Center()), radius)) continue;
    Instance inst;
    std::memcpy(inst.model, model.m, sizeof inst.model);
    Color t = mat->color * r->Tint();
    inst.tint[0] = t.r;
    inst.tint[1] = t.g;
    inst.tint[2] = t.b;
    inst.tint[3] = t.a;
    // A screen-door renderer below full opacity stays among the opaque shapes (the surface shader
    // drops a share of its pixels) and, being part gone, casts no shadow.
    const bool door = r->screen_door && mat->kind != ShaderKind::kText && t.a < 0.999f;
    if (door && shadow_pass) continue;
    bool transparent = mat->kind == ShaderKind::kText || (t.a < 0.999f && !door);
    if (transparent) {
      // The shadow pass hands in no blended list, so transparent shapes cast no shadow.
      if (!blended) continue;
      // Blended shapes are not merged by key, because each needs its own place in the depth order.
      Batch b{r->GetMesh().get(), mat, r->receive_shadows, false, {inst}};
      // The squared distance sorts the same as the distance and saves the square root.
      b.sort_depth = (pos - eye).SqrMagnitude();
      Upload(r->GetMesh());
      blended->push_back(std::move(b));
      continue;
    }
    const MeshPtr& mesh =
        shadow_pass && r->GetMesh()->shadow_mesh ? r->GetMesh()->shadow_mesh : r->GetMesh();
    // Depth alone is drawn in the shadow pass: casters of one mesh share a batch whatever else.
    BatchKey key = shadow_pass ? BatchKey{mesh->Id(), ShaderKind::kLit, nullptr, true, false, true}
                               : BatchKey{mesh->Id(),        mat->kind,          mat->texture.get(),
                                          mat->cast_shadows, r->receive_shadows, r->cast_shadows};
    auto it = index.find(key);
    if (it == index.end()) {
      Upload(mesh);
      // Stores a position rather than a pointer, since `opaque` may move its elements as it grows.
      index[key] = opaque.size();
      // The first renderer's material stands for the whole batch. That works because the key
      // already matches shader and texture, and the colour sits in each instance.
      opaque.push_back({mesh.get(), mat, r->receive_shadows, r->cast_shadows, {}});
      it = index.find(key);
    }
    opaque[it->second].instances.push_back(inst);
  }
  // Farthest first, so nearer surfaces blend over those behind them.
  if (blended)
    std::sort(blended->begin(), blended->end(),
              [](const Batch& a, const Batch& b) { return a.sort_depth > b.sort_depth; });
}

void GlRenderer::DrawInstances(Mesh* mesh, const std::vector<Instance>& instances) {
  if (instances.empty()) return;
  // Looked up by mesh id; CollectBatches has called Upload for the mesh before its batch gets
  // here.
  GpuMesh& g = meshes_[mesh->Id()];
  glBindVertexArray(g.vao);
  glBindBuffer(GL_ARRAY_BUFFER, instance_vbo_);
  size_t bytes = instances.size() * sizeof(Instance);
  // Grows at least twofold so that a slowly rising count does not reallocate each time: from 1000
  // bytes, a need of 1200 gives 2000 and a need of 5000 gives 5000. The buffer never shrinks.
  if (bytes > instance_capacity_) {
    instance_capacity_ = std::max(bytes, instance_capacity_ * 2);
    glBufferData(GL_ARRAY_BUFFER, instance_capacity_, nullptr, GL_STREAM_DRAW);
  }
  glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, instances.data());
  // Attributes 3 to 6 take the four matrix columns, 16 bytes apart, which relies on `model` being
  // at the start of Instance.
  for (int i = 0; i < 4; ++i)
    glVertexAttribPointer(3 + i, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                          reinterpret_cast<void*>(sizeof(float) * 4 * i));
  glVertexAttribPointer(7, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                        reinterpret_cast<void*>(offsetof(Instance, tint)));
  glDrawElementsInstanced(GL_TRIANGLES, g.count, GL_UNSIGNED_INT, nullptr,
                          static_cast<GLsizei>(instances.size()));
  ++stats_.draw_calls;
  stats_.instances += static_cast<int>(instances.size());
  stats_.triangles += g.count / 3 * static_cast<int>(instances.size());
}

// Fills the depth texture that the surface pass samples later, so it has to run before that pass.
// It leaves its framebuffer, viewport and culling state set; DrawCamera sets its own afterwards.
void GlRenderer::DrawShadowMap(const std::vector<Batch>& casters, const Matrix4& light_vp) {
  glBindFramebuffer(GL_FRAMEBUFFER, shadow_.fbo);
  glViewport(0, 0, shadow_.width, shadow_.height);
  glClear(GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);  // thin parts (floor tiles seen edge-on) still cast
  glUseProgram(depth_);
  glUniformMatrix4fv(U(depth_, "u_light_vp"), 1, GL_FALSE, light_vp.m);
  for (const Batch& b : casters) DrawInstances(b.mesh, b.instances);
}

// Merges the labels in [first, last) into one vertex and index list, with positions already moved
// to world space, and draws them in a single call. The caller makes sure they share a texture, as
// only one is bound.
void GlRenderer::DrawTextRun(const Batch* first, const Batch* last) {
  struct TextVertex {
    float position[3], normal[3], uv[2], tint[4];
  };
  std::vector<TextVertex> vertices;
  std::vector<uint32_t> indices;
  int labels = 0;
  for (const Batch* b = first; b != last; ++b) {
    for (const Instance& inst : b->instances) {
      Matrix4 model;
      std::memcpy(model.m, inst.model, sizeof model.m);
      // One normal serves the whole label: its local back direction turned into world space.
      Vector3 n = model.MultiplyVector(Vector3::Back()).Normalized();
      // Indices count from zero within each mesh, so they are shifted past the vertices already
      // added: after a label of 4 vertices, index 0 of the next becomes 4.
      uint32_t base = static_cast<uint32_t>(vertices.size());
      for (const Vertex& v : b->mesh->vertices) {
        Vector3 p = model.MultiplyPoint(v.position);
        vertices.push_back({{p.x, p.y, p.z},
                            {n.x, n.y, n.z},
                            {v.uv.x, v.uv.y},
                            {inst.tint[0], inst.tint[1], inst.tint[2], inst.tint[3]}});
      }
      for (uint32_t i : b->mesh->indices) indices.push_back(base + i);
      ++labels;
    }
  }
  if (indices.empty()) return;
  glBindVertexArray(text_vao_);
  glBindBuffer(GL_ARRAY_BUFFER, text_vbo_);
  glBufferData(GL_ARRAY_BUFFER, vertices.size() * sizeof(TextVertex), vertices.data(),
               GL_STREAM_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, text_ebo_);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, indices.size() * sizeof(uint32_t), indices.data(),
               GL_STREAM_DRAW);
  // The locations match those DrawInstances uses, so the same shader serves both; here the tint in
  // 7 comes per vertex.
  const std::pair<GLuint, size_t> attributes[] = {{0, offsetof(TextVertex, position)},
                                                  {1, offsetof(TextVertex, normal)},
                                                  {2, offsetof(TextVertex, uv)},
                                                  {7, offsetof(TextVertex, tint)}};
  for (auto [index, offset] : attributes) {
    glEnableVertexAttribArray(index);
    glVertexAttribPointer(index, index == 7 ? 4 : (index == 2 ? 2 : 3), GL_FLOAT, GL_FALSE,
                          sizeof(TextVertex), reinterpret_cast<void*>(offset));
  }
  // The surface shader's model matrix comes from attributes 3 to 6: here the identity, as
  // constant values (the positions are already in world space).
  for (int col = 0; col < 4; ++col) {
    // With the array disabled the shader reads the constant set next; column 1, for instance, puts
    // (0, 1, 0, 0) in attribute 4.
    glDisableVertexAttribArray(3 + col);
    glVertexAttrib4f(3 + col, col == 0, col == 1, col == 2, col == 3);
  }
  glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_INT, nullptr);
  ++stats_.draw_calls;
  stats_.instances += labels;
  stats_.triangles += static_cast<int>(indices.size() / 3);
}

// Draws the batches in list order. Program `p` must already be in use, because the uniform calls
// act on the current program.
void GlRenderer::DrawBatches(std::vector<Batch>& batches, GLuint p) {
  for (size_t i = 0; i < batches.size(); ++i) {
    Batch& b = batches[i];
    Material* m = b.material;
    // Numbers the shader branch: lit 0, text 2, and any other kind 1.
    int kind = m->kind == ShaderKind::kLit ? 0 : (m->kind == ShaderKind::kText ? 2 : 1);
    glUniform1i(U(p, "u_kind"), kind);
    glUniform4f(U(p, "u_color"), 1, 1, 1, 1);  // the colour is in each instance's tint
    glUniform1i(U(p, "u_receive"), b.receive_shadows ? 1 : 0);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, UploadTexture(m->texture));
    glUniform1i(U(p, "u_textured"), m->texture ? 1 : 0);
    if (m->kind == ShaderKind::kText) {
      // Labels next to each other in the drawing order that share a glyph texture: one call.
      size_t end = i + 1;
      // Only neighbours are joined: pulling in a label from further on would break the
      // back-to-front order.
      while (end < batches.size() && batches[end].material->kind == ShaderKind::kText &&
             batches[end].material->texture == m->texture)
        ++end;
      // The end is formed by pointer arithmetic because `end` may equal the size, where
      // batches[end] would be out of range.
      DrawTextRun(&batches[i], &batches[0] + end);
      // The loop's own increment then lands on `end`: with i = 2 and end = 5, labels 2 to 4 are
      // drawn and the next turn starts at 5.
      i = end - 1;
      continue;
    }
    DrawInstances(b.mesh, b.instances);
  }
}

// Draws one camera into the floating-point scene target and then through the post pass into
// final_. The order matters: the shadow map before the surfaces that sample it, opaque shapes
// before the sky and the blended ones that test against their depth, and post last, since it reads
// the finished scene.
void GlRenderer::DrawCamera(Camera& cam, int w, int h) {
  RenderSettings& rs = RenderSettings::Current();
  EnsureTarget(scene_, w, h, GL_RGBA16F, true);
  float aspect = static_cast<float>(w) / h;
  Matrix4 view = cam.ViewMatrix();
  Matrix4 proj = cam.ProjectionMatrix(aspect);
  Matrix4 view_proj = proj * view;
  Vector3 eye = cam.GetNode()->Position();
  Vector3 forward = cam.GetNode()->Forward();

  DirectionalLight* light = DirectionalLight::Main();
  // The light's node faces the way the light travels, so the direction is reversed. Without a
  // light a fixed direction keeps the vector valid, and the light colour is black.
  Vector3 to_light = light ? (light->GetNode()->Forward() * -1.0f).Normalized()
                           : Vector3(0.3f, 0.8f, -0.5f).Normalized();
  Color light_color = light ? light->color * light->intensity : Color(0, 0, 0, 1);
  bool shadows = light && light->shadows;
  Matrix4 light_vp;
  if (shadows) {
    // Centre the shadow box on the part of the scene in front of the camera.
    float radius = std::max(light->shadow_distance * 0.5f, 1.0f);
    // With a shadow distance of 40 the radius is 20 and the centre lies 20 ahead, so along the
    // view direction the box reaches from the camera to 40.
    Vector3 centre = eye + forward * radius;
    Vector3 dir = to_light * -1.0f;
    // LookRotation needs an up vector that is not parallel to the direction, so a nearly vertical
    // light uses the forward axis.
    Vector3 up = std::fabs(dir.y) > 0.99f ? Vector3::Forward() : Vector3::Up();
    Quaternion rot = Quaternion::LookRotation(dir, up);
    // Snap the centre to shadow-map texels so the shadows do not shimmer as the camera moves.
    Vector3 local = Quaternion::Inverse(rot) * centre;
    // World size of one shadow texel: a radius of 20 on a 2048 map gives about 0.02. Only x and y
    // are snapped, as z merely shifts the depth.
    float texel = 2 * radius / shadow_size_;
    local.x = std::floor(local.x / texel) * texel;
    local.y = std::floor(local.y / texel) * texel;
    centre = rot * local;
    float depth_range = radius * 4;
    // The light's eye sits half the depth range behind the centre: for a radius of 20 the range is
    // 80 and the eye is 40 back. Casters outside the box toward the light are thus still drawn.
    Matrix4 lview = Matrix4::View(centre - dir * depth_range * 0.5f, rot);
    light_vp = Matrix4::Ortho(-radius, radius, -radius, radius, 0.0f, depth_range) * lview;
    std::vector<Batch> casters;
    // Kept above zero because a positive radius is what tells CollectBatches that this is the
    // shadow pass.
    CollectBatches(casters, nullptr, eye, light_vp, std::max(light->min_caster_radius, 1e-6f));
    DrawShadowMap(casters, light_vp);
  }
  std::vector<Batch> opaque, blended;
  CollectBatches(opaque, &blended, eye, view_proj);

  glBindFramebuffer(GL_FRAMEBUFFER, scene_.fbo);
  glViewport(0, 0, w, h);
  // With fog and no skybox, the empty background takes the fog colour so that distant shapes fade
  // into it without an edge.
  Color bg = rs.fog && !rs.skybox ? rs.fog_color : cam.background;
  glClearColor(bg.r, bg.g, bg.b, 1);
  // glClear obeys the depth mask; with writes off the old depth would stay.
  glDepthMask(GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glFrontFace(GL_CW);  // see mesh.h: outward cross products are clockwise on screen
  glUseProgram(surface_);
  GLuint p = surface_;
  glUniformMatrix4fv(U(p, "u_view_proj"), 1, GL_FALSE, view_proj.m);
  glUniformMatrix4fv(U(p, "u_light_vp"), 1, GL_FALSE, light_vp.m);
  Uniform3(U(p, "u_to_light"), to_light);
  UniformColor3(U(p, "u_light_color"), light_color);
  UniformColor3(U(p, "u_sky_ambient"), rs.ambient);
  UniformColor3(U(p, "u_ground_ambient"), rs.ground_ambient);
  UniformColor3(U(p, "u_rim_color"), rs.rim);
  glUniform1i(U(p, "u_shadows"), shadows ? 1 : 0);
  glUniform1f(U(p, "u_shadow_strength"), light ? light->shadow_strength : 0);
  glUniform2f(U(p, "u_shadow_texel"), 1.0f / shadow_size_, 1.0f / shadow_size_);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, shadow_.depth);
  glUniform1i(U(p, "u_shadow_map"), 0);
  glUniform1i(U(p, "u_texture"), 1);
  Uniform3(U(p, "u_camera_pos"), eye);
  glUniform1i(U(p, "u_fog"), rs.fog ? 1 : 0);
  UniformColor3(U(p, "u_fog_color"), rs.fog_color);
  glUniform2f(U(p, "u_fog_range"), rs.fog_start, rs.fog_end);
  glDisable(GL_BLEND);
  // On for the opaque list only, which is where CollectBatches puts the screen-door shapes.
  glUniform1i(U(p, "u_screen_door"), 1);
  DrawBatches(opaque, p);
  glUniform1i(U(p, "u_screen_door"), 0);

  if (rs.skybox && cam.clear_with_sky) {
    Material& sky = *rs.skybox;
    // After the opaque shapes, at the far plane: only the pixels nothing covers run the sky.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glUseProgram(sky_);
    // Lets the sky shader turn screen positions back into world directions.
    Matrix4 inv = Matrix4::Inverse(view_proj);
    glUniformMatrix4fv(U(sky_, "u_inv_view_proj"), 1, GL_FALSE, inv.m);
    Uniform3(U(sky_, "u_camera_pos"), eye);
    glUniform1f(U(sky_, "u_rotation"), sky.GetFloat("_Rotation"));
    UniformColor3(U(sky_, "u_sky_tint"), sky.GetColor("_SkyTint"));
    UniformColor3(U(sky_, "u_horizon"), sky.GetColor("_HorizonColor"));
    UniformColor3(U(sky_, "u_ground"), sky.GetColor("_GroundColor"));
    Uniform3(U(sky_, "u_to_light"), to_light);
    UniformColor3(U(sky_, "u_light_color"), light_color);
    // The triangle has no vertex buffers, yet a core profile still needs a vertex array bound to
    // draw.
    glBindVertexArray(empty_vao_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    ++stats_.draw_calls;
    glDepthMask(GL_TRUE);
    // The blended batches set their uniforms on the current program, so the surface shader has to
    // be back in use.
    glUseProgram(surface_);
  }

  glEnable(GL_BLEND);
  // Alpha uses a factor of one so that coverage adds up properly: 0.5 drawn over an opaque 1 gives
  // 0.5 + 0.5 = 1, where the colour factors would leave 0.75.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  // Blended shapes still test against the opaque depth but do not write their own, so they cannot
  // hide one another.
  glDepthMask(GL_FALSE);
  glDisable(GL_CULL_FACE);
  DrawBatches(blended, p);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);

  DrawPost(cam, w, h);
}

// Runs for every camera, with or without an enabled layer, because the composite is also what
// carries the scene into final_. Without a layer the effects are switched off and exposure is 1.
void GlRenderer::DrawPost(Camera& cam, int w, int h) {
  PostProcessLayer* post = cam.GetSceneObject()->GetComponent<PostProcessLayer>();
  bool on = post && post->Enabled();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glBindVertexArray(empty_vao_);
  bool bloom = on && post->bloom;
  if (bloom) {
    // Bloom works at a quarter of the size each way, 480 x 270 for 1920 x 1080, which makes the
    // blur cheaper and wider; the floor of 1 keeps tiny windows valid.
    int bw = std::max(w / 4, 1), bh = std::max(h / 4, 1);
    EnsureTarget(bloom_a_, bw, bh, GL_RGBA16F, false);
    EnsureTarget(bloom_b_, bw, bh, GL_RGBA16F, false);
    glViewport(0, 0, bw, bh);
    glBindFramebuffer(GL_FRAMEBUFFER, bloom_a_.fbo);
    glUseProgram(bright_);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, scene_.color);
    glUniform1i(U(bright_, "u_source"), 0);
    glUniform1f(U(bright_, "u_threshold"), post->bloom_threshold);
    // The texel size is that of the full-size source being read, not of the small target.
    glUniform2f(U(bright_, "u_texel"), 1.0f / w, 1.0f / h);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    // Two rounds of a separable blur, the second twice as wide: a soft glow, not a halo of
    // squares.
    glUseProgram(blur_);
    glUniform1i(U(blur_, "u_source"), 0);
    // Each round blurs sideways from a to b, then upright from b back to a, so no pass reads the
    // texture it writes and the result ends in bloom_a_, where the composite looks for it.
    for (float spread : {1.0f, 2.0f}) {
      glBindFramebuffer(GL_FRAMEBUFFER, bloom_b_.fbo);
      glBindTexture(GL_TEXTURE_2D, bloom_a_.color);
      glUniform2f(U(blur_, "u_step"), spread / bw, 0);
      glDrawArrays(GL_TRIANGLES, 0, 3);
      glBindFramebuffer(GL_FRAMEBUFFER, bloom_a_.fbo);
      glBindTexture(GL_TEXTURE_2D, bloom_b_.color);
      glUniform2f(U(blur_, "u_step"), 0, spread / bh);
      glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    // One bright pass plus two rounds of two blur passes.
    stats_.draw_calls += 5;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, final_.fbo);
  glViewport(0, 0, w, h);
  GLuint c = composite_;
  glUseProgram(c);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, scene_.color);
  glUniform1i(U(c, "u_scene"), 0);
  glActiveTexture(GL_TEXTURE1);
  // Keeps a valid texture on the unit when bloom is off; u_bloom_on is 0 then.
  glBindTexture(GL_TEXTURE_2D, bloom ? bloom_a_.color : white_texture_);
  glUniform1i(U(c, "u_bloom"), 1);
  glUniform2f(U(c, "u_texel"), 1.0f / w, 1.0f / h);
  glUniform1i(U(c, "u_post"), on ? 1 : 0);
  glUniform1i(U(c, "u_tone"), on && post->tone_mapping ? 1 : 0);
  glUniform1f(U(c, "u_exposure"), on ? post->exposure : 1);
  glUniform1i(U(c, "u_bloom_on"), bloom ? 1 : 0);
  glUniform1f(U(c, "u_bloom_intensity"), on ? post->bloom_intensity : 0);
  glUniform1i(U(c, "u_vignette"), on && post->vignette ? 1 : 0);
  glUniform1f(U(c, "u_vignette_strength"), on ? post->vignette_strength : 0);
  glUniform1i(U(c, "u_aa"), on && post->antialiasing ? 1 : 0);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  ++stats_.draw_calls;
  // Leaves unit 0 active, as the bloom pass binds its textures without selecting a unit again
  // after its first.
  glActiveTexture(GL_TEXTURE0);
}

// Blends the circles straight onto final_, so it has to follow DrawPost, whose full-screen
// triangle would cover them. They get no tone mapping or bloom.
void GlRenderer::DrawOverlay(int w, int h) {
  if (overlay.empty()) return;
  glBindFramebuffer(GL_FRAMEBUFFER, final_.fbo);
  glViewport(0, 0, w, h);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glUseProgram(overlay_);
  glBindVertexArray(overlay_vao_);
  glUniform2f(U(overlay_, "u_viewport"), static_cast<float>(w), static_cast<float>(h));
  for (const OverlayCircle& c : overlay) {
    glUniform3f(U(overlay_, "u_circle"), c.x, c.y, c.radius);
    glUniform4f(U(overlay_, "u_color"), c.r, c.g, c.b, c.a);
    // The soft edge shrinks as the circle grows: 0.05 at radius 40, and capped at 1 from radius 2
    // down. The inner maximum prevents a division by zero.
    glUniform1f(U(overlay_, "u_edge"), std::min(2.0f / std::max(c.radius, 1.0f), 1.0f));
    // Six vertices make two triangles per circle; with no depth test, later circles in the list
    // lie over earlier ones.
    glDrawArrays(GL_TRIANGLES, 0, 6);
    ++stats_.draw_calls;
  }
  glDisable(GL_BLEND);
}

}  // namespace zp
