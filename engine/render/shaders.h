#pragma once
// Shader sources of the renderer, written in the OpenGL ES 3.0 subset; the `#version` line is
// chosen when they are compiled (330 core on the desktop, 300 es on phones).
namespace zp::shaders {

/// Lit, unlit and text surfaces with instancing (model matrix and tint per instance).
extern const char* kSurfaceVertex;
extern const char* kSurfaceFragment;
/// Depth only, for the shadow map.
extern const char* kDepthVertex;
extern const char* kDepthFragment;
/// A full-screen triangle; the sky, the post passes and copies use it.
extern const char* kFullscreenVertex;
extern const char* kSkyFragment;
extern const char* kBrightFragment;
extern const char* kBlurFragment;
extern const char* kCompositeFragment;
/// Discs in window pixels (the touch overlay).
extern const char* kOverlayVertex;
extern const char* kOverlayFragment;

}  // namespace zp::shaders
