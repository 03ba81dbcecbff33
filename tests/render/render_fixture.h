#pragma once
// Small fixed scenes rendered offscreen and compared with pictures kept in tests/render/reference.
// ZP_UPDATE_REFERENCES=1 rewrites the pictures instead of comparing (look at them before
// committing).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/statics.h"
#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/renderer.h"

namespace zp::test {

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  const uint8_t* At(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

/// Loads a PNG as RGBA; false when missing or unreadable.
bool LoadPng(const std::string& path, Picture& out);
bool SavePng(const std::string& path, const Picture& picture);

/// Share of pixels whose largest channel difference exceeds `threshold` (0..1); 1 on a size
/// mismatch.
double DifferentShare(const Picture& a, const Picture& b, int threshold);

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  /// Replaces the renderer by one on an OpenGL ES 3.0 context; false when there is none.
  bool SwitchToGles(std::string* error);
  void TearDown() override;
  /// Renders one frame and reads it back.
  Picture Shoot();
  /// Compares a frame with reference/<name>.png (or rewrites it), writing the frame to the test's
  /// binary folder on a mismatch.
  void ExpectMatchesReference(const Picture& frame, const std::string& name);

  /// A lit scene: ground plane, sun with shadows, sky, a camera at (0, 3, -8) looking at the
  /// origin. Returns the camera's object.
  SceneObject* BuildBasicScene();
  MeshRenderer* AddShape(const std::string& name, MeshPtr mesh, Vector3 position, Color color);

  std::unique_ptr<Renderer> renderer_;

 public:
  static constexpr int kWidth = 160, kHeight = 120;
};

}  // namespace zp::test
