#pragma once
// The bot processes `zp --bots N` starts: each its own `zp --headless --bot` pointed at the same
// server and region, with its own preference store (so its own identity) and, with an events
// folder, its own events file. They die with the parent (PR_SET_PDEATHSIG) and are stopped by pid
// when it ends.
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

struct BotChildOptions {
  std::string zp_path;    ///< this executable
  std::string server;     ///< HOST:PORT
  std::string transport;  ///< udp or tcp
  std::string region;
  std::string data_root;           ///< folder of the bots' preference stores (bot_N below it)
  std::string events_dir;          ///< empty: no events files
  std::vector<std::string> extra;  ///< further arguments every bot gets
  int64_t seed = -1;               ///< bot i gets seed + 1 + i
};

class BotChildren {
 public:
  /// Starts `count` bots with skills spread over [0.15, 1]; false with `error` when a fork fails.
  bool Start(const BotChildOptions& o, int count, std::string* error);
  /// SIGTERM to every bot still running, SIGKILL after `grace` seconds, and reaps them all.
  void Stop(double grace = 3);
  /// Reaps bots that ended; the number still running.
  int Running();
  /// Bots that ended by themselves since the last look, each as its index and its exit code (or
  /// 128 + the signal that ended it); bots stopped by Stop() are not among them.
  std::vector<std::pair<int, int>> TakeEnded();
  const std::vector<pid_t>& Pids() const { return pids_; }
  ~BotChildren() { Stop(); }

 private:
  std::vector<pid_t> pids_;
  std::vector<bool> done_;
  std::vector<std::pair<int, int>> ended_;
  bool stopping_ = false;
};
