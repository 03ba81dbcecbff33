// The frame table's strict decoding, and the room directory's choice of room.
#include <gtest/gtest.h>

#include "engine/net/protocol.h"
#include "engine/net/regions.h"
#include "server/room_directory.h"

namespace zp::net {
namespace {

// The round-trip test covers only the frames listed here, so a new frame type needs its own entry.
std::vector<Frame> Samples() {
  RoomJoined joined;
  joined.name = "room";
  joined.actor = 2;
  joined.master_actor = 1;
  joined.members = {{1, "u1", "one"}, {2, "u2", "two"}};
  CallArgument arg;
  arg.bytes = {1, 2, 3};
  return {Hello{kProtocolVersion, "app", "ZP_1.2", "eu", "user", "nick", true},
          CreateRoom{"r", RoomOptions{}},
          Call{1, "OnMsgPlayerUpdate", CallTarget::kMasterClient, 0, arg},
          joined,
          CallRelay{3, 1, "OnMsgStartGame", CallTarget::kAllViaServer, CallArgument{true, 2, {}}},
          OpFailed{Operation::kJoinRandom, ErrorCode::kNoMatchFound, "none"},
          JoinRoom{"room"},
          Redirect{"room", "10.0.0.2", 7350, 7351}};
}

TEST(Protocol, EveryFrameRoundTripsAndEveryTruncationFails) {
  for (const auto& f : Samples()) {
    auto bytes = Encode(f);
    auto d = Decode(bytes);
    ASSERT_TRUE(d.frame) << d.error;
    // Comparing the re-encoded bytes needs no equality operator on the frame structs.
    EXPECT_EQ(Encode(*d.frame), bytes);
    EXPECT_EQ(d.frame->index(), f.index());
    // The cut starts at 0 bytes, so empty input must fail too, and a prefix that ends exactly
    // between two fields must not pass as a shorter frame.
    for (size_t n = 0; n < bytes.size(); ++n) {
      auto cut = Decode(std::span<const uint8_t>(bytes.data(), n));
      EXPECT_FALSE(cut.frame) << "prefix of " << n << " bytes of type " << int(bytes[0]);
      EXPECT_FALSE(cut.error.empty());
    }
    // One byte too many also fails: the decoder has to use up its whole input.
    bytes.push_back(0);
    EXPECT_FALSE(Decode(bytes).frame);
  }
}

TEST(Protocol, OutOfRangeFieldsAndUnknownTypesFail) {
  auto call = EncodeFrame(Call{1, "m", CallTarget::kOthers, 0, {}});
  auto bad_target = call;
  // The index comes to 8 and holds only while the method name is one byte long.
  bad_target[1 + 4 + 2 + 1] = kCallTargetCount;  // type, view id, method length, "m", target
  EXPECT_EQ(Decode(bad_target).error, "enum field out of range");
  auto hello = EncodeFrame(Hello{});
  // This relies on lobby_stats being encoded last. Only 0 and 1 pass as a bool, so 2 is refused
  // rather than read as true.
  hello.back() = 2;  // lobby_stats is a bool
  EXPECT_EQ(Decode(hello).error, "bool field out of range");
  EXPECT_EQ(Decode(std::vector<uint8_t>{99}).error, "unknown frame type 99");
  // The encoder writes the overlong name without complaint; the limit is enforced on decoding.
  Call long_method{1, std::string(kMaxMethod + 1, 'm'), CallTarget::kOthers, 0, {}};
  EXPECT_EQ(Decode(EncodeFrame(long_method)).error, "text field over its limit");
}

TEST(Regions, TheTableParsesAndRefusesMalformedEntries) {
  RegionTable t;
  // The host "::1" contains colons itself, so the two ports have to be taken from the right end of
  // the entry.
  ASSERT_TRUE(RegionTable::Parse("us=10.0.0.1:7000:7001,eu=::1:7350:7351", &t));
  ASSERT_EQ(t.regions.size(), 2u);
  EXPECT_EQ(t.Find("us")->host, "10.0.0.1");
  EXPECT_EQ(t.Find("us")->Port(TransportKind::kTcp), 7001);
  EXPECT_EQ(t.Find("eu")->host, "::1");
  EXPECT_EQ(t.Find("eu")->Port(TransportKind::kUdp), 7350);
  EXPECT_EQ(t.Find("jp"), nullptr);
  // In turn: no entry, no "=", no ports, one port, no code, port 0, a port above 65535, a port
  // that is no number, and no host.
  for (const char* bad : {"", "us", "us=host", "us=host:1", "=h:1:2", "us=h:0:2", "us=h:1:70000",
                          "us=h:x:2", "us=:1:2"}) {
    // Starting from four regions shows that a failed parse neither clears nor partly fills the
    // caller's table.
    RegionTable untouched = RegionTable::Local();
    EXPECT_FALSE(RegionTable::Parse(bad, &untouched)) << bad;
    EXPECT_EQ(untouched.regions.size(), 4u);
  }
  EXPECT_EQ(RegionTable::Local(1, 2).regions[3].code, "ru");
}

TEST(RoomDirectory, PicksTheOldestJoinableRoomOfTheSameGame) {
  server::InMemoryRoomDirectory dir;
  auto listing = [](std::string name, uint64_t seq, bool open, int players, std::string ver) {
    server::RoomListing l;
    l.region = "eu";
    l.name = name;
    l.app_id = "app";
    l.game_version = ver;
    l.open = open;
    l.visible = true;
    l.players = players;
    l.max_players = 4;
    l.created_seq = seq;
    return l;
  };
  dir.Upsert(listing("closed", 1, false, 1, "v1"));
  dir.Upsert(listing("full", 2, true, 4, "v1"));
  dir.Upsert(listing("other version", 3, true, 1, "v2"));
  // "b" goes in before the older "a" (5 against 4), so insertion order alone would give the wrong
  // room.
  dir.Upsert(listing("b", 5, true, 1, "v1"));
  dir.Upsert(listing("a", 4, true, 3, "v1"));
  EXPECT_EQ(dir.FindRandom("eu", "app", "v1", 0)->name, "a");
  EXPECT_FALSE(dir.FindRandom("us", "app", "v1", 0));
  EXPECT_FALSE(dir.FindRandom("eu", "app", "v1", 8));
  dir.Upsert(listing("a", 4, true, 4, "v1"));  // now full
  EXPECT_EQ(dir.FindRandom("eu", "app", "v1", 0)->name, "b");
  dir.Remove("eu", "b");
  EXPECT_FALSE(dir.FindRandom("eu", "app", "v1", 0));
  // The count takes in rooms that cannot be joined: "closed", "full", "other version" and "a"
  // remain. The second Upsert of "a" replaced its entry, so it counts once, with 4 players.
  EXPECT_EQ(dir.Count("eu"), 4u);
  EXPECT_EQ(dir.Players("eu"), 1u + 4u + 1u + 4u);
}

}  // namespace
}  // namespace zp::net
