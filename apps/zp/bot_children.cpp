/*
 * Starts bot processes with fork and exec and keeps track of them until they are reaped. `pids_`
 * and `done_` run in parallel, and a bot's index in them is the number `TakeEnded` reports.
 * `Running` does the non-blocking reaping, and the other calls rely on it to bring `done_` up to
 * date.
 */
#include "apps/zp/bot_children.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <utility>

bool BotChildren::Start(const BotChildOptions& o, int count, std::string* error) {
  for (int i = 0; i < count; ++i) {
    // Three bots get 0.15, 0.575 and 1; a single one gets 0.7, which also avoids dividing by zero.
    const float skill = count > 1 ? 0.15f + 0.85f * static_cast<float>(i) / (count - 1) : 0.7f;
    const std::string dir = o.data_root + "/bot_" + std::to_string(i);
    std::filesystem::create_directories(dir);
    std::vector<std::string> args = {
        o.zp_path,   "--headless", "--bot",    "--bot-skill", std::to_string(skill),
        "--bots",    "0",          "--server", o.server,      "--transport",
        o.transport, "--data-dir", dir};
    if (!o.region.empty()) args.insert(args.end(), {"--region", o.region});
    if (o.seed >= 0) args.insert(args.end(), {"--seed", std::to_string(o.seed + 1 + i)});
    if (!o.events_dir.empty())
      args.insert(args.end(), {"--events", o.events_dir + "/bot_" + std::to_string(i) + ".jsonl"});
    args.insert(args.end(), o.extra.begin(), o.extra.end());
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
      if (error) *error = "fork failed";
      return false;
    }
    if (pid == 0) {
      // The child ends with the parent, whatever way the parent goes.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      // If the parent died before `prctl` took effect, no signal would come; a changed parent pid
      // reveals that.
      if (getppid() != parent) _exit(0);
      int devnull = open("/dev/null", O_RDWR);
      if (devnull >= 0) {
        dup2(devnull, STDIN_FILENO);
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
      }
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(o.zp_path.c_str(), argv.data());
      // Reached only when `execv` fails; `_exit` skips the exit handlers and buffers copied from
      // the parent.
      _exit(127);
    }
    pids_.push_back(pid);
    done_.push_back(false);
  }
  return true;
}

int BotChildren::Running() {
  int running = 0;
  for (size_t i = 0; i < pids_.size(); ++i) {
    // A reaped pid may be reused by the system, so it must not be waited for or signalled again.
    if (done_[i]) continue;
    int status = 0;
    if (waitpid(pids_[i], &status, WNOHANG) == pids_[i]) {
      done_[i] = true;
      if (!stopping_)
        ended_.emplace_back(static_cast<int>(i),
                            WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    } else
      ++running;
  }
  return running;
}

std::vector<std::pair<int, int>> BotChildren::TakeEnded() {
  Running();
  // Hands the list over and leaves it empty, so each ending is reported once.
  return std::exchange(ended_, {});
}

void BotChildren::Stop(double grace) {
  if (Running() == 0) return;
  // Set before the signals go out, so that `Running` leaves these endings out of `ended_`.
  stopping_ = true;
  for (size_t i = 0; i < pids_.size(); ++i)
    if (!done_[i]) kill(pids_[i], SIGTERM);
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(grace);
  while (Running() > 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (size_t i = 0; i < pids_.size(); ++i)
    if (!done_[i]) kill(pids_[i], SIGKILL);
  for (size_t i = 0; i < pids_.size(); ++i)
    if (!done_[i]) {
      int status = 0;
      // Blocks until the killed bot is reaped, so no zombie stays behind.
      waitpid(pids_[i], &status, 0);
      done_[i] = true;
    }
}
