// Several real zp processes against a real zp-server on loopback: they meet in one room, each
// one's copy of every other figure follows it, actions are replayed with their recorded spacing,
// a late joiner creates every figure, a killed master is replaced, and a client that forges
// server actions changes nothing. Every process is stopped at the end of its case.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/child_processes.h"
#include "tests/platform/temp_dir.h"
#include "tests/support/events_file.h"

namespace {

using zp::testing::FreePort;
using zp::testing::Named;
using zp::testing::Processes;
using zp::testing::ReadEvents;
using zp::testing::UserOf;

using nlohmann::json;
namespace fs = std::filesystem;

struct Track {
  std::vector<double> wall;
  std::vector<std::array<double, 3>> pos;
  // Linear interpolation at wall time w; false outside the track.
  bool At(double w, std::array<double, 3>* out) const {
    if (wall.empty() || w < wall.front() || w > wall.back()) return false;
    size_t i = std::upper_bound(wall.begin(), wall.end(), w) - wall.begin();
    if (i == 0) i = 1;
    if (i >= wall.size()) i = wall.size() - 1;
    double t = (w - wall[i - 1]) / std::max(1e-9, wall[i] - wall[i - 1]);
    for (int k = 0; k < 3; ++k) (*out)[k] = pos[i - 1][k] + (pos[i][k] - pos[i - 1][k]) * t;
    return true;
  }
};

Track OwnTrack(const std::vector<json>& events) {
  Track t;
  for (const auto& e : Named(events, "positions")) {
    t.wall.push_back(e["wall"]);
    t.pos.push_back({e["pos"][0], e["pos"][1], e["pos"][2]});
  }
  return t;
}

// How far the point q lies outside the convex hull of the points (x, z); 0 inside.
double DistanceOutsideHull(std::vector<std::array<double, 2>> pts, std::array<double, 2> q) {
  std::sort(pts.begin(), pts.end());
  pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
  auto cross = [](const std::array<double, 2>& o, const std::array<double, 2>& a,
                  const std::array<double, 2>& b) {
    return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
  };
  // Andrew's monotone chain: the hull counter-clockwise.
  std::vector<std::array<double, 2>> hull(2 * pts.size());
  size_t k = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0) --k;
    hull[k++] = pts[i];
  }
  for (size_t i = pts.size() - 1, t = k + 1; i-- > 0;) {
    while (k >= t && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0) --k;
    hull[k++] = pts[i];
  }
  hull.resize(k > 1 ? k - 1 : k);
  auto segment = [&](const std::array<double, 2>& a, const std::array<double, 2>& b) {
    const double dx = b[0] - a[0], dz = b[1] - a[1], len = dx * dx + dz * dz;
    const double t =
        len > 0 ? std::clamp(((q[0] - a[0]) * dx + (q[1] - a[1]) * dz) / len, 0.0, 1.0) : 0.0;
    return std::hypot(q[0] - a[0] - t * dx, q[1] - a[1] - t * dz);
  };
  if (hull.size() < 3)
    return hull.size() == 2 ? segment(hull[0], hull[1])
                            : std::hypot(q[0] - hull[0][0], q[1] - hull[0][1]);
  bool inside = true;
  double nearest = 1e9;
  for (size_t i = 0; i < hull.size(); ++i) {
    const auto& a = hull[i];
    const auto& b = hull[(i + 1) % hull.size()];
    inside = inside && cross(a, b, q) >= 0;
    nearest = std::min(nearest, segment(a, b));
  }
  return inside ? 0 : nearest;
}

class RoomPlayTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    udp_ = FreePort(SOCK_DGRAM);
    tcp_ = FreePort(SOCK_STREAM);
    server_ = procs_.Start({ZP_BINARY_DIR "/apps/zp-server", "--udp-port", std::to_string(udp_),
                            "--tcp-port", std::to_string(tcp_), "--backend-port", "0",
                            "--peer-timeout-ms", "1500", "--log-level", "warn"},
                           dir_ / "server.log");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::ofstream(dir_ / "walk.txt") << "0.3 MoveZ 1\n2.2 MoveX 1\n3.0 ButtonAttack\n"
                                        "3.4 MoveZ 0\n3.6 ButtonAttack\n4.4 MoveX 0\n";
  }
  void TearDown() override {
    procs_.Kill(server_, SIGKILL);
    // A failed case's logs and events stay to be looked at (every case's with ZP_KEEP set).
    if (HasFailure() || std::getenv("ZP_KEEP")) {
      const fs::path kept = fs::temp_directory_path() /
                            ("zp_room_play_" + std::to_string(::getpid()) + "_" + GetParam());
      std::error_code ec;
      fs::copy(dir_.path(), kept, fs::copy_options::recursive, ec);
      std::printf("logs and events kept in %s\n", kept.c_str());
    }
  }

  pid_t StartClient(const std::string& name, double duration, std::vector<std::string> extra = {},
                    const std::string& script = "walk.txt") {
    const std::string transport = GetParam();
    std::vector<std::string> args = {
        ZP_BINARY_DIR "/apps/zp",
        "--headless",
        "--server",
        "127.0.0.1:" + std::to_string(transport == "tcp" ? tcp_ : udp_),
        "--transport",
        transport,
        "--data-dir",
        (dir_ / ("data_" + name)).string(),
        "--events",
        (dir_ / (name + ".jsonl")).string(),
        "--input-script",
        (dir_ / script).string(),
        "--duration",
        std::to_string(duration),
        "--scene",
        "TestStage"};
    args.insert(args.end(), extra.begin(), extra.end());
    return procs_.Start(args, dir_ / (name + ".log"));
  }
  std::vector<json> EventsOf(const std::string& name) {
    return ReadEvents(dir_ / (name + ".jsonl"));
  }
  // Waits until a client's events file holds an event of the name.
  bool WaitForEvent(const std::string& name, const std::string& event, double seconds) {
    return zp::testing::WaitUntil(seconds, [&] { return !Named(EventsOf(name), event).empty(); });
  }

  zp::testing::TempDir dir_;
  Processes procs_;
  uint16_t udp_ = 0, tcp_ = 0;
  pid_t server_ = -1;
};

