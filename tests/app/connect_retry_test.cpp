// Headless bots against a real zp-server on loopback when their first connect or join fails: a
// full server and a server not up yet are tried again with a growing, jittered wait until they
// take the bot; a room lost before its match began is joined again once the server is back; a
// refusal that names the client ends the run at once, and the bounds of tries and of time end
// it too, each saying why in the events file and with a non-zero exit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/app/child_processes.h"
#include "tests/support/events_file.h"

namespace {

using nlohmann::json;
using zp::testing::First;
using zp::testing::FreePort;
using zp::testing::Named;
using zp::testing::WaitUntil;

class ConnectRetryTest : public zp::testing::ProcessTest {
 protected:
  ConnectRetryTest() : ProcessTest("zp_retry") {}
  // A headless bot on the server's port; its events go to NAME.jsonl, its log to NAME.log.
  pid_t Bot(const std::string& name, const std::string& transport, uint16_t port,
            std::vector<std::string> extra) {
    std::vector<std::string> args = {ZP_BINARY_DIR "/apps/zp",
                                     "--headless",
                                     "--bot",
                                     "--server",
                                     "127.0.0.1:" + std::to_string(port),
                                     "--transport",
                                     transport,
                                     "--data-dir",
                                     (dir_ / ("data_" + name)).string(),
                                     "--events",
                                     Events(name).string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return procs_.Start(args, dir_ / (name + ".log"));
  }
  std::filesystem::path Events(const std::string& name) const { return dir_ / (name + ".jsonl"); }
  // The process's exit code, or -1 when it had to be killed or died of a signal.
  int ExitCode(pid_t pid, double seconds) {
    int status = 0;
    if (!procs_.Wait(pid, seconds, &status) || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
};

TEST_F(ConnectRetryTest, AFullServerIsTriedAgainWithAGrowingJitteredWaitUntilASlotIsFree) {
  const uint16_t udp = FreePort(SOCK_DGRAM), tcp = FreePort(SOCK_STREAM);
  StartServer(udp, tcp, "server.log", {"--max-clients", "1"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // A holds the only slot for about 4 s.
  pid_t a = Bot("a", "udp", udp, {"--scene", "TestStage", "--duration", "4"});
  ASSERT_TRUE(WaitUntil(10, [&] { return !Named(Events("a"), "joined_room").empty(); }))
      << Log("a.log");
  pid_t b = Bot("b", "udp", udp, {"--scene", "TestStage", "--duration", "9"});
  pid_t c =
      Bot("c", "udp", udp, {"--scene", "TestStage", "--duration", "9", "--connect-tries", "2"});
  EXPECT_EQ(ExitCode(a, 15), 0) << Log("a.log");
  EXPECT_EQ(ExitCode(b, 20), 0) << Log("b.log");
  EXPECT_EQ(ExitCode(c, 20), 3) << Log("c.log");

  // B was refused while A held the slot, waited longer before each try, and got in after A left.
  const auto retries = Named(Events("b"), "retry");
  ASSERT_GE(retries.size(), 1u) << Log("b.log");
  for (size_t k = 0; k < retries.size(); ++k) {
    EXPECT_EQ(retries[k].value("stage", ""), "connect");
    EXPECT_NE(retries[k].value("why", "").find("server full"), std::string::npos) << retries[k];
    // The k-th wait is 2^k s (at most 15) less a random part of up to half of it.
    const double full = std::min(15.0, std::pow(2.0, static_cast<double>(k)));
    EXPECT_GE(retries[k].value("after", 0.0), full / 2) << k;
    EXPECT_LE(retries[k].value("after", 0.0), full) << k;
  }
  const auto joined = Named(Events("b"), "joined_room");
  ASSERT_EQ(joined.size(), 1u) << Log("b.log");
  EXPECT_GT(joined[0].value("wall", 0.0), retries.back().value("wall", 0.0));
  EXPECT_TRUE(Named(Events("b"), "gave_up").empty());

  // C had two tries, both refused: it gave up saying why.
  const json gave_up = First(Events("c"), "gave_up");
  ASSERT_FALSE(gave_up.is_null()) << Log("c.log");
  EXPECT_EQ(gave_up.value("bound", ""), "out of tries");
  EXPECT_EQ(gave_up.value("tries", 0), 2);
  EXPECT_FALSE(gave_up.value("lasting", true));
  EXPECT_NE(gave_up.value("why", "").find("server full"), std::string::npos) << gave_up;
  EXPECT_TRUE(Named(Events("c"), "joined_room").empty());
  EXPECT_NE(Log("c.log").find("server full"), std::string::npos) << Log("c.log");
}

TEST_F(ConnectRetryTest, AServerStartedLateIsReachedAndARoomLostBeforeItsMatchIsJoinedAgain) {
  const uint16_t udp = FreePort(SOCK_DGRAM), tcp = FreePort(SOCK_STREAM);
  // The room waits for more players than come: its match never begins in this run.
  pid_t b = Bot("b", "tcp", tcp, {"--duration", "12"});
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  pid_t server = StartServer(udp, tcp, "server.log");
  ASSERT_TRUE(WaitUntil(10, [&] { return !Named(Events("b"), "joined_room").empty(); }))
      << Log("b.log");
  const double first_join = First(Events("b"), "joined_room").value("wall", 0.0);
  procs_.Kill(server, SIGKILL);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  StartServer(udp, tcp, "server2.log");
  EXPECT_EQ(ExitCode(b, 25), 0) << Log("b.log");

  const auto events = zp::testing::ReadEvents(Events("b"));
  const auto retries = Named(events, "retry");
  ASSERT_FALSE(retries.empty()) << Log("b.log");
  EXPECT_EQ(retries.front().value("stage", ""), "connect");
  EXPECT_NE(retries.front().value("why", "").find("could not connect"), std::string::npos);
  EXPECT_LT(retries.front().value("wall", 0.0), first_join);
  const json lost = First(Events("b"), "retry", first_join,
                          [](const json& e) { return e.value("stage", "") == "lost"; });
  ASSERT_FALSE(lost.is_null()) << Log("b.log");
  const auto joins = Named(events, "joined_room");
  ASSERT_EQ(joins.size(), 2u) << Log("b.log");
  EXPECT_GT(joins[1].value("wall", 0.0), lost.value("wall", 0.0));
  EXPECT_TRUE(Named(events, "gave_up").empty());
  // Back in the room's scene: its figure spawned again.
  EXPECT_EQ(Named(events, "spawned").size(), 2u);
}

TEST_F(ConnectRetryTest, ARefusalThatCannotChangeAndTheTimeBoundEndTheRunSayingWhy) {
  const uint16_t udp = FreePort(SOCK_DGRAM), tcp = FreePort(SOCK_STREAM);
  StartServer(udp, tcp, "server.log", {"--regions", "eu"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  struct Case {
    std::string name;
    uint16_t port;
    std::vector<std::string> extra;
    std::string bound, why;
    bool lasting;
    double seconds;  // of failing before it gave up, at most
  } cases[] = {
      {"region", tcp, {"--region", "us"}, "refused for good", "not served here", true, 0.5},
      // No try starts past the 2 s; the last one may end a little after (a refused connect on
      // loopback takes a few frames).
      {"nobody",
       FreePort(SOCK_STREAM),
       {"--connect-give-up", "2"},
       "out of time",
       "could not connect",
       false,
       3},
  };
  std::vector<pid_t> pids;
  for (const Case& c : cases) pids.push_back(Bot(c.name, "tcp", c.port, c.extra));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(ExitCode(pids[i], 20), 3) << c.name << Log(c.name + ".log");
    const json gave_up = First(Events(c.name), "gave_up");
    ASSERT_FALSE(gave_up.is_null()) << c.name << Log(c.name + ".log");
    EXPECT_EQ(gave_up.value("stage", ""), "connect") << c.name;
    EXPECT_EQ(gave_up.value("bound", ""), c.bound) << c.name;
    EXPECT_EQ(gave_up.value("lasting", !c.lasting), c.lasting) << c.name;
    EXPECT_NE(gave_up.value("why", "").find(c.why), std::string::npos) << c.name << gave_up;
    EXPECT_LE(gave_up.value("seconds", 99.0), c.seconds) << c.name;
    EXPECT_NE(Log(c.name + ".log").find(c.why), std::string::npos) << c.name;
    if (c.lasting) {
      EXPECT_EQ(gave_up.value("tries", 0), 1) << c.name;
      EXPECT_TRUE(Named(Events(c.name), "retry").empty()) << c.name;
    } else {
      EXPECT_GE(gave_up.value("tries", 0), 2) << c.name;
    }
  }
}

}  // namespace
