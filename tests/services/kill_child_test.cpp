// A process killed right after it stored its identity and nickname keeps both on the next start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "engine/core/statics.h"
#include "engine/platform/prefs.h"
#include "game/services/zp_player_data.h"
#include "tests/platform/temp_dir.h"

namespace {

// Reads one line from a pipe; "" at end of file.
std::string ReadLine(int fd) {
  std::string line;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

TEST(KillChild, FlushedIdentityAndNickNameSurviveSigkill) {
  zp::ResetStatics();
  zp::testing::TempDir dir;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child: first run of the game in this data folder, then it hangs until killed.
    close(fds[0]);
    try {
      zp::Prefs::Open(dir.path());
      std::string line = ZPPlayerData::Identify() + "\n" + ZPPlayerData::NickName() + "\n";
      if (write(fds[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(3);
    } catch (...) {
      _exit(2);
    }
    for (;;) pause();
  }
  close(fds[1]);
  const std::string id = ReadLine(fds[0]);
  const std::string nick = ReadLine(fds[0]);
  close(fds[0]);
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  ASSERT_EQ(id.size(), 36u);
  ASSERT_FALSE(nick.empty());

  // The next start reads the same values from the store.
  zp::Prefs::Open(dir.path());
  EXPECT_EQ(zp::Prefs::GetString("identify"), id);
  EXPECT_EQ(ZPPlayerData::Identify(), id);
  EXPECT_EQ(ZPPlayerData::NickName(), nick);
  zp::ResetStatics();
}

}  // namespace
