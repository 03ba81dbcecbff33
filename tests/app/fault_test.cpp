// Faults a match must survive, with real zp processes and a real zp-server, read back from every
// process's events file: the region server killed mid-match (every client shows the
// disconnection popup, goes back to the lobby, and after the server is back the lobby's
// Reconnect and Start play a new match), a frozen master (SIGSTOP: the server hands the master
// role over within its peer time-out and the match goes on to unique ranks; the master, thawed,
// is out of the room and sees the disconnection), and a lossy, slow network between the clients
// and the server (network namespaces joined by a VDE wire with a wirefilter for the delay and
// nftables for the loss). Every wait is bounded; the rooms are small (2 or 4 players) and the
// matches short (ShortMatch) so each case takes about a minute. The 24-player run over the bad
// network is bench/faults/faulty_match.sh. One case is disabled: it shows a fault not mended
// yet (a session lost to one unlucky reliable command under heavy loss).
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
#include "tests/support/events_file.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

using zp::testing::First;
using zp::testing::FreePort;
using zp::testing::Named;
using zp::testing::OneTo;
using zp::testing::Processes;
using zp::testing::Ranks;
using zp::testing::ShortMatch;
using zp::testing::UserOf;
using zp::testing::WaitUntil;
using zp::testing::WallNow;

// Two network namespaces, the server's and the clients', joined by a wire: a VDE switch with a
// tap in each namespace and a wirefilter between the switches that delays every frame (`delay`,
// wirefilter's "100+30": 100 ms +- 30 ms in each direction), and nftables in the clients'
// namespace dropping `loss_percent` % of the UDP datagrams each way. Needs root, vde2 and
// nftables.
class FaultyWire {
 public:
  static constexpr const char* kServerAddress = "10.77.0.1";
  // Why it cannot be made here, or empty.
  static std::string Missing() {
    if (geteuid() != 0) return "not root";
    for (const char* tool : {"ip", "nft", "vde_switch", "wirefilter"})
      if (std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) != 0)
        return std::string(tool) + " is not installed";
    return "";
  }
  FaultyWire(const std::string& delay, int loss_percent) {
    const std::string tag = "zpft" + std::to_string(::getpid());
    server_ns_ = tag + "s";
    client_ns_ = tag + "c";
    // The switches' sockets: a short folder (a socket's path has at most 107 bytes).
    dir_ = fs::temp_directory_path() / tag;
    fs::create_directories(dir_);
    const std::string s = server_ns_, c = client_ns_, d = dir_.string();
    ok_ = Run("ip netns add " + s) && Run("ip netns add " + c) &&
          Run("ip netns exec " + s + " ip link set lo up") &&
          Run("ip netns exec " + c + " ip link set lo up") &&
          Run("ip netns exec " + s + " vde_switch -t tS -s " + d + "/sw_s -d -p " + d +
              "/sw_s.pid") &&
          Run("ip netns exec " + c + " vde_switch -t tC -s " + d + "/sw_c -d -p " + d +
              "/sw_c.pid") &&
          Run("wirefilter -v " + d + "/sw_s:" + d + "/sw_c -d " + delay + " --daemon --pidfile " +
              d + "/wf.pid") &&
          Run("ip netns exec " + s + " ip addr add " + kServerAddress + "/24 dev tS") &&
          Run("ip netns exec " + s + " ip link set tS up") &&
          Run("ip netns exec " + c + " ip addr add 10.77.0.2/24 dev tC") &&
          Run("ip netns exec " + c + " ip link set tC up");
    if (ok_ && loss_percent > 0) ok_ = SetLoss(loss_percent);
  }
  // From now on `percent` % of the UDP datagrams are dropped each way (0: none).
  bool SetLoss(int percent) {
    Run("ip netns exec " + client_ns_ + " nft delete table inet zpfault 2>/dev/null");
    if (percent <= 0) return true;
    const std::string rule =
        "meta l4proto udp numgen random mod 100 < " + std::to_string(percent) + " drop; }";
    std::ofstream(dir_ / "loss.nft")
        << "table inet zpfault {\n"
        << "  chain in { type filter hook input priority 0; " << rule << "\n"
        << "  chain out { type filter hook output priority 0; " << rule << "\n}\n";
    return Run("ip netns exec " + client_ns_ + " nft -f " + (dir_ / "loss.nft").string());
  }
  ~FaultyWire() {
    for (const char* f : {"sw_s.pid", "sw_c.pid", "wf.pid"}) {
      std::ifstream in(dir_ / f);
      pid_t pid = 0;
      if (in >> pid && pid > 0) kill(pid, SIGTERM);
    }
    // Whatever still runs in the namespaces (a switch whose pid file was not yet written) ends
    // with them; only this test starts processes there.
    for (const std::string& ns : {server_ns_, client_ns_})
      std::system(("ip netns pids " + ns + " 2>/dev/null | xargs -r kill 2>/dev/null").c_str());
    std::system(("ip netns del " + server_ns_ + " 2>/dev/null").c_str());
    std::system(("ip netns del " + client_ns_ + " 2>/dev/null").c_str());
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  bool Ok() const { return ok_; }
  // The command line run inside the server's or the clients' namespace.
  std::vector<std::string> InServer(std::vector<std::string> args) const {
    return In(server_ns_, std::move(args));
  }
  std::vector<std::string> InClients(std::vector<std::string> args) const {
    return In(client_ns_, std::move(args));
  }

 private:
  static bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }
  static std::vector<std::string> In(const std::string& ns, std::vector<std::string> args) {
    std::vector<std::string> out = {fs::exists("/usr/sbin/ip") ? "/usr/sbin/ip" : "/sbin/ip",
                                    "netns", "exec", ns};
    out.insert(out.end(), args.begin(), args.end());
    return out;
  }
  fs::path dir_;
  std::string server_ns_, client_ns_;
  bool ok_ = false;
};

