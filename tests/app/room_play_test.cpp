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
  void TearDown() override { procs_.Kill(server_, SIGKILL); }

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
  pid_t a = StartClient("a", 8.5, {}, "walk_a.txt");
  ASSERT_TRUE(WaitForEvent("a", "spawned", 5));
  pid_t b = StartClient("b", 8);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  pid_t c = StartClient("c", 5.5);  // joins while the others play
  for (pid_t p : {a, b, c}) {
    int status = 0;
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

  // Each copy follows its owner: the distance between a viewer's copy and the owner's own figure
  // a little earlier (the reports' age), over the samples once the copy was shown for a second.
  // On two busy cores a starved client's reports can be older than 0.8 s (a copy once stood 3.6
  // units off its walking owner with 0.8 s the oldest age tried): the ages tried reach 1.2 s.
  double worst_median = 0;
  for (auto& [viewer, e] : ev) {
    for (auto& [owner, owner_id] : id) {
      if (owner == viewer) continue;
      Track own = OwnTrack(ev[owner]);
      double best = 1e9;
      for (double delay : {0.0, 0.2, 0.3, 0.4, 0.6, 0.8, 1.0, 1.2}) {
        std::vector<double> d;
        double first_seen = -1;
        for (const auto& p : Named(e, "positions")) {
          for (const auto& r : p["remotes"]) {
            if (r["user"] != owner_id || !r["active"].get<bool>()) continue;
            double w = p["wall"];
            if (first_seen < 0) first_seen = w;
            std::array<double, 3> o;
            if (w < first_seen + 1 || !own.At(w - delay, &o)) continue;
            double dx = r["pos"][0].get<double>() - o[0], dz = r["pos"][2].get<double>() - o[2];
            d.push_back(std::sqrt(dx * dx + dz * dz));
          }
        }
        if (d.size() < 4) continue;
        std::sort(d.begin(), d.end());
        best = std::min(best, d[d.size() / 2]);
      }
      // About a unit and a half: measured 0.9 to 1.6 here (the corner of the walk is the worst).
      EXPECT_LT(best, 2.0) << viewer << "'s copy of " << owner;
      worst_median = std::max(worst_median, best);
    }
  }
  RecordProperty("follow_median_distance_worst_pair", std::to_string(worst_median));
  std::printf("worst pair's median distance between a copy and its owner: %.2f units\n",
              worst_median);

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