TEST_P(RoomPlayTest, ThreeClientsMeetFollowEachOtherAndReplayPunchesWithTheirSpacing) {
  // A walks as the others do but punches at 6 and 6.6 s after it spawned, standing: late enough
  // for B, started then, to be in the room on two busy cores (B took 4.3 s to see A with the tcp
  // case beside this one, and punches at 3 s were missed).
  std::ofstream(dir_ / "walk_a.txt") << "0.3 MoveZ 1\n2.2 MoveX 1\n3.4 MoveZ 0\n4.4 MoveX 0\n"
                                        "6.0 ButtonAttack\n6.6 ButtonAttack\n";
  // A and B play until they are stopped, C for 5.5 s; each starts once the one before it is in
  // (bounds, not paces: a zp start-up on two cores shared with other work took over 5 s), so a
  // slow start-up takes nothing from the time they play together.
  pid_t a = StartClient("a", 60, {}, "walk_a.txt");
  ASSERT_TRUE(WaitForEvent("a", "spawned", 15));
  const double a_spawned = zp::testing::First(dir_ / "a.jsonl", "spawned").value("wall", 0.0);
  pid_t b = StartClient("b", 60);
  ASSERT_TRUE(WaitForEvent("b", "spawned", 15));
  pid_t c = StartClient("c", 5.5);  // joins while the others play
  int status = 0;
  ASSERT_TRUE(procs_.Wait(c, 25, &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // A's punches are 6.6 s into its play: a second and a half more for B to replay them and to
  // watch A stand.
  zp::testing::WaitUntil(10, [&] { return zp::testing::WallNow() >= a_spawned + 8.1; });
  for (pid_t p : {b, a}) {
    procs_.Kill(p, SIGTERM);
    ASSERT_TRUE(procs_.Wait(p, 15, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::map<std::string, std::vector<json>> ev = {
      {"a", EventsOf("a")}, {"b", EventsOf("b")}, {"c", EventsOf("c")}};
  std::map<std::string, std::string> id;
  std::set<std::string> rooms;
  for (auto& [n, e] : ev) {
    id[n] = UserOf(e);
    ASSERT_FALSE(id[n].empty()) << n;
    auto joined = Named(e, "joined_room");
    ASSERT_EQ(joined.size(), 1u) << n;
    rooms.insert(joined[0]["room"].get<std::string>());
    EXPECT_EQ(joined[0]["master"].get<bool>(), n == "a") << n;
  }
  EXPECT_EQ(rooms.size(), 1u) << "all three in one room";

  // Everyone got everyone else's ready message and made their figures (the late joiner from the
  // room's buffer).
  for (auto& [viewer, e] : ev) {
    for (auto& [owner, owner_id] : id) {
      if (owner == viewer) continue;
      bool ready = false, added = false;
      for (const auto& r : Named(e, "player_ready")) ready = ready || r["user"] == owner_id;
      for (const auto& r : Named(e, "remote_player_added")) added = added || r["user"] == owner_id;
      EXPECT_TRUE(ready && added) << viewer << " of " << owner;
    }
  }

  // Each copy follows its owner. A copy is steered straight toward its owner's last report with
  // an input of length at most 1, and only while it is out of the report's integer cell, while
  // its owner walks the script's diagonal with both axes at 1 (a length of 1.41): its lag is no
  // constant but grows along the walk (0.4 s to 1 s on an idle machine, to 1.5 s on two busy
  // cores), it cuts its owner's corners, closes up once the owner stands and may overrun it by
  // about a unit before it walks back into the cell. So each sample of the copy, once it was
  // shown for a second, must lie near the ground its owner covered in the last 3 s (the convex
  // hull of its own track then, which holds every corner a pursuer cuts; 3 s is twice the worst
  // lag seen), and a copy whose owner has stood still for 1.5 s must stand near it; near: within
  // 1.5 units, the diagonal of a cell (1.41) and a little sway.
  constexpr double kNear = 1.5;
  double worst_off = 0;
  int standing_seen = 0;  // samples of a copy whose owner stood, over every pair
  for (auto& [viewer, e] : ev) {
    for (auto& [owner, owner_id] : id) {
      if (owner == viewer) continue;
      const Track own = OwnTrack(ev[owner]);
      // When the owner last walked: more than 0.3 units between two of its samples (a quarter of
      // a second apart: walking covers 1.5 to 2.7 units, while a standing figure's own punches
      // sway its root by up to a quarter of a unit).
      double last_moved = own.wall.empty() ? 0 : own.wall.front();
      for (size_t i = 1; i < own.pos.size(); ++i)
        if (std::hypot(own.pos[i][0] - own.pos[i - 1][0], own.pos[i][2] - own.pos[i - 1][2]) > 0.3)
          last_moved = own.wall[i];
      double first_seen = -1;
      int samples = 0, off_ground = 0, standing = 0, standing_apart = 0;
      for (const auto& p : Named(e, "positions")) {
        for (const auto& r : p["remotes"]) {
          if (r["user"] != owner_id || !r["active"].get<bool>()) continue;
          const double w = p["wall"];
          if (first_seen < 0) first_seen = w;
          std::array<double, 3> o;
          if (w < first_seen + 1 || !own.At(w, &o)) continue;
          const double x = r["pos"][0].get<double>(), z = r["pos"][2].get<double>();
          std::vector<std::array<double, 2>> covered;
          for (double age = 0; age <= 3.0 && own.At(w - age, &o); age += 0.05)
            covered.push_back({o[0], o[2]});
          const double off = DistanceOutsideHull(covered, {x, z});
          worst_off = std::max(worst_off, off);
          ++samples;
          off_ground += off > kNear;
          if (w >= last_moved + 1.5 && own.At(w, &o)) {
            ++standing;
            standing_apart += std::hypot(x - o[0], z - o[2]) > kNear;
          }
        }
      }
      ASSERT_GE(samples, 4) << viewer << "'s copy of " << owner;
      standing_seen += standing;
      EXPECT_EQ(off_ground, 0) << viewer << "'s copy of " << owner << " left the ground its owner "
                               << "covered (" << off_ground << " of " << samples << " samples)";
      EXPECT_EQ(standing_apart, 0) << viewer << "'s copy of " << owner << " stood apart from it ("
                                   << standing_apart << " of " << standing << " samples)";
    }
  }
  // A stands from 4.4 s on while B and C look at it: some copy was seen closing up.
  EXPECT_GT(standing_seen, 0);
  RecordProperty("follow_worst_distance_off_owner_ground", std::to_string(worst_off));
  std::printf("worst distance of a copy off the ground its owner covered: %.2f units\n", worst_off);

  // A's two punches, replayed on B with the spacing A recorded them at.
  std::vector<double> recorded;
  for (const auto& r : Named(ev["a"], "action_recorded"))
    if (r["type"] == 1 || r["type"] == 2)
      if (recorded.empty() || r["occurred"].get<double>() - recorded.back() > 0.2)
        recorded.push_back(r["occurred"]);
  ASSERT_EQ(recorded.size(), 2u);
  std::map<double, double> replayed;  // occurred -> replay time on B
  for (const auto& r : Named(ev["b"], "action_replayed"))
    if (r["user"] == id["a"] && (r["type"] == 1 || r["type"] == 2))
      replayed.emplace(r["occurred"].get<double>(), r["t"].get<double>());
  ASSERT_GE(replayed.size(), 2u);
  auto replay_of = [&](double occurred) {
    auto it = replayed.lower_bound(occurred - 1e-3);
    return it == replayed.end() ? -1.0 : it->second;
  };
  double spacing = replay_of(recorded[1]) - replay_of(recorded[0]);
  EXPECT_NEAR(spacing, recorded[1] - recorded[0], 0.05);
  std::printf("punches recorded %.3f s apart, replayed %.3f s apart\n", recorded[1] - recorded[0],
              spacing);
}

TEST_P(RoomPlayTest, AKilledMasterIsReplacedAndAForgedServerActionChangesNothing) {
  pid_t a = StartClient("a", 20);
  ASSERT_TRUE(WaitForEvent("a", "spawned", 5));
  pid_t b = StartClient("b", 7);
  ASSERT_TRUE(WaitForEvent("b", "spawned", 5));
  pid_t c = StartClient("c", 6, {"--forge-server-action"});
  ASSERT_TRUE(WaitForEvent("c", "remote_player_added", 5));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const double killed =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  procs_.Kill(a, SIGKILL);
  for (pid_t p : {b, c}) ASSERT_TRUE(procs_.Wait(p, 15));

  auto eb = EventsOf("b"), ec = EventsOf("c");
  const std::string b_id = UserOf(eb);
  auto switched = Named(eb, "master_changed");
  ASSERT_EQ(switched.size(), 1u);
  EXPECT_TRUE(switched[0]["is_self"].get<bool>());
  auto broadcast = Named(eb, "master_broadcast");
  ASSERT_EQ(broadcast.size(), 1u);
  // The service notices the loss within its peer time-out (1.5 s here), then hands over.
  double took = broadcast[0]["wall"].get<double>() - killed;
  EXPECT_LT(took, 1.5 + 1.0);
  std::printf("new master broadcast %.2f s after the old one was killed\n", took);
  auto c_switched = Named(ec, "master_changed");
  ASSERT_GE(c_switched.size(), 1u);
  EXPECT_EQ(c_switched[0]["user"], b_id);
  EXPECT_FALSE(c_switched[0]["is_self"].get<bool>());

  // The forger put a timer action into every report; no client ever ran it, while the masters'
  // own timer actions reached the forger, before and after the hand-over.
  for (const auto* e : {&eb, &ec})
    for (const auto& s : Named(*e, "server_action")) EXPECT_NE(s["float"].get<double>(), 4242);
  int before = 0, after = 0;
  for (const auto& s : Named(ec, "server_action"))
    (s["wall"].get<double>() < killed ? before : after) += 1;
  EXPECT_GT(before, 0);
  EXPECT_GT(after, 0);
}

TEST_P(RoomPlayTest, TheOptionsNameTheServerTheRegionAndTheTransport) {
  std::ofstream(dir_ / "regions.txt") << "# code=host:udp:tcp\n"
                                      << "us=127.0.0.1:" << udp_ << ":" << tcp_ << "\n"
                                      << "eu=127.0.0.1:" << udp_ << ":" << tcp_ << "\n";
  const std::string zp = ZP_BINARY_DIR "/apps/zp";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    int exit_code;
    std::string region;  // of the "connected" event; "" when it must not connect
  } cases[] = {
      {"local", {"--local", "--region", "jp"}, 0, "jp"},
      {"table", {"--regions", (dir_ / "regions.txt").string(), "--region", "eu"}, 0, "eu"},
      {"nobody", {"--server", "127.0.0.1:" + std::to_string(FreePort(SOCK_STREAM))}, 3, ""},
      {"badport", {"--server", "127.0.0.1:x"}, 1, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {zp,
                                     "--headless",
                                     "--transport",
                                     GetParam(),
                                     "--data-dir",
                                     (dir_ / ("data_" + c.name)).string(),
                                     "--events",
                                     (dir_ / (c.name + ".jsonl")).string(),
                                     "--duration",
                                     "1.5"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    pid_t p = procs_.Start(args, dir_ / (c.name + ".log"));
    int status = 0;
    ASSERT_TRUE(procs_.Wait(p, 20, &status)) << c.name;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exit_code) << c.name;
    auto connected = Named(EventsOf(c.name), "connected");
    if (c.region.empty()) {
      EXPECT_TRUE(connected.empty()) << c.name;
    } else {
      ASSERT_EQ(connected.size(), 1u) << c.name;
      EXPECT_EQ(connected[0]["region"], c.region);
      EXPECT_EQ(Named(EventsOf(c.name), "spawned").size(), 1u) << c.name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, RoomPlayTest, ::testing::Values("udp", "tcp"),
                         [](const auto& info) { return info.param; });

}  // namespace
