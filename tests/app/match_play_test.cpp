// Whole matches of real zp processes on loopback, read back from every process's events file:
// a room of bots started by `zp --bots` plays the race and the hex floors to one winner, and a
// room whose master is killed in the race and again in stage two still ends with unique,
// complete ranks. The rooms are small (capacity 4 and 6) and the racers start at the last
// checkpoint, so a match takes well under a minute; the full 24-player match is a bench.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

std::vector<json> Named(const std::vector<json>& events, const std::string& name) {
  std::vector<json> out;
  for (const auto& e : events)
    if (e.value("event", "") == name) out.push_back(e);
  return out;
}

// What the files say about the ranks: per stage, user -> rank, checked for agreement on the way.
struct Ranks {
  std::map<std::string, int> stage[3];
  std::set<std::string> qualified;
  std::vector<std::string> disagreements;
  void Add(const std::vector<json>& events, const std::string& file) {
    for (const json& e : Named(events, "finished")) {
      const int s = e.value("stage", 0);
      const std::string user = e.value("user", "");
      const int rank = e.value("rank", 0);
      if (s != 1 && s != 2) continue;
      auto [it, fresh] = stage[s].emplace(user, rank);
      if (!fresh && it->second != rank)
        disagreements.push_back(file + ": stage " + std::to_string(s) + " " + user + " " +
                                std::to_string(rank) + " vs " + std::to_string(it->second));
      if (s == 1 && e.value("qualified", false)) qualified.insert(user);
    }
  }
};

std::set<int> Values(const std::map<std::string, int>& m) {
  std::set<int> out;
  for (const auto& [u, r] : m) out.insert(r);
  return out;
}

std::set<int> OneTo(int n) {
  std::set<int> out;
  for (int i = 1; i <= n; ++i) out.insert(i);
  return out;
}

class MatchPlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("zp_match_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // ZP_KEEP=1 keeps the folder (events files, logs) to look at.
    if (!HasFailure() && !std::getenv("ZP_KEEP")) fs::remove_all(dir_);
  }
  std::string Log(const std::string& name) {
    std::ifstream in(dir_ / name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;
  Processes procs_;
};

TEST_F(MatchPlayTest, ARoomOfBotsPlaysBothStagesToOneWinnerAndEveryFileAgrees) {
  const fs::path events = dir_ / "main.jsonl";
  pid_t zp = procs_.Start(
      {ZP_BINARY_DIR "/apps/zp", "--headless", "--local", "--bots", "3", "--capacity", "4",
       "--start-checkpoint", "2", "--seed", "11", "--data-dir", (dir_ / "main").string(),
       "--events", events.string(), "--events-dir", dir_.string(), "--bots-wait", "150"},
      dir_ / "main.log");
  int status = 0;
  ASSERT_TRUE(procs_.Wait(zp, 240, &status)) << Log("main.log");
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Log("main.log");
  const std::string out = Log("main.log");
  EXPECT_NE(out.find("results:"), std::string::npos) << out;

  const std::vector<json> main = Events(events);
  auto started = Named(main, "stage_started");
  ASSERT_FALSE(started.empty()) << out;
  EXPECT_EQ(started[0]["stage"], 1);
  EXPECT_EQ(started[0]["players"], 4);

  Ranks ranks;
  ranks.Add(main, "main");
  for (int i = 0; i < 3; ++i) {
    const std::string f = "bot_" + std::to_string(i) + ".jsonl";
    ranks.Add(Events(dir_ / f), f);
  }
  EXPECT_TRUE(ranks.disagreements.empty()) << ranks.disagreements.front();
  // Everyone raced to the finish, ranked 1..4; ranks 1 and 2 qualified.
  EXPECT_EQ(Values(ranks.stage[1]), OneTo(4)) << out;
  std::set<int> qualified_ranks;
  for (const std::string& u : ranks.qualified) qualified_ranks.insert(ranks.stage[1][u]);
  EXPECT_EQ(qualified_ranks, OneTo(2));
  // Stage two ranked every qualifier: one winner.
  EXPECT_EQ(ranks.stage[2].size(), 2u) << out;
  EXPECT_EQ(Values(ranks.stage[2]), OneTo(2));
  for (const auto& [u, r] : ranks.stage[2]) EXPECT_TRUE(ranks.qualified.count(u)) << u;
}

TEST_F(MatchPlayTest, KillingTheMasterInTheRaceAndInStageTwoStillEndsWithUniqueCompleteRanks) {
  const uint16_t udp = FreePort(SOCK_DGRAM), tcp = FreePort(SOCK_STREAM);
  procs_.Start({ZP_BINARY_DIR "/apps/zp-server", "--udp-port", std::to_string(udp), "--tcp-port",
                std::to_string(tcp), "--backend-port", "0", "--peer-timeout-ms", "1500",
                "--log-level", "warn"},
               dir_ / "server.log");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const int n = 6;
  std::vector<pid_t> pids;
  auto file = [&](int i) { return dir_ / ("p" + std::to_string(i) + ".jsonl"); };
  for (int i = 0; i < n; ++i) {
    pids.push_back(procs_.Start(
        {ZP_BINARY_DIR "/apps/zp", "--headless", "--bot", "--bot-skill", "0.8", "--server",
         "127.0.0.1:" + std::to_string(udp), "--capacity", std::to_string(n), "--start-checkpoint",
         "2", "--seed", std::to_string(30 + i), "--data-dir",
         (dir_ / ("d" + std::to_string(i))).string(), "--events", file(i).string()},
        dir_ / ("p" + std::to_string(i) + ".log")));
    // The first one makes the room; the others find it open.
    if (i == 0)
      for (int k = 0; k < 100 && Named(Events(file(0)), "spawned").empty(); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::set<int> killed;
  // The master now: the last process told it became master (the first one before any change).
  auto master = [&] {
    int who = 0;
    double when = 0;
    for (int i = 0; i < n; ++i) {
      if (killed.count(i)) continue;
      for (const json& e : Named(Events(file(i)), "master_changed"))
        if (e.value("is_self", false) && e.value("wall", 0.0) > when) {
          when = e["wall"];
          who = i;
        }
    }
    return who;
  };
  auto wait_for = [&](const std::string& event, int stage, double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      for (int i = 0; i < n; ++i)
        for (const json& e : Named(Events(file(i)), event))
          if (e.value("stage", 0) == stage) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  };
  ASSERT_TRUE(wait_for("stage_started", 1, 60));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const int first = master();
  procs_.Kill(pids[static_cast<size_t>(first)], SIGKILL);
  killed.insert(first);
  ASSERT_TRUE(wait_for("stage_started", 2, 150));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const int second = master();
  ASSERT_FALSE(killed.count(second));
  procs_.Kill(pids[static_cast<size_t>(second)], SIGKILL);
  killed.insert(second);

  Ranks ranks;
  for (int i = 0; i < n; ++i) {
    if (killed.count(i)) continue;
    int status = 0;
    EXPECT_TRUE(procs_.Wait(pids[static_cast<size_t>(i)], 200, &status)) << i;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << i;
    ranks.Add(Events(file(i)), "p" + std::to_string(i));
  }
  EXPECT_TRUE(ranks.disagreements.empty()) << ranks.disagreements.front();
  // Stage one: ranks unique and without gaps among those the survivors saw.
  EXPECT_EQ(Values(ranks.stage[1]), OneTo(static_cast<int>(ranks.stage[1].size())));
  EXPECT_GE(ranks.stage[1].size(), 4u);
  // Stage two: unique ranks, exactly one winner, none of them a killed player's.
  const std::set<int> two = Values(ranks.stage[2]);
  EXPECT_EQ(two.size(), ranks.stage[2].size());
  EXPECT_TRUE(two.count(1));
  for (int r : two) EXPECT_TRUE(r >= 1 && r <= 3) << r;
}

}  // namespace
