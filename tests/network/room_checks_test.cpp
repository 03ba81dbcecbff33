// What other players send is outside input: names, colours and reports as they arrive.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/network/room_checks.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Only the control character itself is removed, so of an escape sequence the printable rest "[31m"
// stays. The limit counts characters after decoding: seventeen two-byte letters (34 bytes) are cut
// to sixteen (32 bytes), never in the middle of a letter.
TEST(RoomChecks, NamesLoseControlCharactersAndInvalidBytesAndStopAtSixteenCharacters) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Player 1234", "Player 1234"},
      {"a\nb\tc\x1b[31md", "abc[31md"},
      {"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnop"},
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"},  // sixteen characters, not bytes
      {"ok\xff\xc3", "ok"},                                  // stray and cut-off bytes
      {"\xc2\x85next\xe2\x80\xa8line", "nextline"},          // C1 and line separators
      {"<color=#ff0000>red</color>", "<color=#ff0000>r"},    // kept as typed; escaped where shown
  };
  for (const Case& c : cases) EXPECT_EQ(RoomChecks::CleanName(c.in), c.out) << c.in;
}

// A finite channel is clamped by itself, so {-1, 2, 0.5, 7} becomes {0, 1, 0.5, 1}. A single NaN
// or infinite channel discards the whole colour, even if the others are usable.
TEST(RoomChecks, ColoursAreClampedAndNonFiniteOnesFallBack) {
  struct Case {
    zp::Color in, out;
  } cases[] = {
      {{0.2f, 0.4f, 0.6f, 1}, {0.2f, 0.4f, 0.6f, 1}},
      {{-1, 2, 0.5f, 7}, {0, 1, 0.5f, 1}},
      {{kNaN, 0, 0, 1}, RoomChecks::kDefaultColor},
      {{0, kInf, 0, 1}, RoomChecks::kDefaultColor},
  };
  for (const Case& c : cases) EXPECT_EQ(RoomChecks::CleanColor(c.in), c.out);
}

TEST(RoomChecks, ReportsWithNonFiniteOrFarOutValuesAreDroppedAndActionsCapped) {
  // Builds a fresh acceptable report for each case, so that a refusal can only come from the one
  // field the case spoils. The "good" row proves the starting point itself passes.
  auto good = [] {
    RpcDataPlayerUpdate r;
    r.position = {3, 1, 40};
    r.position_x_fixed = 3;
    r.position_y_fixed = 1;
    r.position_z_fixed = 40;
    r.forward = {0, 0, 1};
    r.actions.emplace();
    return r;
  };
  struct Case {
    const char* what;
    // A plain function pointer suffices because the lambdas capture nothing; kNaN and kInf are
    // constants at namespace scope.
    void (*spoil)(RpcDataPlayerUpdate&);
    bool accepted;
  } cases[] = {
      {"good", [](RpcDataPlayerUpdate&) {}, true},
      {"nan position", [](RpcDataPlayerUpdate& r) { r.position.y = kNaN; }, false},
      {"infinite forward", [](RpcDataPlayerUpdate& r) { r.forward.x = -kInf; }, false},
      {"nan clock", [](RpcDataPlayerUpdate& r) { r.lapsed_time = kNaN; }, false},
      {"far position", [](RpcDataPlayerUpdate& r) { r.position.z = 1e7f; }, false},
      {"far cell", [](RpcDataPlayerUpdate& r) { r.position_x_fixed = -2000000000; }, false},
      {"nan action time",
       [](RpcDataPlayerUpdate& r) {
         RpcDataPlayerUpdateAction a;
         a.occurred_time = kNaN;
         r.actions->push_back(a);
       },
       false},
      {"infinite action argument",
       [](RpcDataPlayerUpdate& r) {
         RpcDataPlayerUpdateAction a;
         a.float_property = kInf;
         r.actions->push_back(a);
       },
       false},
      {"no action list", [](RpcDataPlayerUpdate& r) { r.actions.reset(); }, true},
  };
  for (const Case& c : cases) {
    RpcDataPlayerUpdate r = good();
    c.spoil(r);
    EXPECT_EQ(RoomChecks::AcceptReport(r), c.accepted) << c.what;
  }
  RpcDataPlayerUpdate flood = good();
  // Too many actions are no reason to refuse a report: AcceptReport returns true and shortens the
  // list in the caller's record, which is why it needs a modifiable one.
  flood.actions->resize(1000);
  ASSERT_TRUE(RoomChecks::AcceptReport(flood));
  EXPECT_EQ(flood.actions->size(), RoomChecks::kMaxActionsPerReport);

  // The server action sits between two ordinary ones, so the test would notice if removal stopped
  // at the first match or took a neighbour with it.
  RpcDataPlayerUpdate mixed = good();
  mixed.actions->resize(3);
  (*mixed.actions)[1].type = 255;
  RoomChecks::DropServerActions(mixed);
  ASSERT_EQ(mixed.actions->size(), 2u);
  for (const auto& a : *mixed.actions) EXPECT_NE(a.type, 255);
}

}  // namespace