class FaultTest : public zp::testing::ProcessTest {
 protected:
  FaultTest() : ProcessTest("zp_fault") {}
  fs::path File(int i) { return dir_ / ("p" + std::to_string(i) + ".jsonl"); }
  pid_t Server(uint16_t udp, uint16_t tcp, const std::string& log,
               std::vector<std::string> extra = {}) {
    pid_t pid = StartServer(udp, tcp, log, extra);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return pid;
  }
  // The region server in the wire's server namespace, on ports 7350 (UDP) and 7351 (TCP).
  void WireServer(const FaultyWire& wire) {
    procs_.Start(wire.InServer({ZP_BINARY_DIR "/apps/zp-server", "--bind",
                                FaultyWire::kServerAddress, "--udp-port", "7350", "--tcp-port",
                                "7351", "--backend-port", "0", "--log-level", "warn"}),
                 dir_ / "server.log");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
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
        ShortMatch({ZP_BINARY_DIR "/apps/zp", "--front", "--headless", "--bot", "--bot-skill",
                    "0.8", "--bot-start-on-signal", "--server", "127.0.0.1:" + std::to_string(udp),
                    "--capacity", std::to_string(n), "--seed", std::to_string(50 + i), "--data-dir",
                    (dir_ / ("d" + std::to_string(i))).string(), "--events", File(i).string()}),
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
    // The lobby's connect to the dead server gave up within the client's connect give-up (4 s
    // after the lobby's fade; ENet's own retries took about 16 s).
    const json failed = First(File(i), "disconnected", back, [](const json& e) {
      return e.value("cause", "") == "could not connect";
    });
    ASSERT_FALSE(failed.is_null()) << i;
    const double failed_after = failed.value("wall", 0.0) - back;
    std::printf("client %d: the lobby's connect failed %.1f s after the lobby showed\n", i,
                failed_after);
    EXPECT_LE(failed_after, 6.0) << i;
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

// The master freezes (SIGSTOP) 2 s into the race of a room of 4 plain headless bots: the server
// loses it after its peer time-out (3 s here) and hands the master role to a survivor, who runs
// the race and stage two to unique, complete ranks. Thawed 3 s after the hand-over, the old
// master is out of the room: nothing it does reaches the others, the server's disconnect (or, if
// that was lost, its own silence time-out) ends its session, its popup leads to the lobby and it
// exits 5 (the match lost to the connection).
TEST_F(FaultTest, AFrozenMasterIsReplacedWithinThePeerTimeOutAndTheMatchEndsWithUniqueRanks) {
  const uint16_t udp = FreePort(SOCK_DGRAM), tcp = FreePort(SOCK_STREAM);
  const double peer_timeout = 3.0;
  Server(udp, tcp, "server.log", {"--peer-timeout-ms", "3000"});
  const int n = 4;
  std::vector<pid_t> pids;
  for (int i = 0; i < n; ++i) {
    pids.push_back(procs_.Start(
        ShortMatch({ZP_BINARY_DIR "/apps/zp", "--headless", "--bot", "--bot-skill", "0.8",
                    "--server", "127.0.0.1:" + std::to_string(udp), "--capacity", std::to_string(n),
                    "--seed", std::to_string(60 + i), "--data-dir",
                    (dir_ / ("d" + std::to_string(i))).string(), "--events", File(i).string()}),
        dir_ / ("p" + std::to_string(i) + ".log")));
    // The first one makes the room (its master); the others find it open.
    if (i == 0) {
      ASSERT_TRUE(WaitUntil(20, [&] { return !Named(File(0), "spawned").empty(); }));
    }
  }
  ASSERT_TRUE(WaitUntil(60, [&] { return !Named(File(0), "stage_started").empty(); }));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ASSERT_TRUE(Named(File(0), "master_changed").empty());  // still the creator
  const std::string frozen_user = UserOf(File(0));
  const double stopped = WallNow();
  kill(pids[0], SIGSTOP);

  // The hand-over: one survivor is told it is master, the others who is, within the time-out.
  int new_master = -1;
  ASSERT_TRUE(WaitUntil(peer_timeout + 5, [&] {
    for (int i = 1; i < n; ++i)
      if (!First(File(i), "master_changed", stopped, [](const json& e) {
             return e.value("is_self", false);
           }).is_null())
        new_master = i;
    return new_master > 0;
  }));
  const json handed = First(File(new_master), "master_changed", stopped);
  const double handover = handed.value("wall", 0.0) - stopped;
  std::printf("master handed over %.2f s after the freeze (peer time-out %.1f s)\n", handover,
              peer_timeout);
  EXPECT_LE(handover, peer_timeout + 1);
  for (int i = 1; i < n; ++i) {
    // Each survivor hears it a moment apart (each runs its own frames).
    ASSERT_TRUE(WaitUntil(5, [&] { return !First(File(i), "master_changed", stopped).is_null(); }))
        << i;
    const json seen = First(File(i), "master_changed", stopped);
    EXPECT_EQ(seen.value("user", ""), UserOf(File(new_master))) << i;
  }

  // Thawed: out of the room, it learns so from the server's disconnect (at the latest by its own
  // silence time-out) and goes to the lobby.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const double thawed = WallNow();
  kill(pids[0], SIGCONT);
  int status = 0;
  ASSERT_TRUE(procs_.Wait(pids[0], 20, &status)) << Log("p0.log");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 5) << Log("p0.log");
  const json popup = First(File(0), "popup", thawed);
  ASSERT_FALSE(popup.is_null());
  std::printf("the thawed master saw the disconnection %.1f s after SIGCONT\n",
              popup.value("wall", 0.0) - thawed);
  EXPECT_LE(popup.value("wall", 0.0) - thawed, 12.0);
  EXPECT_FALSE(First(File(0), "scene", thawed, [](const json& e) {
                 return e.value("name", "") == "Lobby";
               }).is_null());

  Ranks ranks;
  for (int i = 1; i < n; ++i) {
    EXPECT_TRUE(procs_.Wait(pids[static_cast<size_t>(i)], 200, &status)) << i;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << i;
    ranks.Add(File(i));
    // Nothing of the frozen player came back into the room.
    for (const char* ev : {"player_ready", "remote_player_added", "finished"})
      EXPECT_TRUE(First(File(i), ev, stopped,
                        [&](const json& e) { return e.value("user", "") == frozen_user; })
                      .is_null())
          << i << " " << ev;
  }
  EXPECT_TRUE(ranks.disagreements.empty()) << ranks.disagreements.front();
  EXPECT_EQ(ranks.Values(1), OneTo(n - 1));
  EXPECT_FALSE(ranks.stage[1].count(frozen_user));
  const std::set<int> two = ranks.Values(2);
  EXPECT_EQ(two.size(), ranks.stage[2].size());
  EXPECT_TRUE(two.count(1));
}

// 10 % loss each way and 100 ms +- 30 ms each way between every client and the server: a room
// of 4 (one zp and its 3 bot processes, all in the clients' namespace) still plays both stages
// to unique, complete ranks that every file agrees on.
TEST_F(FaultTest, LossAndDelayBetweenClientsAndServerStillEndWithUniqueCompleteRanks) {
  if (const std::string why = FaultyWire::Missing(); !why.empty())
    GTEST_SKIP() << "no network namespaces here: " << why;
  FaultyWire wire("100+30", 10);
  ASSERT_TRUE(wire.Ok());
  WireServer(wire);
  const fs::path events = dir_ / "main.jsonl";
  pid_t zp = procs_.Start(
      wire.InClients(ShortMatch({ZP_BINARY_DIR "/apps/zp", "--headless", "--server",
                                 std::string(FaultyWire::kServerAddress) + ":7350", "--bots", "3",
                                 "--capacity", "4", "--seed", "11", "--data-dir",
                                 (dir_ / "main").string(), "--events", events.string(),
                                 "--events-dir", dir_.string(), "--bots-wait", "150"})),
      dir_ / "main.log");
  int status = 0;
  ASSERT_TRUE(procs_.Wait(zp, 240, &status)) << Log("main.log");
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Log("main.log");
  std::printf("%s", Log("main.log").c_str());

  Ranks ranks;
  ranks.Add(events);
  for (int i = 0; i < 3; ++i) ranks.Add(dir_ / ("bot_" + std::to_string(i) + ".jsonl"));
  EXPECT_EQ(First(events, "stage_started", 0).value("players", 0), 4);
  EXPECT_TRUE(ranks.disagreements.empty()) << ranks.disagreements.front();
  EXPECT_EQ(ranks.Values(1), OneTo(4));
  EXPECT_EQ(ranks.stage[2].size(), 2u);
  EXPECT_EQ(ranks.Values(2), OneTo(2));
}

// A session whose traffic is acknowledged all along must not end because one reliable command
// was unlucky. Two clients meet on the test stage over a clean wire; then the wire loses 30 % of
// the datagrams each way (one attempt in two fails) for 30 s. On ENet's own rule (it doubles a
// command's resend interval with no cap and gives the peer up once that interval passes its
// minimum time-out) a client was dropped 12-20 s into the loss; the transport now keeps a peer
// for as long as anything of it is heard.
TEST_F(FaultTest, AWireLosingAThirdOfItsDatagramsKeepsEverySessionAlive) {
  if (const std::string why = FaultyWire::Missing(); !why.empty())
    GTEST_SKIP() << "no network namespaces here: " << why;
  FaultyWire wire("20", 0);
  ASSERT_TRUE(wire.Ok());
  WireServer(wire);
  const int n = 2;
  std::vector<pid_t> pids;
  for (int i = 0; i < n; ++i) {
    pids.push_back(procs_.Start(
        wire.InClients({ZP_BINARY_DIR "/apps/zp", "--headless", "--bot", "--scene", "TestStage",
                        "--server", std::string(FaultyWire::kServerAddress) + ":7350", "--duration",
                        "35", "--seed", std::to_string(70 + i), "--data-dir",
                        (dir_ / ("d" + std::to_string(i))).string(), "--events", File(i).string()}),
        dir_ / ("p" + std::to_string(i) + ".log")));
    if (i == 0) {
      ASSERT_TRUE(WaitUntil(30, [&] { return !Named(File(0), "spawned").empty(); }));
    }
  }
  ASSERT_TRUE(WaitUntil(30, [&] { return !Named(File(1), "player_ready").empty(); }));
  ASSERT_TRUE(wire.SetLoss(30));
  for (int i = 0; i < n; ++i) {
    int status = 0;
    EXPECT_TRUE(procs_.Wait(pids[static_cast<size_t>(i)], 60, &status)) << i;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << i << Log("p0.log");
    for (const json& e : Named(File(i), "disconnected"))
      EXPECT_TRUE(e.value("manual", false)) << i << ": " << e.dump();
  }
  // Both were in one room and heard each other.
  EXPECT_FALSE(Named(File(0), "player_ready").empty());
}

}  // namespace
