// Faults a match must survive, with real zp processes and a real zp-server, read back from every
// process's events file: the region server killed mid-match (every client shows the
// disconnection popup, goes back to the lobby, and after the server is back the lobby's
// Reconnect and Start play a new match), a frozen master (SIGSTOP: the server hands the master
// role over within its peer time-out and the match goes on to unique ranks; the master, thawed,
// is out of the room and sees the disconnection), and a lossy, slow network between the clients
// and the server (network namespaces joined by a VDE wire with a wirefilter for the delay and
// nftables for the loss). Every wait is bounded; the rooms are small (2 or 4 players from the
// last checkpoint) so each case takes well under two minutes. The 24-player run over the bad
// network is bench/faults/faulty_match.sh.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/app/child_processes.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

using zp::testing::FreePort;
using zp::testing::Processes;

std::vector<json> Events(const fs::path& file) {
  std::vector<json> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    json e = json::parse(line, nullptr, false);
    if (!e.is_discarded()) out.push_back(e);
  }
  return out;
}

// The events of that name written at or after `since` (Unix seconds).
std::vector<json> Named(const fs::path& file, const std::string& name, double since = 0) {
  std::vector<json> out;
  for (const json& e : Events(file))
    if (e.value("event", "") == name && e.value("wall", 0.0) >= since) out.push_back(e);
  return out;
}

// The first event of that name at or after `since` for which `match` holds, or null.
json First(const fs::path& file, const std::string& name, double since,
           const std::function<bool(const json&)>& match = nullptr) {
  for (const json& e : Named(file, name, since))
    if (!match || match(e)) return e;
  return nullptr;
}

