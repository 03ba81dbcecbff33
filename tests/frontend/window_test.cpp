// The game in a real window under Xvfb, played with xdotool as a person would: the settings
// (nickname and language) and the server picker, then the process is killed outright and a new
// one reads back what the store kept.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
const std::string kZp = std::string(ZP_BINARY_DIR) + "/apps/zp";

int Shell(const std::string& command) {
  int rc = std::system(command.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Have(const std::string& tool) {
  return Shell("command -v " + tool + " > /dev/null 2>&1") == 0;
}

// A window pixel of a point on the 1920 x 1080 layout canvas (y up) in a 1280 x 720 window.
struct Pixel {
  int x, y;
};
Pixel At(float cx, float cy) {
  const float s = 1280.0f / 1920.0f;
  return {static_cast<int>(std::lround(cx * s)), static_cast<int>(std::lround(720 - cy * s))};
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Have("Xvfb") || !Have("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
    dir_ = fs::temp_directory_path() / ("zp_front_window_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    Shell("Xvfb -displayfd 1 -screen 0 1280x720x24 -nolisten tcp +extension GLX > " +
          (dir_ / "display").string() + " 2>" + (dir_ / "xvfb.log").string() + " & echo $! > " +
          (dir_ / "xvfb.pid").string());
    for (int i = 0; i < 100 && display_.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::string d = ReadFile(dir_ / "display");
      if (!d.empty() && d.back() == '\n') display_ = ":" + d.substr(0, d.size() - 1);
    }
    xvfb_ = std::atoi(ReadFile(dir_ / "xvfb.pid").c_str());
    ASSERT_FALSE(display_.empty()) << ReadFile(dir_ / "xvfb.log");
    env_ = "env -u SDL_VIDEODRIVER DISPLAY=" + display_ + " ";
  }
  void TearDown() override {
    if (zp_ > 0) kill(zp_, SIGKILL);
    if (xvfb_ > 0) kill(xvfb_, SIGTERM);
    fs::remove_all(dir_);
  }
  void Click(Pixel p) {
    Shell(env_ + "xdotool mousemove --window " + wid_ + " " + std::to_string(p.x) + " " +
          std::to_string(p.y) + " click 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
  }
  void Keys(const std::string& args) { Shell(env_ + "xdotool " + args); }
  bool WaitFor(const std::string& text, double seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
      if (ReadFile(dir_ / "zp.txt").find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  fs::path dir_;
  std::string display_, env_, wid_;
  int xvfb_ = 0, zp_ = 0;
};

TEST_F(WindowTest, SettingsAndRegionChosenInTheWindowOutliveAKilledProcess) {
  const std::string data = (dir_ / "data").string();
  Shell(env_ + kZp + " --data-dir " + data + " --duration 60 > " + (dir_ / "zp.txt").string() +
        " 2>&1 & echo $! > " + (dir_ / "zp.pid").string());
  zp_ = std::atoi(ReadFile(dir_ / "zp.pid").c_str());
  ASSERT_EQ(Shell("timeout 30 " + env_ + "xdotool search --sync --name '^zp$' > " +
                  (dir_ / "wid").string() + " 2>/dev/null"),
            0)
      << ReadFile(dir_ / "zp.txt");
  wid_ = ReadFile(dir_ / "wid");
  wid_ = wid_.substr(0, wid_.find('\n'));
  // The splash goes straight on to the lobby.
  ASSERT_TRUE(WaitFor("scene: Splash", 10)) << ReadFile(dir_ / "zp.txt");
  ASSERT_TRUE(WaitFor("scene: Lobby", 10)) << ReadFile(dir_ / "zp.txt");
  std::this_thread::sleep_for(std::chrono::seconds(2));  // connected, menu faded in

  // Settings (top right), the name field, a new name, then the German flag and confirm.
  Click(At(1680, 974));
  Click(At(1260, 765));
  Keys("key --window " + wid_ + " ctrl+a");
  Keys("type --window " + wid_ + " --delay 40 '  Xena  '");
  Keys("key --window " + wid_ + " Return");
  Click(At(960 - 2 * 142, 320));
  Click(At(960, 182));
  // The server picker (bottom left), the Europe cell, confirm; the change runs on the lobby.
  Click(At(290, 216));
  Click(At(1280, 650));
  Click(At(960, 232));
  std::this_thread::sleep_for(std::chrono::seconds(3));

  // Killed outright: only what was flushed when it changed is left.
  kill(zp_, SIGKILL);
  waitpid(zp_, nullptr, 0);
  zp_ = 0;
  const std::string out = dir_ / "after.txt";
  ASSERT_EQ(Shell("env -u DISPLAY -u WAYLAND_DISPLAY " + kZp +
                  " --headless --frames 3 --data-dir " + data + " > " + out + " 2>&1"),
            0)
      << ReadFile(out);
  const std::string after = ReadFile(out);
  EXPECT_NE(after.find("nickname: Xena\n"), std::string::npos) << after;
  EXPECT_NE(after.find("language: de\n"), std::string::npos) << after;
  EXPECT_NE(after.find("region: eu\n"), std::string::npos) << after;
}

}  // namespace
