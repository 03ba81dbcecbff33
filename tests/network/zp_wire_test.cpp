// zp-wire end to end: the built executable, fed through standard input.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The outcome of one run: the exit code, or -1 if the process did not exit normally, and its
// standard output and error together.
struct WireRun {
  int status;
  std::string out;
};

class ZpWire : public ::testing::Test {
 protected:
  void SetUp() override {
    exe_ = fs::path(ZP_BINARY_DIR) / "apps" / "zp-wire";
    // Skipping here also skips the test body, but TearDown still runs; dir_ is then empty, which
    // is what its check is for.
    if (!fs::exists(exe_)) GTEST_SKIP() << "zp-wire is not built at " << exe_;
    // A writable array rather than a string literal, because mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/zp-wire-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  WireRun Wire(const std::string& args, const std::string& input) {
    // The stream is a temporary that closes at the end of the statement, so the input is fully
    // written before the command reads it.
    std::ofstream(dir_ / "in") << input;
    std::string cmd = exe_.string() + " " + args + " < " + (dir_ / "in").string() + " > " +
                      (dir_ / "out").string() + " 2>&1";
    int raw = std::system(cmd.c_str());
    std::stringstream out;
    out << std::ifstream(dir_ / "out").rdbuf();
    // system() returns a wait status, not the exit code, so it has to be unpacked.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, out.str()};
  }

  fs::path exe_;
  fs::path dir_;
};

TEST_F(ZpWire, WorkedExampleBothWays) {
  const std::string json =
      R"({"match_started":true,"stage_1_lapsed_time":12.5,"next_ranks":[3,-1]})";
  // 93 opens an array of three, c3 is true, ca 41 48 00 00 is 12.5 as float 32, and 92 03 ff is an
  // array of two holding 3 and -1. Spaces and the line break in the input are ignored, and
  // encoding gives the hex without them.
  WireRun d = Wire("decode RpcDataPlayerReadyResponse", "93 c3 ca 41 48 00 00\n92 03 ff\n");
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(d.out, json + "\n");
  WireRun e = Wire("encode RpcDataPlayerReadyResponse", json);
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.out, "93c3ca414800009203ff\n");
}

TEST_F(ZpWire, RecordsRoundTripWithOrderNoneAndShortestFloats) {
  struct Case {
    const char* record;
    const char* json;
  };
  // The keys "zed", "alpha", "mid" are out of alphabetical order, so any sorting would show.
  // Values like 0.1 show that a float 32 prints with the fewest digits that identify it, and NaN,
  // which JSON has no number for, travels as a string.
  const Case cases[] = {
      {"RpcDataPlayerReady",
       R"({"name":"Zo\u00e9","color":[0.1,0.2,0.3,1.0],"template_name":null})"},
      {"RpcDataPlayerUpdateAction",
       R"({"occurred_time":103.25,"type":255,"server_type":4,"bool_property":false,)"
       R"("string_property":"3,7","int_property":-300,"float_property":"NaN",)"
       R"("other_properties":null})"},
      {"RpcDataPlayersUpdate",
       R"({"datas":{"zed":[],"alpha":[{"lapsed_time":0.2,"stage":1,"rank_stage_1":0,)"
       R"("rank_stage_2":0,"position_x_fixed":-1,"position_y_fixed":0,"position_z_fixed":3,)"
       R"("position":[-0.5,0.25,3.75],"forward":[0.0,0.0,1.0],"actions":[]}],"mid":[]}})"},
      {"RpcDataPlayersUpdate", R"({"datas":null})"},
  };
  for (const auto& c : cases) {
    WireRun e = Wire(std::string("encode ") + c.record, c.json);
    ASSERT_EQ(e.status, 0) << e.out;
    // The encoder's output goes in unchanged, final line break included.
    WireRun d = Wire(std::string("decode ") + c.record, e.out);
    ASSERT_EQ(d.status, 0) << d.out;
    // The decoder prints UTF-8 itself rather than \u escapes.
    std::string expected = c.json;
    if (auto at = expected.find("\\u00e9"); at != std::string::npos) {
      expected.replace(at, 6, "\xc3\xa9");
    }
    EXPECT_EQ(d.out, expected + "\n");
  }
  EXPECT_EQ(Wire("encode RpcDataPlayersUpdate", R"({"datas":{}})").out, "9180\n");
  EXPECT_EQ(Wire("encode RpcDataPlayersUpdate", R"({"datas":null})").out, "91c0\n");
  EXPECT_EQ(Wire("decode RpcDataPlayerUpdate", "c0").out, "null\n");
}

