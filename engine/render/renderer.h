#pragma once
// The renderer: one window (SDL2, OpenGL 3.3 core, shaders kept to the OpenGL ES 3.0 subset), or an
// offscreen surface, or nothing at all (headless). Each frame it draws every camera: the sky, the
// shadow map of the directional light, opaque renderers batched by mesh and material with
// instancing, blended ones back to front, then the camera's post pass and the touch overlay.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zp {

struct RenderOptions {
  int width = 1280, height = 720;  // pixels
  std::string title = "zp";
  bool headless = false;   // the null renderer: no window, no GL
  bool offscreen = false;  // no visible window (SDL_VIDEODRIVER=offscreen when no display)
  bool vsync = true;
  bool resizable = true;
  bool fullscreen = false;
  int shadow_map_size = 2048;  // pixels
  bool gles = false;           // an OpenGL ES 3.0 context (as on phones) instead of OpenGL 3.3 core
};

struct FrameStats {
  int draw_calls = 0;
  int triangles = 0;
  int instances = 0;  // renderers drawn
  double cpu_ms = 0;  // time spent in Render() (ms)
};

/// What the renderer draws last, in window pixels (origin top left): the touch overlay.
struct OverlayCircle {
  float x, y, radius;  // pixels
  float r, g, b, a;
};

class Renderer {
 public:
  virtual ~Renderer() = default;
  /// Opens the window or surface; falls back to the null renderer (with `error` set) when GL fails.
  static std::unique_ptr<Renderer> Create(const RenderOptions& options,
                                          std::string* error = nullptr);
  /// The renderer made last and still alive, or null.
  static Renderer* Current();

  /// False for the null renderer.
  virtual bool HasContext() const = 0;
  /// Draws one frame of every camera and presents it.
  virtual void Render() = 0;
  /// The last frame as RGBA rows, top row first.
  virtual bool ReadPixels(std::vector<uint8_t>& rgba, int& width, int& height) = 0;
  virtual void SetFullscreen(bool on) = 0;
  virtual bool Fullscreen() const = 0;
  virtual void SetVsync(bool on) = 0;
  /// Resizes the window (pixels); the next frame renders at the new drawable size.
  virtual void SetWindowSize(int width, int height) = 0;
  /// Drawable size in pixels.
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  /// The context's version string, e.g. "OpenGL ES 3.2 Mesa 22.3.6" ("" for the null renderer).
  virtual std::string ContextVersion() const { return ""; }
  /// The SDL window id (0 when none), to route events.
  virtual uint32_t WindowId() const = 0;
  /// Circles drawn over the frame (the touch controls); replaced every frame by the input layer.
  std::vector<OverlayCircle> overlay;
  /// Drawn last in every frame, over the 3D view and the overlay, into the frame's colour target
  /// with a viewport of width x height pixels (the screen toolkit's pass, engine/ui).
  std::function<void(int width, int height)> screen_pass;
  /// Waits for the frame to finish in Render(), so FrameStats::cpu_ms is the whole frame.
  bool wait_for_gpu = false;
  FrameStats LastFrame() const { return stats_; }

  /// Renders a frame and writes it as a PNG; false when nothing could be read or written.
  bool SaveScreenshot(const std::string& path);
  /// Writes RGBA rows (top first) as a PNG; false when it could not be written.
  static bool WritePng(const std::string& path, const std::vector<uint8_t>& rgba, int width,
                       int height);
  /// Makes this renderer the engine's draw hook (step 6 of the frame).
  void InstallDrawHook();

 protected:
  FrameStats stats_;
};

}  // namespace zp
