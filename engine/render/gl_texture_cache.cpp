/*
 * Maps CPU textures to GL textures, re-uploading on a version change and deleting entries whose
 * texture has died.
 */
#include "engine/render/gl_texture_cache.h"

namespace zp {

GLuint GlTextureCache::Upload(const std::shared_ptr<Texture>& t) {
  Entry& g = entries_[t.get()];
  // The key is an address, which a new texture may reuse after the old one died; the expired()
  // test forces an upload then.
  if (g.id && g.version == t->Version() && !g.texture.expired()) return g.id;
  if (!g.id) glGenTextures(1, &g.id);
  g.texture = t;
  g.version = t->Version();
  glBindTexture(GL_TEXTURE_2D, g.id);
  // Rows are tightly packed: a one-channel row 5 pixels wide has 5 bytes, where the default
  // alignment of 4 would step 8.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (t->channels == 1)
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, t->width, t->height, 0, GL_RED, GL_UNSIGNED_BYTE,
                 t->pixels.data());
  else
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t->width, t->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 t->pixels.data());
  GLint wrap = t->repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
  // Built from the level just uploaded, so it must follow glTexImage2D.
  if (t->repeat) glGenerateMipmap(GL_TEXTURE_2D);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                  t->repeat ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  return g.id;
}

void GlTextureCache::Purge() {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.texture.expired()) {
      glDeleteTextures(1, &it->second.id);
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace zp