double WallNow() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Polls `done` every 100 ms for at most `seconds`.
bool WaitUntil(double seconds, const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

// Per stage, user -> rank from the `finished` lines of several files (since a moment), checked
// for agreement on the way.
struct Ranks {
  std::map<std::string, int> stage[3];
  std::vector<std::string> disagreements;
  void Add(const fs::path& file, double since = 0) {
    for (const json& e : Named(file, "finished", since)) {
      const int s = e.value("stage", 0);
      if (s != 1 && s != 2) continue;
      const std::string user = e.value("user", "");
      const int rank = e.value("rank", 0);
      auto [it, fresh] = stage[s].emplace(user, rank);
      if (!fresh && it->second != rank)
        disagreements.push_back(file.filename().string() + ": stage " + std::to_string(s) + " " +
                                user + " " + std::to_string(rank) + " vs " +
                                std::to_string(it->second));
    }
  }
  std::set<int> Values(int s) const {
    std::set<int> out;
    for (const auto& [u, r] : stage[s]) out.insert(r);
    return out;
  }
};

std::set<int> OneTo(int n) {
  std::set<int> out;
  for (int i = 1; i <= n; ++i) out.insert(i);
  return out;
}

std::string UserOf(const fs::path& file) {
  json e = First(file, "spawned", 0);
  return e.is_null() ? "" : e.value("user", "");
}

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("zp_fault_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }
  std::string Log(const std::string& name) {
    std::ifstream in(dir_ / name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path File(int i) { return dir_ / ("p" + std::to_string(i) + ".jsonl"); }
  pid_t Server(uint16_t udp, uint16_t tcp, const std::string& log,
               std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {ZP_BINARY_DIR "/apps/zp-server",
                                     "--udp-port",
                                     std::to_string(udp),
                                     "--tcp-port",
                                     std::to_string(tcp),
                                     "--backend-port",
                                     "0",
                                     "--log-level",
                                     "warn"};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_t pid = procs_.Start(args, dir_ / log);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return pid;
  }
  fs::path dir_;
  Processes procs_;
};

// The region server dies in the race. Two front ends, each played by a bot that presses the
// buttons a player would (the popup's, the lobby's Reconnect and Start: their own click
// handlers), Start once per SIGUSR1 so the first makes the room and the second joins it.
TEST_F(FaultTest, AKilledServerSendsEveryClientToTheLobbyAndReconnectPlaysANewMatch) {
  const uint16_t udp = FreePort(SOCK_DGRAM), tcp = FreePort(SOCK_STREAM);
  pid_t server = Server(udp, tcp, "server.log");
  const int n = 2;
  std::vector<pid_t> pids;
  for (int i = 0; i < n; ++i)
    pids.push_back(procs_.Start(
        {ZP_BINARY_DIR "/apps/zp", "--front", "--headless", "--bot", "--bot-skill", "0.8",
         "--bot-start-on-signal", "--server", "127.0.0.1:" + std::to_string(udp), "--capacity",
         std::to_string(n), "--start-checkpoint", "2", "--seed", std::to_string(50 + i),
         "--data-dir", (dir_ / ("d" + std::to_string(i))).string(), "--events", File(i).string()},
        dir_ / ("p" + std::to_string(i) + ".log")));
  auto online = [&](int i, double since) {
    return !First(File(i), "lobby", since, [](const json& e) {
              return e.value("online", false);
            }).is_null();
  };
  // Start, one after the other, once both are online; from `since` on.
  auto start_match = [&](double since) {
    for (int i = 0; i < n; ++i) {
      if (!WaitUntil(30, [&] { return online(i, since); })) return false;
      kill(pids[static_cast<size_t>(i)], SIGUSR1);
      if (!WaitUntil(30, [&] { return !First(File(i), "spawned", since).is_null(); })) return false;
    }
    return WaitUntil(60, [&] {
      for (int i = 0; i < n; ++i)
        if (First(File(i), "stage_started", since, [&](const json& e) {
              return e.value("stage", 0) == 1;
            }).is_null())
          return false;
      return true;
    });
  };
  ASSERT_TRUE(start_match(0)) << Log("p0.log") << Log("p1.log");
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const double killed = WallNow();
  procs_.Kill(server, SIGKILL);

  // Every client: the popup (its keys) within 10 s, then the lobby, whose own connection
  // attempt fails with the server still down (the Reconnect button shows).
  for (int i = 0; i < n; ++i) {
    ASSERT_TRUE(WaitUntil(15, [&] { return !First(File(i), "popup", killed).is_null(); })) << i;
    const json popup = First(File(i), "popup", killed);
    EXPECT_EQ(popup.value("title", ""), "error");
    EXPECT_EQ(popup.value("body", ""), "error_disconnect");
    const double delay = popup.value("wall", 0.0) - killed;
    EXPECT_LE(delay, 10.0) << i;
    std::printf("client %d: popup %.1f s after the server was killed\n", i, delay);
    EXPECT_FALSE(First(File(i), "disconnected", killed, [](const json& e) {
                   return !e.value("manual", true);
                 }).is_null());
  }
  for (int i = 0; i < n; ++i) {
    auto lobby = [&] {
      return First(File(i), "scene", killed,
                   [](const json& e) { return e.value("name", "") == "Lobby"; });
    };
    ASSERT_TRUE(WaitUntil(10, [&] { return !lobby().is_null(); })) << i;
    const double back = lobby().value("wall", 0.0);
    ASSERT_TRUE(WaitUntil(40, [&] {
      return !First(File(i), "lobby", back, [](const json& e) {
                return !e.value("online", true);
              }).is_null();
    })) << i;
  }

  // The server back on the same ports: each client's Reconnect connects it, and a new match
  // plays to stage-one ranks 1 and 2 that both files agree on.
  const double restarted = WallNow();
  Server(udp, tcp, "server2.log");
  for (int i = 0; i < n; ++i) {
    ASSERT_TRUE(WaitUntil(30, [&] { return !First(File(i), "connected", restarted).is_null(); }))
        << i << Log("p" + std::to_string(i) + ".log");
    const double connected = First(File(i), "connected", restarted).value("wall", 0.0);
    // The connection came from a Reconnect press, made in the offline lobby after the popup.
    const json press = First(File(i), "pressed", killed, [&](const json& e) {
      return e.value("button", "") == "reconnect" && e.value("wall", 0.0) <= connected;
    });
    EXPECT_FALSE(press.is_null()) << i;
  }
  ASSERT_TRUE(start_match(restarted)) << Log("p0.log") << Log("p1.log");
  Ranks ranks;
  ASSERT_TRUE(WaitUntil(90, [&] {
    ranks = Ranks();
    for (int i = 0; i < n; ++i) ranks.Add(File(i), restarted);
    return ranks.stage[1].size() == static_cast<size_t>(n);
  }));
  EXPECT_TRUE(ranks.disagreements.empty()) << ranks.disagreements.front();
  EXPECT_EQ(ranks.Values(1), OneTo(n));
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(First(File(i), "stage_started", restarted).value("players", 0), n);
    kill(pids[static_cast<size_t>(i)], SIGTERM);
    int status = 0;
    EXPECT_TRUE(procs_.Wait(pids[static_cast<size_t>(i)], 15, &status)) << i;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << i;
  }
}

}  // namespace
