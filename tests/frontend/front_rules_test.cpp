// The front end's rules that need no scene: what a typed nickname becomes, and the walk-home
// input of the lobby's preview figure.
#include <gtest/gtest.h>

#include <cmath>

#include "game/frontend/lobby_scene.h"
#include "game/frontend/zp_nick_name.h"

namespace {

TEST(NickName, IsTrimmedCleanedAndCutOrRefused) {
  struct Case {
    const char* typed;
    const char* stored;  // null: refused
  };
  const Case cases[] = {
      {"Bob", "Bob"},
      {"  Bob  ", "Bob"},
      {"", nullptr},
      {"     ", nullptr},
      {"\t\n\x01", nullptr},
      {"Bo\x01"
       "b\x7f",
       "Bob"},
      {"A\xe2\x80\xae"
       "B",
       "AB"},                                        // a right-to-left override
      {"Bad\xff\xfe", "Bad"},                        // bytes that are not UTF-8
      {"abcdefghijklmnopqrst", "abcdefghijklmnop"},  // 16 at most
      {"\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4"
       "\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4",  // 17 code points
       "\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4"
       "\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4"},
      {"fifteen chars x  tail", "fifteen chars x"},        // cut at 16, then the space trimmed
      {"<color=#FF0000>Red</color>", "<color=#FF0000>R"},  // markup is kept as typed text
      {"\xe5\xb0\x8f\xe6\x98\x8e", "\xe5\xb0\x8f\xe6\x98\x8e"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const std::optional<std::string> got = ZPNickName::Clean(c.typed);
    if (!c.stored) {
      EXPECT_FALSE(got.has_value()) << *got;
    } else {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, c.stored);
    }
  }
}

TEST(PreviewFigure, WalksHomeAtMostAtFullStickInItsOwnAxes) {
  const zp::Vector3 home{0.5f, 0, 0.5f};
  struct Case {
    zp::Vector3 at;
    float yaw;  // degrees the figure faces away from +z
    zp::Vector2 want;
  };
  const Case cases[] = {
      {{0.5f, 1, -4.5f}, 0, {0, 1}},    // 5 units behind home: full stick forward, not 5
      {{0.5f, 1, 0.2f}, 0, {0, 0.3f}},  // close: gentle
      {{5.5f, 1, 0.5f}, 0, {-1, 0}},    // home is to its left
      {{5.5f, 1, 0.5f}, 90, {0, -1}},   // facing +x: home is behind it
      {{0.5f, 7, 0.5f}, 0, {0, 0}},     // straight above home: height does not count
  };
  for (const Case& c : cases) {
    const zp::Vector2 in =
        LobbyScene::WalkHomeInput(home, c.at, zp::Quaternion::Euler(0, c.yaw, 0));
    SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.z << " yaw " << c.yaw);
    EXPECT_NEAR(in.x, c.want.x, 1e-4f);
    EXPECT_NEAR(in.y, c.want.y, 1e-4f);
    EXPECT_LE(std::sqrt(in.x * in.x + in.y * in.y), 1 + 1e-5f);
  }
}

}  // namespace
