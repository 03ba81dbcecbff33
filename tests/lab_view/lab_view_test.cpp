// zp-lab as a person sees it: a screenshot written offscreen with no X server, and a live window
// under Xvfb that walks the figure while xdotool holds W.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <gtest/gtest.h>
#include <signal.h>
#include <stb/stb_image.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
const std::string kLab = std::string(ZP_BINARY_DIR) + "/apps/zp-lab";

fs::path TempDir() {
  fs::path d =
      fs::temp_directory_path() / ("zp_lab_view_" + std::to_string(getpid()) + "_" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::create_directories(d);
  return d;
}

// Runs a shell command and returns its exit status.
int Shell(const std::string& command) {
  int rc = std::system(command.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Have(const char* program) {
  return Shell(std::string("command -v ") + program + " >/dev/null 2>&1") == 0;
}

TEST(LabView, ScreenshotOffscreenShowsFigureShadowGroundAndSky) {
  fs::path dir = TempDir();
  fs::path png = dir / "walk.png";
  // No X server: the renderer must pick the offscreen driver by itself.
  std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " + kLab +
                    " walk --seconds 2 --width 320 --height 180 --no-post --screenshot " +
                    png.string() + " > " + (dir / "out.json").string() + " 2>" +
                    (dir / "err.txt").string();
  ASSERT_EQ(Shell(cmd), 0) << ReadFile(dir / "err.txt");
  int w = 0, h = 0, n = 0;
  unsigned char* px = stbi_load(png.c_str(), &w, &h, &n, 3);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 180);
  auto at = [&](int x, int y) { return px + (static_cast<size_t>(y) * w + x) * 3; };
  auto luma = [](const unsigned char* c) { return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]; };
  int figure = 0, sky = 0, ground = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const unsigned char* c = at(x, y);
      if (c[0] > 150 && c[0] > c[2] + 70 && c[1] > 90) ++figure;    // the orange figure
      if (y < h / 6 && c[2] > c[0] + 10) ++sky;                     // bluish top rows
      if (y > h * 3 / 4 && c[1] >= c[0] && c[1] >= c[2]) ++ground;  // greenish floor
    }
  // The shadow: floor-coloured pixels much darker than the rest of their row (rows share their
  // distance from the camera, so the floor's own shading is the same along one).
  int shadow = 0;
  for (int y = h / 3; y < h; ++y) {
    std::vector<double> row;
    for (int x = 0; x < w; ++x)
      if (at(x, y)[1] >= at(x, y)[0]) row.push_back(luma(at(x, y)));
    if (row.empty()) continue;
    std::vector<double> sorted = row;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    double median = sorted[sorted.size() / 2];
    for (double v : row) shadow += v < 0.75 * median;
  }
  stbi_image_free(px);
  EXPECT_GT(figure, 150);
  EXPECT_GT(sky, w * h / 6 / 4);
  EXPECT_GT(ground, w * h / 4 / 2);
  EXPECT_GT(shadow, 20);
  fs::remove_all(dir);
}

// An Xvfb server on a free display, stopped by its pid.
class Xvfb {
 public:
  explicit Xvfb(const fs::path& dir) {
    fs::path display_file = dir / "display";
    std::string cmd = "Xvfb -displayfd 1 -screen 0 1280x720x24 -nolisten tcp +extension GLX > " +
                      display_file.string() + " 2>" + (dir / "xvfb.log").string() +
                      " & echo $! > " + (dir / "xvfb.pid").string();
    Shell(cmd);
    for (int i = 0; i < 100 && display_.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::string d = ReadFile(display_file);
      if (!d.empty() && d.back() == '\n') display_ = ":" + d.substr(0, d.size() - 1);
    }
    pid_ = std::atoi(ReadFile(dir / "xvfb.pid").c_str());
  }
  ~Xvfb() {
    if (pid_ > 0) kill(pid_, SIGTERM);
  }
  const std::string& Display() const { return display_; }

 private:
  std::string display_;
  int pid_ = 0;
};

TEST(LabView, LiveWindowWalksWhileXdotoolHoldsW) {
  if (!Have("Xvfb") || !Have("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
  fs::path dir = TempDir();
  Xvfb x(dir);
  ASSERT_FALSE(x.Display().empty()) << ReadFile(dir / "xvfb.log");
  std::string env = "env -u SDL_VIDEODRIVER DISPLAY=" + x.Display() + " ";
  fs::path out = dir / "live.json";
  Shell(env + kLab + " live --seconds 9 --width 480 --height 270 > " + out.string() + " 2>" +
        (dir / "lab.txt").string() + " & echo $! > " + (dir / "lab.pid").string());
  // Wait for the window, let the figure settle, then hold W for three seconds.
  std::string find = env + "xdotool search --sync --name 'zp-lab live' > " +
                     (dir / "wid").string() + " 2>/dev/null";
  ASSERT_EQ(Shell("timeout 30 " + find), 0) << ReadFile(dir / "lab.txt");
  std::string wid = ReadFile(dir / "wid");
  wid = wid.substr(0, wid.find('\n'));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  Shell(env + "xdotool keydown --window " + wid + " w");
  std::this_thread::sleep_for(std::chrono::seconds(3));
  Shell(env + "xdotool keyup --window " + wid + " w");
  int lab_pid = std::atoi(ReadFile(dir / "lab.pid").c_str());
  for (int i = 0; i < 300 && kill(lab_pid, 0) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::string text = ReadFile(out);
  ASSERT_FALSE(text.empty()) << ReadFile(dir / "lab.txt");
  nlohmann::json j = nlohmann::json::parse(text);
  ASSERT_TRUE(j.contains("root")) << text;
  // The camera starts behind the figure looking along +z: W walks it forward, away from it.
  EXPECT_GT(j["root"][2].get<float>(), 3.0f) << text;
  EXPECT_LT(std::abs(j["root"][0].get<float>()), 2.0f) << text;
  fs::remove_all(dir);
}

}  // namespace
