/*
 * Tests a key-value settings store kept in an SQLite file, and the static facade that holds one
 * open store. Most tests write through one store object, let it close, then read through a new
 * one, so what they see must have come from the file. Others hand the store damaged, foreign or
 * unreachable files and expect an exception that names the path. The facade has to be opened
 * before use, and resetting the statics closes it.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "engine/core/statics.h"
#include "engine/platform/prefs.h"
#include "tests/platform/temp_dir.h"

namespace zp {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Resetting on both sides keeps a facade store opened by one test from reaching the next. TearDown
// runs before the members are destroyed, so the store is closed while the directory object still
// exists.
class PrefStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetStatics(); }
  void TearDown() override { ResetStatics(); }
  std::filesystem::path File() const { return dir_ / "prefs.db"; }
  TempDir dir_;
};

TEST_F(PrefStoreTest, ValuesSurviveReopenWithTheirKinds) {
  {
    // The inner scope destroys this store before the file is opened again.
    auto store = PrefStore::OpenFile(File());
    store->SetString("name", "Player 1234");
    store->SetInt("mute_sound", 1);
    store->SetInt("negative", -7);
    store->SetString("digits", "42");  // text that looks like a number stays text
    store->Flush();
  }
  auto store = PrefStore::OpenFile(File());
  EXPECT_EQ(store->GetString("name"), "Player 1234");
  EXPECT_EQ(store->GetInt("mute_sound"), 1);
  EXPECT_EQ(store->GetInt("negative"), -7);
  EXPECT_EQ(store->GetString("digits"), "42");
  // A read of the wrong kind gives nothing rather than a converted value, even where the text
  // would parse as a number.
  EXPECT_EQ(store->GetInt("digits"), std::nullopt);
  EXPECT_EQ(store->GetString("mute_sound"), std::nullopt);
  EXPECT_TRUE(store->HasKey("mute_sound"));
  EXPECT_FALSE(store->HasKey("absent"));
  EXPECT_EQ(store->GetString("absent"), std::nullopt);
}

TEST_F(PrefStoreTest, WritesArePendingUntilFlushAndReadBackAtOnce) {
  auto store = PrefStore::OpenFile(File());
  store->SetString("a", "1");
  store->SetInt("a", 2);  // a later write of another kind replaces the value
  EXPECT_EQ(store->GetInt("a"), 2);
  EXPECT_EQ(store->GetString("a"), std::nullopt);
  // Both writes went to the same key, so one pending entry remains.
  EXPECT_EQ(store->PendingCount(), 1u);
  // Another connection to the file sees nothing before the flush...
  EXPECT_FALSE(PrefStore::OpenFile(File())->HasKey("a"));
  store->Flush();
  EXPECT_EQ(store->PendingCount(), 0u);
  // ...and the value after it.
  EXPECT_EQ(PrefStore::OpenFile(File())->GetInt("a"), 2);
  store->DeleteKey("a");
  // The deletion shows at once in this store, but reaches the file with the flush below.
  EXPECT_FALSE(store->HasKey("a"));
  store->Flush();
  EXPECT_FALSE(PrefStore::OpenFile(File())->HasKey("a"));
}

TEST_F(PrefStoreTest, ClosingFlushes) {
  // The temporary store dies at the end of this statement, so its destructor has to write the
  // value; nothing calls Flush.
  PrefStore::OpenFile(File())->SetString("k", "v");
  EXPECT_EQ(PrefStore::OpenFile(File())->GetString("k"), "v");
}

TEST_F(PrefStoreTest, KeysAndValuesAreStoredVerbatim) {
  // Each text serves as key and as value. The one with a zero byte needs its explicit length of
  // 10, as a plain literal would end at "nul".
  const std::vector<std::string> texts = {
      "",
      "it's",
      "\"quoted\"",
      "x'); DROP TABLE prefs; --",
      "?1 ?2 :name @v $x",
      "Joueur Ünïcødé 玩家 игрок",
      std::string("nul\0inside", 10),
      std::string(5000, 'z'),
  };
  {
    auto store = PrefStore::OpenFile(File());
    for (size_t i = 0; i < texts.size(); ++i) {
      store->SetString(texts[i], texts[i]);
      // A plain key for the same text shows whether a failure comes from the key or from the
      // value.
      store->SetString("value_" + std::to_string(i), texts[i]);
    }
  }
  auto store = PrefStore::OpenFile(File());
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(store->GetString(texts[i]), texts[i]);
    EXPECT_EQ(store->GetString("value_" + std::to_string(i)), texts[i]);
  }
}

// Builds a valid store with enough rows to span several pages.
void MakeBigStore(const std::filesystem::path& file) {
  // The rows reach the file when the store closes on return. 400 values of 200 bytes make 80,000
  // bytes, about twenty pages of 4096.
  auto store = PrefStore::OpenFile(file);
  for (int i = 0; i < 400; ++i) store->SetString("key_" + std::to_string(i), std::string(200, 'v'));
}

TEST_F(PrefStoreTest, UnsoundFileIsRefusedByNameAndLeftUntouched) {
  struct Case {
    const char* name;
    // Writes the unsound file at the given path.
    std::function<void(const std::filesystem::path&)> make;
  };
  const std::vector<Case> cases = {
      {"text", [](auto& f) { WriteFile(f, "this is not a database at all, just some words\n"); }},
      {"sqlite header then garbage",
       [](auto& f) {
         // The length of 16 keeps the terminating zero, which is part of SQLite's file signature.
         // The start therefore looks right and the refusal must come from what follows.
         WriteFile(f, std::string("SQLite format 3\0", 16) + std::string(8000, 'x'));
       }},
      {"damaged page",
       [](auto& f) {
         MakeBigStore(f);
         std::string bytes = ReadFile(f);
         ASSERT_GT(bytes.size(), 3 * 4096u);
         // Overwrites the second page only, bytes 4096 to 8191. The first page, with the file
         // header, stays intact, so checking the header alone wouldn't reveal the damage.
         for (size_t i = 4096; i < 2 * 4096; ++i) bytes[i] = static_cast<char>(i * 7);
         WriteFile(f, bytes);
       }},
      {"foreign table layout",
       [](auto& f) {
         sqlite3* db = nullptr;
         ASSERT_EQ(sqlite3_open(f.c_str(), &db), SQLITE_OK);
         // A sound database whose table has the expected name but other columns.
         ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE prefs (id INTEGER, data BLOB)", nullptr, nullptr,
                                nullptr),
                   SQLITE_OK);
         sqlite3_close(db);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::path file = dir_ / (std::string(c.name) + ".db");
    c.make(file);
    const std::string before = ReadFile(file);
    try {
      PrefStore::OpenFile(file);
      // Reached only if opening didn't throw. An exception of another type isn't caught here and
      // fails the test too.
      ADD_FAILURE() << "opened";
    } catch (const PrefsError& e) {
      EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
    }
    // Refusing must not repair, truncate or recreate the file: its bytes are compared with those
    // read before opening.
    EXPECT_EQ(ReadFile(file), before);
  }
}

TEST_F(PrefStoreTest, UnopenablePlacesAreRefusedByName) {
  // The data folder is a regular file.
  WriteFile(dir_ / "plain", "x");
  // A folder can't be created below a regular file, so the path can never exist.
  EXPECT_THROW(PrefStore::OpenFile(dir_ / "plain" / "prefs.db"), PrefsError);
  // The store's name is taken by a folder.
  std::filesystem::create_directories(dir_ / "taken" / "prefs.db");
  try {
    PrefStore::OpenFile(dir_ / "taken" / "prefs.db");
    ADD_FAILURE() << "opened";
  } catch (const PrefsError& e) {
    EXPECT_NE(std::string(e.what()).find("taken/prefs.db"), std::string::npos) << e.what();
  }
  // The folder in the way must not be removed or replaced.
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "taken" / "prefs.db"));
}

TEST_F(PrefStoreTest, FacadeOpensOneFileInTheDataFolderAndRefusesUseBeforeOpen) {
  EXPECT_FALSE(Prefs::IsOpen());
  // Before opening, reads throw as well as writes, instead of returning a default.
  EXPECT_THROW(Prefs::GetString("k"), PrefsError);
  EXPECT_THROW(Prefs::SetInt("k", 1), PrefsError);

  const auto data_dir = dir_ / "nested" / "zp";
  Prefs::Open(data_dir);  // creates the folders
  // An absent key yields the caller's fallback, where the store itself returns an empty optional.
  EXPECT_EQ(Prefs::GetString("k", "fallback"), "fallback");
  EXPECT_EQ(Prefs::GetInt("n", 5), 5);
  Prefs::SetString("k", "v");
  Prefs::SetInt("n", 3);
  Prefs::Flush();
  EXPECT_TRUE(std::filesystem::is_regular_file(data_dir / "prefs.db"));
  ResetStatics();  // closes the store
  EXPECT_FALSE(Prefs::IsOpen());
  Prefs::Open(data_dir);
  EXPECT_EQ(Prefs::GetString("k"), "v");
  EXPECT_EQ(Prefs::GetInt("n"), 3);
  // The key exists but holds text, so the integer read gives the fallback, -1.
  EXPECT_EQ(Prefs::GetInt("k", -1), -1);  // text under an integer read
}

TEST_F(PrefStoreTest, InMemoryStoreForgetsOnClose) {
  Prefs::OpenInMemory();
  Prefs::SetString("k", "v");
  // Flushing is allowed without a file, yet it doesn't make the value outlive the close below.
  Prefs::Flush();
  EXPECT_EQ(Prefs::GetString("k"), "v");
  Prefs::Close();
  Prefs::OpenInMemory();
  EXPECT_FALSE(Prefs::HasKey("k"));
}

}  // namespace
}  // namespace zp
