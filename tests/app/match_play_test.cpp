// Whole matches of real zp processes on loopback, read back from every process's events file:
// a room of bots started by `zp --bots` plays the race and the hex floors to one winner, and a
// room whose master is killed in the race and again in stage two still ends with unique,
// complete ranks. The rooms are small (capacity 4 and 6) and the matches short (ShortMatch: the
// last checkpoint, the lowest hex floor, result screens of 1 s), so a match takes well under a
// minute; the full 24-player match is a bench.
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
#include "tests/support/events_file.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

using zp::testing::FreePort;
using zp::testing::Named;
using zp::testing::OneTo;
using zp::testing::Processes;
using zp::testing::Ranks;
using zp::testing::ReadEvents;
using zp::testing::ShortMatch;

class MatchPlayTest : public zp::testing::ProcessTest {
 protected:
  MatchPlayTest() : ProcessTest("zp_match") {}
};

TEST_F(MatchPlayTest, ARoomOfBotsPlaysBothStagesToOneWinnerAndEveryFileAgrees) {
  const fs::path events = dir_ / "main.jsonl";
  pid_t zp = procs_.Start(
      ShortMatch({ZP_BINARY_DIR "/apps/zp", "--headless", "--local", "--bots", "3", "--capacity",
                  "4", "--seed", "11", "--data-dir", (dir_ / "main").string(), "--events",
                  events.string(), "--events-dir", dir_.string(), "--bots-wait", "150"}),
      dir_ / "main.log");
  int status = 0;
  ASSERT_TRUE(procs_.Wait(zp, 240, &status)) << Log("main.log");
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Log("main.log");
  const std::string out = Log("main.log");
  EXPECT_NE(out.find("results:"), std::string::npos) << out;

  const std::vector<json> main = ReadEvents(events);
  auto started = Named(main, "stage_started");
  ASSERT_FALSE(started.empty()) << out;
  EXPECT_EQ(started[0]["stage"], 1);
  EXPECT_EQ(started[0]["players"], 4);

  Ranks ranks;
  ranks.Add(main, "main");
  for (int i = 0; i < 3; ++i) ranks.Add(dir_ / ("bot_" + std::to_string(i) + ".jsonl"));
  EXPECT_TRUE(ranks.disagreements.empty()) << ranks.disagreements.front();
  // Everyone raced to the finish, ranked 1..4; ranks 1 and 2 qualified.
  EXPECT_EQ(ranks.Values(1), OneTo(4)) << out;
  std::set<int> qualified_ranks;
  for (const std::string& u : ranks.qualified) qualified_ranks.insert(ranks.stage[1][u]);
  EXPECT_EQ(qualified_ranks, OneTo(2));
  // Stage two ranked every qualifier: one winner.
  EXPECT_EQ(ranks.stage[2].size(), 2u) << out;
  EXPECT_EQ(ranks.Values(2), OneTo(2));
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
        ShortMatch({ZP_BINARY_DIR "/apps/zp", "--headless", "--bot", "--bot-skill", "0.8",
                    "--server", "127.0.0.1:" + std::to_string(udp), "--capacity", std::to_string(n),
                    "--seed", std::to_string(30 + i), "--data-dir",
                    (dir_ / ("d" + std::to_string(i))).string(), "--events", file(i).string()}),
        dir_ / ("p" + std::to_string(i) + ".log")));
    // The first one makes the room; the others find it open.
    if (i == 0)
      for (int k = 0; k < 100 && Named(file(0), "spawned").empty(); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::set<int> killed;
  // The master now: the last process told it became master (the first one before any change).
  auto master = [&] {
    int who = 0;
    double when = 0;
    for (int i = 0; i < n; ++i) {
      if (killed.count(i)) continue;
      for (const json& e : Named(file(i), "master_changed"))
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
        for (const json& e : Named(file(i), event))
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
    ranks.Add(file(i));
  }
  EXPECT_TRUE(ranks.disagreements.empty()) << ranks.disagreements.front();
  // Stage one: ranks unique and without gaps among those the survivors saw.
  EXPECT_EQ(ranks.Values(1), OneTo(static_cast<int>(ranks.stage[1].size())));
  EXPECT_GE(ranks.stage[1].size(), 4u);
  // Stage two: unique ranks, exactly one winner, none of them a killed player's.
  const std::set<int> two = ranks.Values(2);
  EXPECT_EQ(two.size(), ranks.stage[2].size());
  EXPECT_TRUE(two.count(1));
  for (int r : two) EXPECT_TRUE(r >= 1 && r <= 3) << r;
}

}  // namespace
