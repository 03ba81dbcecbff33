#pragma once
// Child processes for the directory tests: a redis-server of the test's own on a free loopback
// port, saving nothing, in a temporary folder; and zp-server processes reading their logs.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/free_port.h"

extern char** environ;

namespace zp::testing {

/// A child process, its stderr (and stdout) read through a pipe; killed by its pid at the end.
class Child {
 public:
  explicit Child(std::vector<std::string> argv, const std::string& dir = "") {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fds[0];
  }
  ~Child() {
    Kill(SIGKILL);
    if (out_ >= 0) close(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t Pid() const { return pid_; }
  /// Sends the signal and reaps the child.
  void Kill(int sig) {
    if (pid_ <= 0) return;
    kill(pid_, sig);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  /// Reads the output until a line matches; the first capture group, "" when the output ends.
  std::string WaitFor(const std::regex& pattern) {
    std::smatch m;
    for (;;) {
      if (std::regex_search(text_, m, pattern)) return m[1];
      char buf[512];
      ssize_t n = read(out_, buf, sizeof buf);
      if (n <= 0) return "";
      text_.append(buf, static_cast<size_t>(n));
    }
  }
  const std::string& Output() const { return text_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string text_;
};

/// redis-server on 127.0.0.1:Port(), without snapshots or append-only file, in a temporary
/// folder removed at the end.
class RedisServer {
 public:
  RedisServer() {
    dir_ = std::filesystem::temp_directory_path() /
           ("zp-redis-" + std::to_string(getpid()) + "-" + std::to_string(FreePort()));
    std::filesystem::create_directories(dir_);
    port_ = FreePort();
    Start();
  }
  /// Kills it (SIGKILL: it keeps nothing anyway).
  void Stop() { child_.reset(); }
  /// Sends it a signal (SIGSTOP: it stops answering without closing its connections).
  void Signal(int sig) {
    if (child_ && child_->Pid() > 0) kill(child_->Pid(), sig);
  }
  /// Starts it again, empty, on the same port.
  void Start() {
    child_ = std::make_unique<Child>(
        std::vector<std::string>{"redis-server", "--port", std::to_string(port_), "--bind",
                                 "127.0.0.1", "--save", "", "--appendonly", "no", "--dir",
                                 dir_.string()},
        dir_.string());
    ready_ = !child_->WaitFor(std::regex("(Ready to accept connections)")).empty();
  }
  ~RedisServer() {
    child_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  /// False when redis-server could not be started (not installed: ./zp installs it).
  bool Ready() const { return ready_; }
  uint16_t Port() const { return port_; }
  std::string Url() const { return "redis://127.0.0.1:" + std::to_string(port_); }
  const std::string& Output() const { return child_->Output(); }

 private:
  std::filesystem::path dir_;
  uint16_t port_ = 0;
  std::unique_ptr<Child> child_;
  bool ready_ = false;
};

}  // namespace zp::testing
