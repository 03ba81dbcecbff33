#pragma once
// 3D text: a mesh renderer whose mesh is a row of glyph quads from a shared glyph atlas (FreeType;
// DejaVu Sans with Noto Sans CJK for what it lacks). The text lies in the node's xy plane, reads
// along +x and is seen from the -z side (a label turned to face along the camera's forward axis
// reads correctly). Works headless: glyphs are rasterised on the CPU.
#include <optional>
#include <string>

#include "engine/render/glyph_atlas.h"
#include "engine/render/mesh_renderer.h"

namespace zp {

class TextMesh : public MeshRenderer {
 public:
  enum class Anchor { kMiddleCenter, kLowerCenter, kUpperCenter, kMiddleLeft };

  TextMesh();
  /// UTF-8 text; a '\n' starts a new line.
  void SetText(const std::string& utf8);
  const std::string& Text() const { return text_; }
  void SetColor(Color c) { SetTint(c); }
  Color GetColor() const { return Tint(); }
  /// Height of one em in metres.
  void SetCharacterSize(float metres);
  float CharacterSize() const { return character_size_; }
  void SetAnchor(Anchor a);
  /// The language of the text (a game language code such as "cn", "kr" or "jp") picks the form of
  /// its CJK characters; "" (the default) and other languages use the glyph atlas's default form.
  void SetLanguage(const std::string& code);
  const std::string& Language() const { return language_; }
  /// Code points of the text that no font has (drawn as nothing).
  int MissingGlyphs() const { return missing_; }
  /// Width and height of the laid-out text in metres.
  Vector2 Size() const { return size_; }
  /// Rebuilds when the shared glyph atlas started over since this text was laid out.
  void OnFrame() override;

 private:
  void Rebuild();
  void Layout();
  std::string text_;
  float character_size_ = 0.5f;
  Anchor anchor_ = Anchor::kMiddleCenter;
  int missing_ = 0;
  Vector2 size_;
  uint64_t atlas_generation_ = 0;
  std::string language_;
  std::optional<CjkForm> form_;
};

}  // namespace zp
