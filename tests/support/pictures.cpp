/*
 * Turns a rendered frame into a pass or a fail: Shoot fills a Picture, ExpectMatchesReference
 * loads the kept PNG, and DifferentShare reduces the pair to one number. The stb code is compiled
 * in as static functions, so it cannot clash at link time with another copy.
 */
#include "tests/support/pictures.h"

#include <gtest/gtest.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace zp::test {

bool LoadPng(const std::string& path, Picture& out) {
  int n = 0;
  // The final 4 makes stb expand any PNG to four bytes a pixel, which the copy below relies on.
  unsigned char* data = stbi_load(path.c_str(), &out.width, &out.height, &n, 4);
  if (!data) return false;
  out.rgba.assign(data, data + static_cast<size_t>(out.width) * out.height * 4);
  stbi_image_free(data);
  return true;
}

bool SavePng(const std::string& path, const Picture& p) {
  return stbi_write_png(path.c_str(), p.width, p.height, 4, p.rgba.data(), p.width * 4) != 0;
}

double DifferentShare(const Picture& a, const Picture& b, int threshold) {
  if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) return 1;
  size_t differ = 0, n = static_cast<size_t>(a.width) * a.height;
  for (size_t i = 0; i < n; ++i) {
    int worst = 0;
    // Alpha is not compared. At threshold 8, (10, 20, 30) against (12, 29, 30) gives 9 and counts.
    for (int c = 0; c < 3; ++c)
      worst = std::max(worst, std::abs(a.rgba[i * 4 + c] - b.rgba[i * 4 + c]));
    if (worst > threshold) ++differ;
  }
  return static_cast<double>(differ) / n;
}

bool OpenOffscreen(int width, int height, std::unique_ptr<Renderer>& renderer) {
  RenderOptions o;
  o.width = width;
  o.height = height;
  o.offscreen = true;
  o.vsync = false;
  o.resizable = false;
  std::string error;
  renderer = Renderer::Create(o, &error);
  // ASSERT_TRUE needs a void function, hence the lambda; a failure leaves only the lambda, so
  // callers must check the result.
  [&] { ASSERT_TRUE(renderer->HasContext()) << "no GL context: " << error; }();
  return renderer->HasContext();
}

Picture Shoot(Renderer& renderer) {
  Picture p;
  renderer.Render();
  EXPECT_TRUE(renderer.ReadPixels(p.rgba, p.width, p.height));
  return p;
}

void ExpectMatchesReference(const Picture& frame, const std::string& folder,
                            const std::string& name, int threshold, double max_share) {
  std::string ref = folder + "/" + name + ".png";
  const char* update = std::getenv("ZP_UPDATE_REFERENCES");
  if (update && std::string(update) == "1") {
    ASSERT_TRUE(SavePng(ref, frame));
    return;
  }
  Picture expected;
  ASSERT_TRUE(LoadPng(ref, expected)) << "missing reference " << ref;
  double share = DifferentShare(frame, expected, threshold);
  // A share equal to the limit passes: of 100 x 100 pixels at max_share 0.01, 100 may differ, 101
  // fail.
  if (share > max_share) {
    std::string out = std::filesystem::current_path().string() + "/" + name + ".actual.png";
    SavePng(out, frame);
    ADD_FAILURE() << name << ": " << share * 100 << "% of pixels differ; frame written to " << out;
  }
}

}  // namespace zp::test
