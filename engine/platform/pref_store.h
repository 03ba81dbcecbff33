#pragma once
// The persistent key-value preference store: text and integer values by key in one SQLite file.
// The values are read once when the store opens and answered from memory; writes take effect at
// once in memory and reach the file at Flush(), which commits them in one transaction; closing
// the store flushes too. A file that cannot be opened or is not a sound store raises PrefsError and
// is left exactly as it was, so the player's identity is never thrown away.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <variant>

struct sqlite3;

namespace zp {

/// A store that cannot be opened, read or written; the message names the file.
class PrefsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PrefStore {
 public:
  /// Opens (creating when absent) the store file; throws PrefsError naming the file.
  static std::unique_ptr<PrefStore> OpenFile(const std::filesystem::path& file);
  /// A store that lives only as long as this object (tests, tools).
  static std::unique_ptr<PrefStore> OpenInMemory();
  /// Flushes pending writes; a failure is reported on stderr (call Flush first to see it).
  ~PrefStore();
  PrefStore(const PrefStore&) = delete;
  PrefStore& operator=(const PrefStore&) = delete;

  /// The text stored under `key`; none when absent or when the key holds an integer.
  std::optional<std::string> GetString(const std::string& key) const;
  /// The integer stored under `key`; none when absent or when the key holds text.
  std::optional<int> GetInt(const std::string& key) const;
  /// Whether `key` holds a value of either kind (pending writes included).
  bool HasKey(const std::string& key) const;
  /// Stores text under `key`, replacing a value of either kind (written at the next Flush).
  void SetString(const std::string& key, const std::string& value);
  /// Stores an integer under `key`, replacing a value of either kind (written at the next Flush).
  void SetInt(const std::string& key, int value);
  /// Removes `key` (written at the next Flush).
  void DeleteKey(const std::string& key);
  /// Commits every pending write to the file; throws PrefsError (keeping them pending) on failure.
  void Flush();
  /// Number of writes not yet flushed.
  size_t PendingCount() const { return pending_.size(); }
  /// The backing file ("" for an in-memory store).
  const std::filesystem::path& File() const { return file_; }

 private:
  // A pending write: text, integer, or a deletion.
  struct Deleted {};
  using Value = std::variant<std::string, int, Deleted>;

  PrefStore(sqlite3* db, std::filesystem::path file);
  static std::unique_ptr<PrefStore> Open(const std::string& name, int flags,
                                         std::filesystem::path file);
  using Stored = std::variant<std::string, int>;
  void LoadAll();
  const Stored* Lookup(const std::string& key) const;
  [[noreturn]] void Fail(const std::string& what) const;

  sqlite3* db_;
  std::filesystem::path file_;
  std::unordered_map<std::string, Stored> values_;  // what the store holds, pending writes included
  std::map<std::string, Value> pending_;
};

}  // namespace zp
