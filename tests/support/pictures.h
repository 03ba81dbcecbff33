#pragma once
// Offscreen frames as pictures: read back from a renderer, kept as PNG, compared with a kept
// reference. ZP_UPDATE_REFERENCES=1 rewrites the references instead of comparing (look at them
// before committing).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/renderer.h"

namespace zp::test {

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  const uint8_t* At(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

/// Loads a PNG as RGBA; false when missing or unreadable.
bool LoadPng(const std::string& path, Picture& out);
/// Writes a picture as an RGBA PNG; false when the file cannot be written.
bool SavePng(const std::string& path, const Picture& picture);

/// Share of pixels whose largest channel difference exceeds `threshold` (0..255) as 0..1; 1 on a
/// size mismatch.
double DifferentShare(const Picture& a, const Picture& b, int threshold);

/// Opens an offscreen renderer of width x height pixels (no vsync, a fixed size) into `renderer`;
/// false, with the test failed, where it has no GL context.
bool OpenOffscreen(int width, int height, std::unique_ptr<Renderer>& renderer);

/// Renders one frame with `renderer` and reads it back (a failed read fails the test).
Picture Shoot(Renderer& renderer);

/// Compares `frame` with `<folder>/<name>.png` (or rewrites it): fails the test when more than
/// `max_share` (0..1) of its pixels differ by more than `threshold` (0..255), writing the frame to
/// `<name>.actual.png` in the working folder.
void ExpectMatchesReference(const Picture& frame, const std::string& folder,
                            const std::string& name, int threshold, double max_share);

}  // namespace zp::test
