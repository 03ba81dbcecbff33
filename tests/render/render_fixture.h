#pragma once
// Small fixed scenes rendered offscreen and compared with pictures kept in tests/render/reference.
// ZP_UPDATE_REFERENCES=1 rewrites the pictures instead of comparing (look at them before
// committing).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/engine.h"
#include "engine/core/statics.h"
#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/renderer.h"
#include "tests/support/pictures.h"

namespace zp::test {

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
