// The game in a real window under Xvfb, played with xdotool as a person would: the settings
// (nickname and language) and the server picker, then the process is killed outright and a new
// one reads back what the store kept; and the whole game, from the splash through a short match
// against a bot process back to the lobby and its ad card.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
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
  // How often `text` occurs in what the game printed.
  int Count(const std::string& text) {
    const std::string out = ReadFile(dir_ / "zp.txt");
    int n = 0;
    for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
    return n;
  }
  bool WaitForCount(const std::string& text, int n, double seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
      if (Count(text) >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // Starts the game in the window with these arguments; its output goes to zp.txt.
  void StartZp(const std::string& args) {
    Shell(env_ + kZp + " " + args + " > " + (dir_ / "zp.txt").string() + " 2>&1 & echo $! > " +
          (dir_ / "zp.pid").string());
    zp_ = std::atoi(ReadFile(dir_ / "zp.pid").c_str());
    ASSERT_EQ(Shell("timeout 30 " + env_ + "xdotool search --sync --name '^zp$' > " +
                    (dir_ / "wid").string() + " 2>/dev/null"),
              0)
        << ReadFile(dir_ / "zp.txt");
    wid_ = ReadFile(dir_ / "wid");
    wid_ = wid_.substr(0, wid_.find('\n'));
  }
  // With ZP_WINDOW_PICTURES=DIR, the window as it is now goes to DIR/NAME.png (ImageMagick's
  // import); every step's time since the start is printed.
  void Step(const std::string& name, bool picture = true) {
    const double t =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    std::printf("%5.1f s  %s\n", t, name.c_str());
    std::fflush(stdout);
    if (const char* dir = std::getenv("ZP_WINDOW_PICTURES"); dir && picture)
      Shell(env_ + "import -window " + wid_ + " " + dir + "/" + name + ".png 2>/dev/null");
  }
  // What a fresh headless run reads from the store.
  std::string Stored(const std::string& data) {
    const std::string out = dir_ / "after.txt";
    EXPECT_EQ(Shell("env -u DISPLAY -u WAYLAND_DISPLAY " + kZp +
                    " --headless --frames 3 --data-dir " + data + " > " + out + " 2>&1"),
              0)
        << ReadFile(out);
    return ReadFile(out);
  }

  fs::path dir_;
  std::string display_, env_, wid_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  int xvfb_ = 0, zp_ = 0;
};

TEST_F(WindowTest, SettingsAndRegionChosenInTheWindowOutliveAKilledProcess) {
  const std::string data = (dir_ / "data").string();
  ASSERT_NO_FATAL_FAILURE(StartZp("--data-dir " + data + " --duration 60"));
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

// The whole game as a player meets it: a new name and language in the settings, another region
// in the picker, Start, a match against one bot process (two players start the race, from its
// last checkpoint, so it lasts seconds instead of minutes) played with the arrow key held, the
// way back to the lobby with the ad card, closed by its button; after a normal exit a new run
// reads the changes from the store.
TEST_F(WindowTest, AWholeGameFromTheSplashThroughAMatchBackToTheLobbyAndItsAd) {
  const std::string data = (dir_ / "data").string(), events = (dir_ / "events.jsonl").string();
  StartZp("--data-dir " + data +
          " --bots 1 --capacity 2 --start-checkpoint 2 --result-seconds 1 --events " + events +
          " --duration 150");
  ASSERT_TRUE(WaitFor("scene: Splash", 10)) << ReadFile(dir_ / "zp.txt");
  Step("splash");
  ASSERT_TRUE(WaitFor("scene: Lobby", 20)) << ReadFile(dir_ / "zp.txt");
  std::this_thread::sleep_for(std::chrono::seconds(2));  // connected, menu faded in
  Step("lobby");

  // Settings: a new name, the French flag, confirm.
  Click(At(1680, 974));
  Click(At(1260, 765));
  Keys("key --window " + wid_ + " ctrl+a");
  Keys("type --window " + wid_ + " --delay 30 'Mika'");
  Keys("key --window " + wid_ + " Return");
  Click(At(960 - 3 * 142, 320));
  Step("settings");
  Click(At(960, 182));
  // The server picker: the Japan cell (bottom left), confirm; the lobby reconnects there.
  Click(At(290, 216));
  Click(At(640, 440));
  Step("servers");
  Click(At(960, 232));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  Step("lobby_fr_jp");

  // Start: the room fills with the bot and the race begins; the player runs with the up arrow
  // held (into the finish, and in the second stage off the floor) until the match is over.
  Click(At(1620, 234));
  ASSERT_TRUE(WaitFor("scene: Game", 15)) << ReadFile(dir_ / "zp.txt");
  Step("game");
  Keys("keydown --window " + wid_ + " Up");
  bool back = false;
  for (int shot = 0; shot < 8 && !back; ++shot) {
    back = WaitForCount("scene: Lobby", 2, shot < 7 ? 4 : 45);
    if (!back && shot < 7) Step("match_" + std::to_string(shot));
  }
  Keys("keyup --window " + wid_ + " Up");
  ASSERT_TRUE(back) << ReadFile(dir_ / "zp.txt");
  Step("back_in_lobby");

  // Back in the lobby the ad card comes up; its close button takes it away.
  ASSERT_TRUE(WaitFor("ad card: shown", 10)) << ReadFile(dir_ / "zp.txt");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Step("ad_card");
  Click(At(1525, 785));
  EXPECT_TRUE(WaitFor("ad card: closed", 5)) << ReadFile(dir_ / "zp.txt");
  Step("ad_closed");

  // A normal exit; the store has the changes.
  kill(zp_, SIGTERM);
  for (int i = 0; i < 100 && kill(zp_, 0) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_NE(kill(zp_, 0), 0) << "the game did not end on SIGTERM";
  zp_ = 0;
  const std::string after = Stored(data);
  EXPECT_NE(after.find("nickname: Mika\n"), std::string::npos) << after;
  EXPECT_NE(after.find("language: fr\n"), std::string::npos) << after;
  EXPECT_NE(after.find("region: jp\n"), std::string::npos) << after;

  // The match really was played: two players started the race, and the player's own match ended
  // (out after the race, or ranked in the second stage).
  std::ifstream in(events);
  bool raced = false, over = false;
  for (std::string line; std::getline(in, line);) {
    raced = raced || (line.find("\"event\":\"stage_started\"") != std::string::npos &&
                      line.find("\"players\":2,\"stage\":1") != std::string::npos);
    over = over || line.find("\"event\":\"match_over\"") != std::string::npos;
  }
  EXPECT_TRUE(raced) << ReadFile(events).substr(0, 3000);
  EXPECT_TRUE(over) << ReadFile(events).substr(0, 3000);
  Step("done", false);
}

}  // namespace
