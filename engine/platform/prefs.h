#pragma once
// The process's preference store, as the game uses it: one file, prefs.db, in the data folder.
// Open it once at start-up (the app does, from --data-dir or the user's data folder); every call
// before that throws PrefsError, so nothing is silently kept in memory only.
#include <filesystem>
#include <string>

#include "engine/platform/pref_store.h"

namespace zp {

struct Prefs {
  /// The store's file name inside the data folder.
  static constexpr const char* kFileName = "prefs.db";
  /// Opens data_dir/prefs.db (closing a store already open); throws PrefsError naming the file.
  static void Open(const std::filesystem::path& data_dir);
  /// Opens a store that is forgotten when closed (tests, tools).
  static void OpenInMemory();
  /// Flushes and closes the store; nothing when none is open.
  static void Close();
  static bool IsOpen();
  /// The open store; throws PrefsError when none is open.
  static PrefStore& Store();

  /// The text under `key`, or `default_value` when absent or an integer.
  static std::string GetString(const std::string& key, const std::string& default_value = "");
  /// The integer under `key`, or `default_value` when absent or text.
  static int GetInt(const std::string& key, int default_value = 0);
  static bool HasKey(const std::string& key);
  static void SetString(const std::string& key, const std::string& value);
  static void SetInt(const std::string& key, int value);
  static void DeleteKey(const std::string& key);
  /// Commits pending writes to the file.
  static void Flush();
};

}  // namespace zp