TEST_F(ZpWire, BadInputPrintsAnErrorAndExitsOne) {
  struct Case {
    const char* args;
    const char* input;
    const char* error;
  };
  // Offsets count bytes from 0: in the first case 93 is at 0, c3 at 1 and the refused cb at 2. In
  // the c9 case the extension's body holds d2 and 7f ff ff ff, the plain length 2147483647 named
  // in the error.
  const Case cases[] = {
      {"decode RpcDataPlayerReadyResponse", "93 c3 cb 40 14 00 00 00 00 00 00 c0",
       "error: RpcDataPlayerReadyResponse.stage_1_lapsed_time: expected float 32 or an integer, "
       "found float 64 (0xcb) at offset 2"},
      {"decode RpcDataPlayerReadyResponse", "93 c3 ca 41",
       "error: RpcDataPlayerReadyResponse.stage_1_lapsed_time: truncated"},
      {"decode RpcDataPlayerReady", "9", "error: odd number of hex digits"},
      {"decode RpcDataPlayerReady", "0x93", "error: not a hex digit"},
      {"decode RpcDataPlayerUpdate", "c9 00 00 00 05 63 d2 7f ff ff ff 00",
       "error: RpcDataPlayerUpdate: plain length 2147483647 above the bound"},
      {"encode RpcDataPlayerUpdate", R"({"stage":256})", "error: $.stage: integer out of"},
      {"encode RpcDataPlayerUpdate", R"({"position":[1,2]})", "error: $.position: expected"},
      {"encode RpcDataPlayerReady", R"({"nick":"x"})", "error: $: unknown field \"nick\""},
      {"encode RpcDataPlayerReady", "{", "error: JSON"},
  };
  for (const auto& c : cases) {
    WireRun r = Wire(c.args, c.input);
    EXPECT_EQ(r.status, 1) << c.args << " " << c.input;
    // Matches only at position 0, so the output must begin with the expected text, which may be
    // just the start of the message.
    EXPECT_EQ(r.out.rfind(c.error, 0), 0u) << r.out;
  }
  EXPECT_NE(Wire("decode NoSuchRecord", "c0").status, 0);
}

// wire_vectors.txt holds the codec tests' records and byte vectors with zp-wire's output for
// each (both directions, every record kind, errors included), so that a change to the codec
// that moves a single byte or an error's offset shows here. wire_golden.py checks or rewrites
// the file from the command line.
TEST_F(ZpWire, GoldenVectors) {
  std::ifstream in(fs::path(ZP_SOURCE_DIR) / "tests" / "network" / "wire_vectors.txt");
  ASSERT_TRUE(in) << "wire_vectors.txt is missing";
  std::vector<std::string> body;
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("#")) body.push_back(line);
  }
  // Each vector takes three lines: the arguments, the input and the expected first line of output.
  ASSERT_EQ(body.size() % 3, 0u);
  // Guards against a file cut short, with which the loop would pass after checking little or
  // nothing.
  ASSERT_GT(body.size(), 300u);
  int differ = 0;
  for (size_t i = 0; i < body.size(); i += 3) {
    const std::string& args = body[i];
    WireRun run = Wire(args, body[i + 1]);
    std::string got = run.out.substr(0, run.out.find('\n'));
    // Every mismatch is counted, but only the first ten are printed in detail, so a change that
    // affects all vectors stays readable. The increment runs only when the lines differ.
    if (got != body[i + 2] && ++differ <= 10) {
      ADD_FAILURE() << args << " " << body[i + 1].substr(0, 80) << "\n  expected "
                    << body[i + 2].substr(0, 200) << "\n  got      " << got.substr(0, 200);
    }
    // The expected exit code follows from the expected line: 1 for an error, 0 otherwise.
    EXPECT_EQ(run.status, body[i + 2].starts_with("error: ") ? 1 : 0) << args << " " << body[i + 1];
  }
  EXPECT_EQ(differ, 0);
}

}  // namespace
