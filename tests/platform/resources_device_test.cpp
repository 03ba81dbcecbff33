/*
 * Checks the engine's platform layer: resource lookup, device identity, locale parsing, the user
 * data folder and the browser hook. The tests steer these through static setters such as a
 * resource root, a platform override or an opener, and the shared fixture resets the statics
 * around each test. Environment variables are process state, so the data folder test saves and
 * restores its own by hand.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "engine/core/statics.h"
#include "engine/platform/browser.h"
#include "engine/platform/data_dir.h"
#include "engine/platform/device.h"
#include "engine/platform/resources.h"
#include "tests/platform/temp_dir.h"

namespace zp {
namespace {

using testing::TempDir;
using testing::WriteFile;

class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetStatics(); }
  void TearDown() override { ResetStatics(); }
};

TEST_F(PlatformTest, ResourcesReadInsideTheFolderOnly) {
  TempDir dir;
  const auto root = dir / "resources";
  WriteFile(root / "l10n" / "us.json", "{\"ok\": \"OK\"}");
  WriteFile(root / "top.txt", "top");
  // This file really exists beside the root, so a refusal below comes from the path check and not
  // from a missing file.
  WriteFile(dir / "secret.txt", "outside");
  Resources::SetRoot(root);

  EXPECT_EQ(Resources::LoadText("l10n/us.json"), "{\"ok\": \"OK\"}");
  EXPECT_EQ(Resources::LoadText("./top.txt"), "top");
  EXPECT_EQ(Resources::LoadText("l10n/xx.json"), std::nullopt);  // missing
  EXPECT_EQ(Resources::LoadText("l10n"), std::nullopt);          // a folder
  // A ".." is refused even where the path would end inside the folder, as in "l10n/../top.txt".
  // The last entry passes its length, 7 + 1 + 1 = 9, to keep the embedded NUL; without it the
  // string would stop at "top.txt", which loads.
  const std::vector<std::string> refused = {"",
                                            "../secret.txt",
                                            "l10n/../../secret.txt",
                                            "l10n/../top.txt",
                                            (dir / "secret.txt").string(),
                                            "/etc/hostname",
                                            std::string("top.txt\0x", 9)};
  for (const auto& path : refused) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(Resources::IsSafePath(path));
    EXPECT_EQ(Resources::LoadText(path), std::nullopt);
  }
}

TEST_F(PlatformTest, ResourcesAreFoundInTheSourceTreeWithoutASetRoot) {
  // The test binary has no resources folder beside it, so the search reaches the source tree.
  auto root = Resources::Root();
  // Fatal on failure, because the next line dereferences the optional.
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(*root, std::filesystem::path(ZP_SOURCE_DIR) / "content" / "resources");
  auto us = Resources::LoadText("l10n/us.json");
  ASSERT_TRUE(us.has_value());
  EXPECT_NE(us->find("\"settings\""), std::string::npos);
}

TEST_F(PlatformTest, DeviceIsTheLinuxDesktopUnlessOverridden) {
  EXPECT_EQ(Device::Platform(), DevicePlatform::kLinuxDesktop);
  EXPECT_STREQ(Device::PlatformName(Device::Platform()), "Linux");
  EXPECT_EQ(Device::AppVersion(), "1.2.0");
  EXPECT_FALSE(Device::AppIdentifier().empty());
  Device::OverridePlatform(DevicePlatform::kIPhone);
  EXPECT_TRUE(Device::IsIPhone());
  EXPECT_STREQ(Device::PlatformName(Device::Platform()), "iPhone");
  Device::OverridePlatform(DevicePlatform::kAndroid);
  EXPECT_TRUE(Device::IsAndroid());
  EXPECT_FALSE(Device::IsIPhone());
  // Resetting in mid-test shows that the override is dropped and detection applies again.
  ResetStatics();
  EXPECT_EQ(Device::Platform(), DevicePlatform::kLinuxDesktop);
}

TEST_F(PlatformTest, LocalesReduceToLanguageAndCountry) {
  // The encoding after "." and the modifier after "@" are cut, "-" becomes "_", and letter case is
  // kept. "C.UTF-8" is empty because it cuts down to "C".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"pt_BR.UTF-8", "pt_BR"},
      {"de-AT", "de_AT"},
      {"it", "it"},
      {"C", ""},
      {"POSIX", ""},
      {"C.UTF-8", ""},
      {"zh-Hant", "zh_Hant"},
      {"EN_us", "en_us"},
      {"sr_RS@latin", "sr_RS"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(Device::NormaliseLocale(text), expected) << text;
  }
  // An override goes through the same reduction: "pt_PT.UTF-8" gives "pt_PT", then the language
  // "pt".
  Device::OverrideLocale("pt_PT.UTF-8");
  EXPECT_EQ(Device::SystemLocale(), "pt_PT");
  EXPECT_EQ(Device::SystemLanguage(), "pt");
}

TEST_F(PlatformTest, SystemLanguageComesFromTheEnvironment) {
  // These variables conventionally outrank LANG, so a value from the host would hide the one set
  // here.
  for (const char* v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) unsetenv(v);
  setenv("LANG", "fr_CA.UTF-8", 1);
  EXPECT_EQ(Device::SystemLanguage(), "fr");
  // A second value shows that the first answer was not cached.
  setenv("LANG", "ja_JP.UTF-8", 1);
  EXPECT_EQ(Device::SystemLanguage(), "ja");
  Device::OverrideLocale("ko_KR");
  EXPECT_EQ(Device::SystemLanguage(), "ko");
}

TEST_F(PlatformTest, UserDataDirFollowsXdgThenHome) {
  const char* old_xdg = getenv("XDG_DATA_HOME");
  const char* old_home = getenv("HOME");
  // Copied because setenv may invalidate what getenv returned; afterwards the old pointers serve
  // just as null checks.
  std::string saved_xdg = old_xdg ? old_xdg : "", saved_home = old_home ? old_home : "";
  setenv("XDG_DATA_HOME", "/tmp/xdg", 1);
  setenv("HOME", "/tmp/home", 1);
  EXPECT_EQ(UserDataDir(), std::filesystem::path("/tmp/xdg/zp"));
  setenv("XDG_DATA_HOME", "relative", 1);  // not absolute: ignored
  EXPECT_EQ(UserDataDir(), std::filesystem::path("/tmp/home/.local/share/zp"));
  unsetenv("XDG_DATA_HOME");
  unsetenv("HOME");
  EXPECT_THROW(UserDataDir(), std::runtime_error);
  // A variable that was unset at the start stays unset. The checks above are non-fatal, so a
  // failed one still reaches this restore.
  if (old_xdg) setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1);
  if (old_home) setenv("HOME", saved_home.c_str(), 1);
}

TEST_F(PlatformTest, BrowserHandsTheAddressToTheOpener) {
  std::vector<std::string> opened;
  // The opener's result becomes OpenURL's result; rfind at position 0 is a prefix test.
  Browser::SetOpener([&](const std::string& url) {
    opened.push_back(url);
    return url.rfind("https://", 0) == 0;
  });
  EXPECT_TRUE(Browser::OpenURL("https://example.org/terms?a=1&b=2"));
  EXPECT_FALSE(Browser::OpenURL("nope://x"));
  EXPECT_FALSE(Browser::OpenURL(""));  // never handed over
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/terms?a=1&b=2", "nope://x"}));
}

}  // namespace
}  // namespace zp
