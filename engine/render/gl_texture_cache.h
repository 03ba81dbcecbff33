// GL textures of CPU pictures, shared by the renderer's passes and the screens' pass.
#pragma once

#include <epoxy/gl.h>

#include <map>
#include <memory>

#include "engine/render/material.h"

namespace zp {

/// Keeps one GL texture per picture, uploaded when first asked for and again after each
/// MarkChanged(). Needs the GL context current whenever it is called.
class GlTextureCache {
 public:
  /// The GL texture of `texture` (not null), uploading its pixels if they are new or changed:
  /// linear filtering, clamped, or wrapped with mipmaps when the picture repeats.
  GLuint Upload(const std::shared_ptr<Texture>& texture);
  /// Deletes the GL textures of pictures that no longer exist.
  void Purge();

 private:
  struct Entry {
    GLuint id = 0;
    uint64_t version = 0;
    std::weak_ptr<Texture> texture;
  };
  std::map<const Texture*, Entry> entries_;
};

}  // namespace zp
