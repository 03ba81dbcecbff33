// zp-server hosts the backend: its options reach the service, a client logs in through it, and a
// bad title data file stops the start-up.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "engine/backend/backend_client.h"

// Runs the real zp-server binary as a child process and checks it from outside, through its
// stderr, its exit code and a backend client. ServerProcess spawns the child and gathers its
// stderr in one buffer, while the fixture supplies a scratch directory for the title data files.
// One test takes the backend port from the output before it logs in; the other waits for the exit
// and then drains the pipe.
extern char** environ;

namespace zp::backend {
namespace {

namespace fs = std::filesystem;

const fs::path kServerBinary = fs::path(ZP_BINARY_DIR) / "apps" / "zp-server";

// A zp-server child whose stderr is read through a pipe.
class ServerProcess {
 public:
  explicit ServerProcess(std::vector<std::string> args) {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    args.insert(args.begin(), kServerBinary.string());
    std::vector<char*> argv;
    // These pointers lead into the strings of args, so the program path goes in first and args
    // must not change again before the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up its copy of the write end; with it open, read() would block instead of
    // reporting the end once the child is gone.
    close(fds[1]);
    err_ = fds[0];
  }
  ~ServerProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (err_ >= 0) close(err_);
  }

  // Reads stderr until a line matches; the first capture group, or "" at the end of the output.
  std::string WaitFor(const std::regex& pattern) {
    std::smatch m;
    for (;;) {
      // Searches everything read so far, so a line split over two reads is still found and text
      // from before the call counts too.
      if (std::regex_search(text_, m, pattern)) return m[1];
      char buf[512];
      ssize_t n = read(err_, buf, sizeof buf);
      if (n <= 0) return "";
      text_.append(buf, static_cast<size_t>(n));
    }
  }
  // Reads stderr until the child closes it.
  void ReadToEnd() {
    char buf[512];
    for (ssize_t n; (n = read(err_, buf, sizeof buf)) > 0;)
      text_.append(buf, static_cast<size_t>(n));
  }
  // Sends SIGTERM and returns the exit code (-1 when it did not exit normally).
  int Terminate() {
    kill(pid_, SIGTERM);
    return Wait();
  }
  int Wait() {
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return -1;
    // The child is reaped, so the destructor must neither signal nor wait for this pid, which the
    // system may reuse.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& Output() const { return text_; }
  bool Started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  int err_ = -1;
  std::string text_;
};

class ZpServerBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kServerBinary)) GTEST_SKIP() << "zp-server is not built: " << kServerBinary;
    dir_ = fs::temp_directory_path() / ("zp-server-backend-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(ZpServerBackend, ServesTitleDataFromItsOptions) {
  const fs::path title = dir_ / "title.json";
  std::ofstream(title) << R"({"PUBLISH": "1.0.0", "MOTD": "welcome"})";
  // Port 0 lets the system pick a free port, hence the search of stderr below. The option has to
  // win over the file: PUBLISH 1.0.0 becomes 2.0.0, while MOTD stays.
  ServerProcess server({"--udp-port", "0", "--tcp-port", "0", "--backend-port", "0", "--title-data",
                        title.string(), "--publish", "2.0.0"});
  ASSERT_TRUE(server.Started());
  std::string port = server.WaitFor(std::regex("backend on http://127\\.0\\.0\\.1:(\\d+)"));
  ASSERT_FALSE(port.empty()) << server.Output();

  ClientSettings settings;
  settings.port = static_cast<uint16_t>(std::stoi(port));
  Client client(settings);
  LoginResult got;
  client.LoginWithCustomId({"from-test", true, true}, [&](const LoginResult& r) { got = r; });
  ASSERT_TRUE(client.WaitForAnswers(30));
  client.Service();
  ASSERT_TRUE(got.ok) << got.message;
  EXPECT_EQ(got.title_data,
            (std::map<std::string, std::string>{{"PUBLISH", "2.0.0"}, {"MOTD", "welcome"}}));
  EXPECT_EQ(server.Terminate(), 0) << server.Output();
}

TEST_F(ZpServerBackend, AnUnreadableTitleDataFileStopsTheStart) {
  const fs::path title = dir_ / "broken.json";
  std::ofstream(title) << "{ not json";
  ServerProcess server({"--udp-port", "0", "--tcp-port", "0", "--backend-port", "0", "--title-data",
                        title.string()});
  ASSERT_TRUE(server.Started());
  // A child killed by a signal would give -1 here, not 2. Its output stays in the pipe after the
  // exit.
  EXPECT_EQ(server.Wait(), 2);
  server.ReadToEnd();
  EXPECT_NE(server.Output().find("broken.json"), std::string::npos) << server.Output();
}

}  // namespace
}  // namespace zp::backend
