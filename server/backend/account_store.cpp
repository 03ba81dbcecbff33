/*
 * Keeps player accounts in a SQLite table and answers logins by finding, stamping or inserting a
 * row. Each public call takes the mutex for its whole length, so the handle, the id generator and
 * the statements are used by one thread at a time. The private helpers take no lock and expect the
 * caller to hold it. Open has to succeed before Login or CountAccounts can give anything but a
 * failure.
 */
#include "server/backend/account_store.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <random>

namespace zp::backend {
namespace {

// A prepared statement that finalises itself.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  // SQLite can report success with no statement, for example for blank SQL, so both are checked.
  bool Ok() const { return rc_ == SQLITE_OK && stmt_; }
  void Text(int index, const std::string& value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may go away before Step.
    // Parameter indexes start at 1, column indexes at 0.
    sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  }
  void Int(int index, int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
  int Step() { return sqlite3_step(stmt_); }
  std::string ColumnText(int column) const {
    // The text belongs to the statement and is gone after its next step or finalisation, so it is
    // copied out; an SQL NULL becomes an empty string.
    const unsigned char* text = sqlite3_column_text(stmt_, column);
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
                : std::string();
  }
  int64_t ColumnInt(int column) const { return sqlite3_column_int64(stmt_, column); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_ERROR;
};

int64_t NowSeconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// splitmix64: spreads a counter seeded from the random device into well-mixed 64-bit ids.
uint64_t Mix(uint64_t& state) {
  // The state moves by an odd constant and the mixing steps can be undone, so one seed gives no id
  // twice until all 2^64 states have been used.
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

AccountStore::~AccountStore() {
  Close();
}

bool AccountStore::Open(const std::string& path, std::string* error) {
  std::lock_guard lock(mutex_);
  // Opening again replaces the database that was open before.
  if (db_) {
    sqlite3_close(db_);
    db_ = nullptr;
  }
  std::random_device device;
  // Two draws fill the upper and the lower 32 bits of the seed.
  id_state_ = (static_cast<uint64_t>(device()) << 32) ^ device();
  const std::string file = path.empty() ? ":memory:" : path;
  int rc =
      sqlite3_open_v2(file.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    if (error) *error = "cannot open account database " + file + ": " + sqlite3_errstr(rc);
    // SQLite usually hands out a handle even when opening fails, and it has to be closed too;
    // closing null does nothing.
    sqlite3_close(db_);
    db_ = nullptr;
    return false;
  }
  // Waits up to 5000 ms for a lock held by another connection before a statement reports busy.
  sqlite3_busy_timeout(db_, 5000);
  // The primary key allows one account per title and custom id, and UNIQUE on player_id is what
  // lets Login notice a repeated id. An existing table is left as it is.
  const char* schema =
      "CREATE TABLE IF NOT EXISTS accounts ("
      " title_id TEXT NOT NULL,"
      " custom_id TEXT NOT NULL,"
      " player_id TEXT NOT NULL UNIQUE,"
      " created_at INTEGER NOT NULL,"
      " last_login_at INTEGER NOT NULL,"
      " PRIMARY KEY (title_id, custom_id))";
  if (!Exec(schema, error)) {
    sqlite3_close(db_);
    db_ = nullptr;
    return false;
  }
  return true;
}

void AccountStore::Close() {
  std::lock_guard lock(mutex_);
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
}

bool AccountStore::IsOpen() const {
  std::lock_guard lock(mutex_);
  return db_ != nullptr;
}

bool AccountStore::Exec(const char* sql, std::string* error) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  if (error) *error = message ? message : "sqlite error";
  // The message is allocated by SQLite and has to go back to sqlite3_free, which accepts null.
  sqlite3_free(message);
  return false;
}

std::string AccountStore::NewPlayerId() {
  // Sixteen hexadecimal digits, padded with zeros, and the terminating null.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(Mix(id_state_)));
  return text;
}

AccountStore::Outcome AccountStore::Login(const std::string& title_id, const std::string& custom_id,
                                          bool create, std::string* player_id, std::string* error) {
  std::lock_guard lock(mutex_);
  // Has to run before another call on the handle replaces SQLite's last error text.
  auto fail = [&](const std::string& what) {
    if (error) *error = what + ": " + (db_ ? sqlite3_errmsg(db_) : "database not open");
    return Outcome::kFailed;
  };
  if (!db_) return fail("login");
  const int64_t now = NowSeconds();
  {
    Statement find(db_, "SELECT player_id FROM accounts WHERE title_id = ?1 AND custom_id = ?2");
    if (!find.Ok()) return fail("find account");
    find.Text(1, title_id);
    find.Text(2, custom_id);
    int rc = find.Step();
    if (rc == SQLITE_ROW) {
      *player_id = find.ColumnText(0);
      Statement stamp(
          db_, "UPDATE accounts SET last_login_at = ?3 WHERE title_id = ?1 AND custom_id = ?2");
      if (stamp.Ok()) {
        stamp.Text(1, title_id);
        stamp.Text(2, custom_id);
        stamp.Int(3, now);
        stamp.Step();  // a missed time stamp does not fail the login
      }
      return Outcome::kFound;
    }
    // SQLITE_DONE means that no row matched; any other result here is a real error and must not
    // lead to a new account.
    if (rc != SQLITE_DONE) return fail("find account");
  }
  if (!create) return Outcome::kNotFound;
  // A fresh id collides with an existing one only by a 64-bit coincidence; try a few.
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::string id = NewPlayerId();
    Statement insert(db_,
                     "INSERT INTO accounts (title_id, custom_id, player_id, created_at,"
                     " last_login_at) VALUES (?1, ?2, ?3, ?4, ?4)");
    if (!insert.Ok()) return fail("create account");
    insert.Text(1, title_id);
    insert.Text(2, custom_id);
    insert.Text(3, id);
    insert.Int(4, now);
    int rc = insert.Step();
    if (rc == SQLITE_DONE) {
      *player_id = id;
      return Outcome::kCreated;
    }
    // Only a constraint failure is worth another id; other errors would not change with it.
    if (rc != SQLITE_CONSTRAINT) return fail("create account");
  }
  return fail("create account");
}

int64_t AccountStore::CountAccounts(const std::string& title_id) {
  std::lock_guard lock(mutex_);
  if (!db_) return -1;
  Statement count(db_, "SELECT COUNT(*) FROM accounts WHERE title_id = ?1");
  if (!count.Ok()) return -1;
  count.Text(1, title_id);
  // COUNT(*) gives a row even for a title without accounts, so 0 and the failure value -1 stay
  // distinct.
  return count.Step() == SQLITE_ROW ? count.ColumnInt(0) : -1;
}

}  // namespace zp::backend
