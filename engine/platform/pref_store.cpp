/*
 * Keeps preferences in a map loaded from SQLite at opening, and queues changes until a flush
 * writes them back. Opening checks the database and its table before loading any value, and a
 * failed check throws. Reads touch only the map, while setters and deletions update both the map
 * and the pending queue. A flush replays the queue in one transaction and empties it only after
 * the commit.
 */
#include "engine/platform/pref_store.h"

#include <sqlite3.h>

#include "engine/platform/sqlite_statement.h"

#include <cstdio>
#include <system_error>
#include <utility>

namespace zp {
namespace {

using Statement = SqliteStatement;

// The value column has no declared type, so SQLite stores integers and text as they were bound;
// LoadAll relies on this to tell the number 12 from the text "12".
const char* kSchema =
    "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL, value NOT NULL) "
    "WITHOUT ROWID";

}  // namespace

PrefStore::PrefStore(sqlite3* db, std::filesystem::path file) : db_(db), file_(std::move(file)) {}

// Flush can throw, and an exception must not leave a destructor, so the failure is printed and the
// handle is still closed.
PrefStore::~PrefStore() {
  try {
    Flush();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zp: %s\n", e.what());
  }
  sqlite3_close_v2(db_);
}

std::unique_ptr<PrefStore> PrefStore::OpenFile(const std::filesystem::path& file) {
  std::error_code ec;
  auto dir = file.parent_path();
  // A bare file name has no parent path, so there is no folder to create.
  if (!dir.empty()) {
    std::filesystem::create_directories(dir, ec);
    if (ec || !std::filesystem::is_directory(dir)) {
      throw PrefsError("preference store " + file.string() + ": cannot create folder " +
                       dir.string() + (ec ? ": " + ec.message() : ""));
    }
  }
  // A missing file passes this test, because the open flags below let SQLite create it.
  if (std::filesystem::exists(file, ec) && !std::filesystem::is_regular_file(file, ec)) {
    throw PrefsError("preference store " + file.string() + ": not a regular file");
  }
  return Open(file.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, file);
}

std::unique_ptr<PrefStore> PrefStore::OpenInMemory() {
  return Open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, {});
}

std::unique_ptr<PrefStore> PrefStore::Open(const std::string& name, int flags,
                                           std::filesystem::path file) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  // The store takes the handle before the result is checked, since SQLite usually returns a handle
  // even when opening fails. When Fail throws, the destructor closes it, and with nothing pending
  // its flush returns at once.
  std::unique_ptr<PrefStore> store(new PrefStore(db, std::move(file)));
  if (rc != SQLITE_OK) store->Fail("cannot open");
  // SQLite silently falls back to read-only for a write-protected file; every write would then
  // fail later, so refuse it now.
  if (sqlite3_db_readonly(db, "main") == 1) store->Fail("the file is read-only");
  // Lets a call wait up to 2000 ms for another connection's lock before it reports busy.
  sqlite3_busy_timeout(db, 2000);
  // A file that is not a database, or a damaged one, fails here; it is never rewritten.
  {
    Statement check(db, "PRAGMA quick_check");
    if (!check.Ok()) store->Fail("cannot read");
    int step = check.Step();
    if (step != SQLITE_ROW) store->Fail("cannot read");
    const std::string verdict = check.ColumnText(0);
    if (verdict != "ok") store->Fail("the file is damaged (" + verdict + ")");
  }
  if (sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
    store->Fail("cannot create the table");
  }
  // An older or foreign table named prefs must have our two columns.
  Statement probe(db, "SELECT key, value FROM prefs LIMIT 0");
  if (!probe.Ok()) store->Fail("the table has an unexpected layout");
  store->LoadAll();
  return store;
}

void PrefStore::Fail(const std::string& what) const {
  std::string where = file_.empty() ? std::string("in-memory preference store")
                                    : "preference store " + file_.string();
  throw PrefsError(where + ": " + what + " (" + sqlite3_errmsg(db_) + ")");
}

void PrefStore::LoadAll() {
  Statement all(db_, "SELECT key, value FROM prefs");
  int rc;
  while ((rc = all.Step()) == SQLITE_ROW) {
    if (all.IsInteger(1)) {
      values_[all.ColumnText(0)] = static_cast<int>(all.ColumnInt(1));
    } else {
      values_[all.ColumnText(0)] = all.ColumnText(1);
    }
  }
  // The loop ends on any result other than a row; only SQLITE_DONE means that the whole table was
  // read.
  if (rc != SQLITE_DONE) Fail("cannot read the values");
}

const PrefStore::Stored* PrefStore::Lookup(const std::string& key) const {
  auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

std::optional<std::string> PrefStore::GetString(const std::string& key) const {
  const Stored* v = Lookup(key);
  // The kind must match, as nothing is converted: a key holding the integer 5 gives no string.
  if (v && std::holds_alternative<std::string>(*v)) return std::get<std::string>(*v);
  return std::nullopt;
}

std::optional<int> PrefStore::GetInt(const std::string& key) const {
  const Stored* v = Lookup(key);
  if (v && std::holds_alternative<int>(*v)) return std::get<int>(*v);
  return std::nullopt;
}

bool PrefStore::HasKey(const std::string& key) const {
  return Lookup(key) != nullptr;
}

void PrefStore::SetString(const std::string& key, const std::string& value) {
  values_[key] = value;
  pending_[key] = value;
}

void PrefStore::SetInt(const std::string& key, int value) {
  values_[key] = value;
  pending_[key] = value;
}

void PrefStore::DeleteKey(const std::string& key) {
  values_.erase(key);
  // The deletion is queued as a marker because the row may still be in the file. The queue holds
  // one entry per key, so SetInt followed by DeleteKey on the same key leaves only the deletion to
  // write.
  pending_[key] = Deleted{};
}

void PrefStore::Flush() {
  if (pending_.empty()) return;
  // IMMEDIATE takes the write lock at the start, so a competing writer is met here, before any row
  // has changed.
  if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    Fail("cannot start a write");
  }
  bool ok = true;
  for (const auto& [key, value] : pending_) {
    if (std::holds_alternative<Deleted>(value)) {
      Statement del(db_, "DELETE FROM prefs WHERE key = ?1");
      del.Bind(1, key);
      ok = del.Step() == SQLITE_DONE;
    } else {
      Statement put(db_,
                    "INSERT INTO prefs (key, value) VALUES (?1, ?2) "
                    "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
      put.Bind(1, key);
      if (std::holds_alternative<int>(value)) {
        put.Bind(2, std::get<int>(value));
      } else {
        put.Bind(2, std::get<std::string>(value));
      }
      ok = put.Step() == SQLITE_DONE;
    }
    if (!ok) break;
  }
  if (ok && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) {
    // Cleared only once the commit has succeeded; after a failure the entries stay queued for
    // another Flush.
    pending_.clear();
    return;
  }
  // Copied before the rollback, because a later call on the same connection can overwrite SQLite's
  // error text.
  std::string message = sqlite3_errmsg(db_);
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  throw PrefsError((file_.empty() ? std::string("in-memory preference store")
                                  : "preference store " + file_.string()) +
                   ": cannot write (" + message + ")");
}

}  // namespace zp
