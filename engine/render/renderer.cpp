/*
 * Saves a freshly rendered frame as a PNG and ties a renderer to the engine's draw step.
 */
#include "engine/render/renderer.h"

// Kept static so another library may compile its own copy.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "engine/core/engine.h"

namespace zp {

bool Renderer::SaveScreenshot(const std::string& path) {
  if (!HasContext()) return false;
  Render();
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  if (!ReadPixels(rgba, w, h)) return false;
  return WritePng(path, rgba, w, h);
}

bool Renderer::WritePng(const std::string& path, const std::vector<uint8_t>& rgba, int w, int h) {
  // An exact byte count keeps the PNG writer inside the buffer: 2 x 2 pixels need 16 bytes.
  if (w <= 0 || h <= 0 || rgba.size() != static_cast<size_t>(w) * h * 4) return false;
  return stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4) != 0;
}

void Renderer::InstallDrawHook() {
  // The hook holds a bare pointer, so it must not run after this renderer is destroyed.
  Engine::Get().SetDrawHook([this] { Render(); });
}

}  // namespace zp
