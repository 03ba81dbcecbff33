#pragma once
// The renderer without a window or GL (headless runs, servers, tests): it draws nothing and counts
// the visible renderers of each frame; it keeps a window size and a fullscreen flag so callers see
// what they set.
#include "engine/render/renderer.h"

namespace zp {

class NullRenderer : public Renderer {
 public:
  NullRenderer(int width, int height) : width_(width), height_(height) {}

  bool HasContext() const override { return false; }
  void Render() override;
  bool ReadPixels(std::vector<uint8_t>&, int&, int&) override { return false; }
  void SetFullscreen(bool on) override { fullscreen_ = on; }
  bool Fullscreen() const override { return fullscreen_; }
  void SetVsync(bool) override {}
  void SetWindowSize(int width, int height) override {
    width_ = width;
    height_ = height;
  }
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  uint32_t WindowId() const override { return 0; }

 private:
  int width_, height_;
  bool fullscreen_ = false;
};

}  // namespace zp
