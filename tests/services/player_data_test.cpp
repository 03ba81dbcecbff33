/*
 * Checks the player's settings: identity, nickname, region, measured pings and on/off switches. A
 * getter takes its value from the preference store and keeps it in static memory, and a setter
 * writes to the store when the value really changes. The tests tell these layers apart by changing
 * the store behind the cache, by reading the file through a second store, and by calling NextRun,
 * which drops the static state but keeps the folder. Region checks also depend on NetworkManager's
 * supported list, which has to be filled again after a reset.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/random.h"
#include "engine/core/statics.h"
#include "engine/net/room_client.h"
#include "engine/platform/device.h"
#include "engine/platform/prefs.h"
#include "game/network/network_manager.h"
#include "game/services/l10n_manager.h"
#include "game/services/zp_player_data.h"
#include "game/services/zp_region.h"
#include "tests/services/services_fixture.h"
#include "tests/support/free_port.h"

namespace {

using zp::Device;
using zp::DevicePlatform;
using zp::Prefs;
using zp::PrefStore;
using zp::testing::ServicesTest;

class PlayerDataTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    // Must follow the base SetUp, whose ResetStatics empties the supported list; Region throws
    // without it.
    NetworkManager::InitSupportedRegions();
  }
  // Hides the base version rather than overriding it, so that tests in this class get the region
  // list refilled along with the new run.
  void NextRun() {
    ServicesTest::NextRun();
    NetworkManager::InitSupportedRegions();
  }
  // What another process would read from the file now.
  std::optional<std::string> OnDisk(const std::string& key) {
    // Opens a separate store on the same file, so a value that is still pending in Prefs and not
    // yet flushed does not show up here.
    return PrefStore::OpenFile(dir_ / Prefs::kFileName)->GetString(key);
  }
};

TEST_F(PlayerDataTest, IdentifyIsMadeOnceFlushedAndThenServedFromMemory) {
  const std::string id = ZPPlayerData::Identify();
  // The pattern is that of a random version 4 UUID: the third group starts with 4 and the fourth
  // with 8, 9, a or b.
  EXPECT_TRUE(
      std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                      "[0-9a-f]{12}")))
      << id;
  EXPECT_EQ(OnDisk("identify"), id);  // flushed at once
  // The second read does not go to the store: remove the key behind the cache's back.
  Prefs::DeleteKey("identify");
  EXPECT_EQ(ZPPlayerData::Identify(), id);
  EXPECT_FALSE(Prefs::HasKey("identify"));
  // The next run reads the stored identity; a fresh installation makes another one.
  Prefs::SetString("identify", id);
  NextRun();
  EXPECT_EQ(ZPPlayerData::Identify(), id);
  EXPECT_NE(ZPPlayerData::NewGuid(), id);
  // An identity is never drawn from the game's seeded generator: equal seeds, different ids.
  zp::Random::InitState(1);
  const std::string a = ZPPlayerData::NewGuid();
  zp::Random::InitState(1);
  EXPECT_NE(ZPPlayerData::NewGuid(), a);
}

TEST_F(PlayerDataTest, NickNameIsMadeUpWithinRangeAndStored) {
  std::set<std::string> seen;
  for (uint32_t seed = 0; seed < 200; ++seed) {
    // The reset drops the cached name and the new in-memory store holds none, so each seed is
    // forced to make up a name of its own.
    zp::ResetStatics();
    zp::Prefs::OpenInMemory();
    zp::Random::InitState(seed);
    const std::string name = ZPPlayerData::NickName();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(name, m, std::regex("Player (\\d{4})"))) << name;
    const int n = std::stoi(m[1]);
    EXPECT_GE(n, 1000);
    EXPECT_LE(n, 9998);
    EXPECT_EQ(Prefs::GetString("nick_name"), name);
    EXPECT_EQ(Prefs::Store().PendingCount(), 0u);  // flushed
    seen.insert(name);
  }
  // The range 1000 to 9998 holds 8999 numbers, so 200 draws should repeat only a few times. A
  // bound of 150 leaves room for that, while a fixed name would give a set of size 1.
  EXPECT_GT(seen.size(), 150u);  // drawn, not fixed
}

TEST_F(PlayerDataTest, EmptyStoredNickNameCountsAsAbsent) {
  Prefs::SetString("nick_name", "");
  const std::string name = ZPPlayerData::NickName();
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix test.
  EXPECT_EQ(name.rfind("Player ", 0), 0u) << name;
  EXPECT_EQ(OnDisk("nick_name"), name);
}

TEST_F(PlayerDataTest, SettingTheNickNameStoresOnlyRealChanges) {
  Prefs::SetString("nick_name", "Ana");
  Prefs::Flush();
  // This read puts "Ana" in the cache. The loop below relies on it, since the setter must compare
  // with "Ana" and not with the marker in the store.
  EXPECT_EQ(ZPPlayerData::NickName(), "Ana");
  for (const std::optional<std::string>& v :
       {std::optional<std::string>{}, std::optional<std::string>{""},
        std::optional<std::string>{"Ana"}}) {
    Prefs::SetString("nick_name", "marker");  // would be overwritten by any store
    ZPPlayerData::SetNickName(v);
    EXPECT_EQ(Prefs::GetString("nick_name"), "marker");
    EXPECT_EQ(ZPPlayerData::NickName(), "Ana");
  }
  ZPPlayerData::SetNickName("Bea");
  EXPECT_EQ(ZPPlayerData::NickName(), "Bea");
  EXPECT_EQ(OnDisk("nick_name"), "Bea");  // flushed at once
}

TEST_F(PlayerDataTest, RegionFallsBackToTheFirstSupportedWithoutStoring) {
  struct Case {
    std::optional<std::string> stored;
    std::string expected;
  };
  // The case without a stored value has to come first: the folder survives NextRun, so later on it
  // could find the region of an earlier case. "EU" falls back to "us" because codes are
  // case-sensitive.
  const std::vector<Case> cases = {{std::nullopt, "us"}, {"", "us"},   {"xx", "us"},
                                   {"EU", "us"},         {"jp", "jp"}, {"ru", "ru"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.value_or("(none)"));
    NextRun();
    if (c.stored) Prefs::SetString("region", *c.stored);
    EXPECT_EQ(ZPPlayerData::Region(), c.expected);
    // The store's own getter returns an optional, so an absent key and a stored empty string stay
    // distinct. The fallback must not overwrite either of them, nor an unknown code.
    EXPECT_EQ(Prefs::Store().GetString("region"), c.stored);  // left as it was
  }
  ZPPlayerData::SetRegion("eu");
  EXPECT_EQ(ZPPlayerData::Region(), "eu");
  EXPECT_EQ(Prefs::GetString("region"), "eu");
  // An empty or absent region is ignored, so "eu" stays both for this run and for the next.
  ZPPlayerData::SetRegion("");
  ZPPlayerData::SetRegion(std::nullopt);
  EXPECT_EQ(ZPPlayerData::Region(), "eu");
  NextRun();
  EXPECT_EQ(ZPPlayerData::Region(), "eu");
}

TEST_F(PlayerDataTest, RegionNeedsTheSupportedList) {
  NetworkManager::SupportedRegions.clear();
  EXPECT_THROW(ZPPlayerData::Region(), std::logic_error);
}

TEST_F(PlayerDataTest, StoredRegionPingsSkipMalformedPieces) {
  // Pieces are split at semicolons, each being a code, a comma and a ping. The empty piece, the
  // non-numeric "x" and the "ru" without a comma are dropped, which leaves "us" and "eu".
  Prefs::SetString("regions", "us,45;eu,120;;jp,x;ru");
  EXPECT_EQ(ZPPlayerData::Regions(), (std::map<std::string, int32_t>{{"us", 45}, {"eu", 120}}));

  // A repeated code keeps its last ping, and fields after the second are ignored. 2147483647 is
  // the largest int32_t and is accepted, one more is dropped, and "12ms" is rejected whole instead
  // of being read as 12. An empty code is still a valid key.
  const std::vector<std::pair<std::string, std::map<std::string, int32_t>>> cases = {
      {"", {}},
      {";;;", {}},
      {"us,1;us,2;", {{"us", 2}}},
      {"us,45,extra;", {{"us", 45}}},
      {"eu,-3;jp,2147483647;ru,2147483648;", {{"eu", -3}, {"jp", 2147483647}}},
      {"us,12ms;eu,;,5;", {{"", 5}}},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(ZPPlayerData::ParseRegions(text), expected) << text;
  }
}

TEST_F(PlayerDataTest, UpdateRegionsRecordsTheClientsMeasuredPings) {
  Prefs::SetString("regions", "us,45;");
  // A null client must leave the stored pings alone, as the check of the preference below
  // confirms.
  ZPPlayerData::UpdateRegions(nullptr);
  zp::net::ClientSettings settings;
  settings.transport = zp::net::TransportKind::kTcp;
  settings.regions = zp::net::RegionTable::Local(zp::testing::FreePort(), zp::testing::FreePort());
  zp::net::RoomClient client(settings);
  ZPPlayerData::UpdateRegions(&client);  // nothing measured yet
  EXPECT_EQ(Prefs::GetString("regions"), "us,45;");
  EXPECT_EQ(ZPPlayerData::Regions().at("us"), 45);

  // Regions that do not answer measure as unmeasured, in the service's order.
  ASSERT_TRUE(client.UpdateRegions());
  // The client makes progress only while Service is being called, so the wait polls it. 6000
  // rounds of 10 ms allow about a minute before the size check fails.
  for (int i = 0; i < 6000 && client.RegionPings().empty(); ++i) {
    client.Service();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(client.RegionPings().size(), 4u);
  ZPPlayerData::UpdateRegions(&client);
  // This is ZPRegion::kUnmeasured written out. The stored text is built from "code,ping;" pieces,
  // so a region without an answer still gets an entry.
  const std::string u = "2147483647";
  EXPECT_EQ(Prefs::GetString("regions"), "us," + u + ";eu," + u + ";jp," + u + ";ru," + u + ";");
  EXPECT_EQ(ZPPlayerData::Regions().size(), 4u);
  EXPECT_EQ(ZPPlayerData::Regions().at("ru"), ZPRegion::kUnmeasured);
  NextRun();
  EXPECT_EQ(ZPPlayerData::Regions().size(), 4u);
}

TEST_F(PlayerDataTest, SwitchesDefaultOffAndStoreOnlyChanges) {
  // The accessors are static functions, so plain function pointers let one loop put the three
  // switches through the same steps.
  struct Switch {
    const char* key;
    bool (*get)();
    void (*set)(bool);
  };
  const std::vector<Switch> switches = {
      {"fancy_graphics", ZPPlayerData::FancyGraphics, ZPPlayerData::SetFancyGraphics},
      {"mute_sound", ZPPlayerData::MuteSound, ZPPlayerData::SetMuteSound},
      {"udp_protocol", ZPPlayerData::UsingUdpProtocol, ZPPlayerData::SetUsingUdpProtocol},
  };
  for (const auto& s : switches) {
    SCOPED_TRACE(s.key);
    NextRun();
    EXPECT_FALSE(s.get());
    s.set(false);  // no change: nothing written
    EXPECT_FALSE(Prefs::HasKey(s.key));
    s.set(true);
    EXPECT_TRUE(s.get());
    // The default of -1 tells a missing key apart from a stored 0 or 1.
    EXPECT_EQ(Prefs::GetInt(s.key, -1), 1);
    NextRun();
    EXPECT_TRUE(s.get());
    Prefs::SetInt(s.key, 0);  // cached: the first read decides for the run
    EXPECT_TRUE(s.get());
    NextRun();
    Prefs::SetInt(s.key, 5);  // any non-zero integer is on
    EXPECT_TRUE(s.get());
    s.set(false);
    // Switching off stores a 0 and does not remove the key.
    EXPECT_EQ(Prefs::GetInt(s.key, -1), 0);
  }
}

TEST_F(PlayerDataTest, PublishVersionSwitchesToUdpOnlyForAnotherVersion) {
  // Not an iPhone: nothing happens, whatever the stored switch says.
  for (auto platform : {DevicePlatform::kLinuxDesktop, DevicePlatform::kAndroid}) {
    Device::OverridePlatform(platform);
    ZPPlayerData::LoadPublishVersion();
    EXPECT_FALSE(ZPPlayerData::UsingUdpProtocol());
    EXPECT_FALSE(Prefs::HasKey("udp_protocol"));
  }
  for (const std::optional<std::string>& same :
       {std::optional<std::string>{}, std::optional<std::string>{""},
        std::optional<std::string>{zp::Device::AppVersion()}}) {
    // The platform is still overridden to Android here, so the iPhone condition belongs to
    // LoadPublishVersion; this function compares versions only. An absent, empty or equal version
    // changes nothing.
    ZPPlayerData::ApplyPublishVersion(same);
    EXPECT_FALSE(ZPPlayerData::UsingUdpProtocol());
  }
  ZPPlayerData::ApplyPublishVersion("1.3.0");
  EXPECT_TRUE(ZPPlayerData::UsingUdpProtocol());
  NextRun();
  EXPECT_TRUE(ZPPlayerData::UsingUdpProtocol());  // stays on in later runs
}

TEST_F(PlayerDataTest, ResetReturnsLayersAndCachesToTheirStart) {
  ZPPlayerData::LayerGround = 8;
  ZPPlayerData::LayerGroundMask = 256;
  ZPPlayerData::LayerPlayers = 9;
  ZPPlayerData::LayerPlayersMask = 512;
  // These two reads fill the caches, so the has_value checks below prove that the reset emptied
  // them.
  ZPPlayerData::Identify();
  ZPPlayerData::MuteSound();
  zp::ResetStatics();
  EXPECT_EQ(ZPPlayerData::LayerGround, 0);
  EXPECT_EQ(ZPPlayerData::LayerGroundMask, 0);
  EXPECT_EQ(ZPPlayerData::LayerPlayers, 0);
  EXPECT_EQ(ZPPlayerData::LayerPlayersMask, 0);
  EXPECT_FALSE(ZPPlayerData::_identify.has_value());
  EXPECT_FALSE(ZPPlayerData::_mute_sound.has_value());
  EXPECT_TRUE(NetworkManager::SupportedRegions.empty());
}

TEST_F(PlayerDataTest, RegionsAndNetworkConstants) {
  EXPECT_EQ(NetworkManager::NETWORK_VERSION, "ZP_1.2");
  EXPECT_EQ(NetworkManager::ROOM_CAPACITY, 24);
  std::vector<std::string> codes;
  for (const auto& r : NetworkManager::SupportedRegions) {
    codes.push_back(r.Code);
    EXPECT_EQ(r.Ping, 2147483647);
  }
  EXPECT_EQ(codes, (std::vector<std::string>{"us", "eu", "jp", "ru"}));
  NetworkManager::InitSupportedRegions();  // filling again does not add a second set
  EXPECT_EQ(NetworkManager::SupportedRegions.size(), 4u);
  EXPECT_EQ(ZPRegion("eu", 35).Ping, 35);

  EXPECT_EQ(ZPRegion("eu").DisplayName(), "N/A");  // texts not loaded yet
  // No language is stored yet, so the load guesses "de" from this locale and the region names come
  // out in German.
  Device::OverrideLocale("de_DE");
  L10nManager::LoadL10nTexts();
  EXPECT_EQ(ZPRegion("eu").DisplayName(), "Europa");
  EXPECT_EQ(ZPRegion("jp").DisplayName(), "Asien");
  EXPECT_EQ(ZPRegion("xx").DisplayName(), "N/A");
}

}  // namespace
