// The game executable end to end: what it reports on start-up, what it keeps between runs, and how
// it stops on a broken store or a broken text table.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Outcome of one finished run: status is the exit code, or -1 when the process did not exit
// normally, and out holds stdout and stderr interleaved.
struct Result {
  int status;
  std::string out;
};

Result RunZp(const std::string& args) {
  // --frames: only the report of what was loaded (without it zp plays a match).
  std::string cmd =
      "env -u DISPLAY -u WAYLAND_DISPLAY " ZP_BINARY_DIR "/apps/zp --frames 3 " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  // Output is appended by byte count until fread returns 0, so the pipe is drained before pclose
  // waits and the child cannot block on a full pipe.
  std::array<char, 4096> buf;
  while (size_t n = fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
  // pclose returns a wait status rather than an exit code: on Linux an exit with 1 arrives as 256,
  // and WEXITSTATUS turns it back into 1.
  int status = pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Takes the first "name: value" in the output. The dot does not match a newline, so the value ends
// with its line; a missing field gives an empty string.
std::string Field(const std::string& out, const std::string& name) {
  std::smatch m;
  std::regex re(name + ": (.*)");
  return std::regex_search(out, m, re) ? m[1].str() : "";
}

class ZpBootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id plus test name keeps tests that run in parallel out of each other's directories.
    dir = fs::temp_directory_path() /
          ("zp_boot_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A reused process id could meet leftovers of an earlier run, which would then pass for stored
    // state.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(ZpBootTest, HeadlessStartReportsTheLoadedStateAndKeepsItBetweenRuns) {
  Result first = RunZp("--data-dir " + (dir / "data").string());
  ASSERT_EQ(first.status, 0) << first.out;
  EXPECT_NE(first.out.find("headless"), std::string::npos);
  EXPECT_EQ(Field(first.out, "language"), "us");  // no locale in the environment: the default
  EXPECT_TRUE(
      std::regex_match(Field(first.out, "identity"),
                       std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")))
      << first.out;
  EXPECT_TRUE(std::regex_match(Field(first.out, "nickname"), std::regex("Player [0-9]{4}")));
  EXPECT_EQ(Field(first.out, "region"), "us");

  // The shared data directory is all that links the two runs.
  Result second = RunZp("--data-dir " + (dir / "data").string());
  ASSERT_EQ(second.status, 0) << second.out;
  // The patterns above already reject empty fields, so two missing values cannot pass as equal.
  EXPECT_EQ(Field(second.out, "identity"), Field(first.out, "identity"));
  EXPECT_EQ(Field(second.out, "nickname"), Field(first.out, "nickname"));
}

TEST_F(ZpBootTest, ACorruptStoreStopsStartUpNamingTheFileAndIsLeftAlone) {
  fs::create_directories(dir / "data");
  fs::path db = dir / "data" / "prefs.db";
  { std::ofstream(db) << "this is not a database, but it may be someone's identity"; }
  // The temporary stream closed at the end of its statement, so the text is flushed and the size
  // is final.
  auto before = fs::file_size(db);
  Result r = RunZp("--data-dir " + (dir / "data").string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(db.string()), std::string::npos) << r.out;
  EXPECT_EQ(fs::file_size(db), before);
}

TEST_F(ZpBootTest, AMissingOrMalformedTextTableStopsStartUpNamingTheFile) {
  fs::path res = dir / "resources";
  fs::create_directories(res / "l10n");
  Result missing = RunZp("--data-dir " + (dir / "data").string() + " --resources " + res.string());
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("l10n/us"), std::string::npos) << missing.out;

  { std::ofstream(res / "l10n" / "us.json") << "{\"level\": \"Level {0}\","; }
  // The table now exists but breaks off after a comma, so this run gets past the missing file and
  // fails on its content.
  Result malformed =
      RunZp("--data-dir " + (dir / "data").string() + " --resources " + res.string());
  EXPECT_EQ(malformed.status, 1);
  EXPECT_NE(malformed.out.find("us.json"), std::string::npos) << malformed.out;
}

}  // namespace
