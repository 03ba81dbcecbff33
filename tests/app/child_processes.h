#pragma once
// What the multi-process tests share: free loopback ports, the child processes a test starts, each
// killed and reaped by the end, and a test case's own folder for what they write.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/free_port.h"

namespace zp::testing {

class Processes {
 public:
  ~Processes() {
    for (pid_t p : pids_) kill(p, SIGKILL);
    for (pid_t p : pids_) waitpid(p, nullptr, 0);
  }
  pid_t Start(std::vector<std::string> args, const std::filesystem::path& log) {
    pid_t pid = fork();
    if (pid == 0) {
      FILE* f = std::fopen(log.c_str(), "w");
      if (f) {
        dup2(fileno(f), 1);
        dup2(fileno(f), 2);
      }
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    pids_.push_back(pid);
    return pid;
  }
  /// Waits for the process's own end (seconds); false when it had to be killed.
  bool Wait(pid_t pid, double seconds, int* status = nullptr) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int st = 0;
    while (waitpid(pid, &st, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
        Forget(pid);
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Forget(pid);
    if (status) *status = st;
    return true;
  }
  void Kill(pid_t pid, int sig) {
    kill(pid, sig);
    if (sig == SIGKILL) {
      waitpid(pid, nullptr, 0);
      Forget(pid);
    }
  }

 private:
  void Forget(pid_t pid) { pids_.erase(std::remove(pids_.begin(), pids_.end(), pid), pids_.end()); }
  std::vector<pid_t> pids_;
};

/// `args` (a zp command line) with what makes a test's match short where the test does not
/// look: the racers start at the last checkpoint, stage two is played on the lowest hex floor
/// (on all five, two careful bots took 12 to 97 s) and the result screens count down 1 s.
inline std::vector<std::string> ShortMatch(std::vector<std::string> args) {
  args.insert(args.end(),
              {"--start-checkpoint", "2", "--start-floor", "0", "--result-seconds", "1"});
  return args;
}

/// A test case that runs processes: a folder of its own for their logs, events and data
/// (<temp>/<prefix>_<pid>_<case>), removed after a pass unless ZP_KEEP is set (to look at), and
/// the processes, killed and reaped by the end.
class ProcessTest : public ::testing::Test {
 protected:
  explicit ProcessTest(std::string prefix) : prefix_(std::move(prefix)) {}
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           (prefix_ + "_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    if (!HasFailure() && !std::getenv("ZP_KEEP")) std::filesystem::remove_all(dir_);
  }
  /// What a file of the folder holds ("" when there is none).
  std::string Log(const std::string& name) const {
    std::ifstream in(dir_ / name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  /// Starts `zp-server` on the given ports (no backend, warnings only, then `extra`), its output
  /// into the folder's `log`.
  pid_t StartServer(uint16_t udp, uint16_t tcp, const std::string& log,
                    const std::vector<std::string>& extra = {}) {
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
    return procs_.Start(args, dir_ / log);
  }
  std::filesystem::path dir_;
  Processes procs_;

 private:
  std::string prefix_;
};

}  // namespace zp::testing
