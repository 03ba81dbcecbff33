#pragma once
// Backend accounts in SQLite: one row per (title id, custom id), each with the backend's own
// player id. Every statement binds its values; callers may use the store from several threads.
#include <cstdint>
#include <mutex>
#include <string>

struct sqlite3;

namespace zp::backend {

class AccountStore {
 public:
  AccountStore() = default;
  ~AccountStore();
  AccountStore(const AccountStore&) = delete;
  AccountStore& operator=(const AccountStore&) = delete;

  /// Opens or creates the database file; "" or ":memory:" keeps it in memory. False (and a reason)
  /// when the file cannot be opened or its table made.
  bool Open(const std::string& path, std::string* error);
  /// Closes the database; nothing when none is open.
  void Close();
  /// True while a database is open.
  bool IsOpen() const;

  enum class Outcome { kFound, kCreated, kNotFound, kFailed };
  /// Finds the account of a custom id and stamps its login time, or makes it when `create` is
  /// set; `player_id` receives the account's id. kFailed leaves a reason in `error`.
  Outcome Login(const std::string& title_id, const std::string& custom_id, bool create,
                std::string* player_id, std::string* error);
  /// Accounts of a title; -1 on a failure.
  int64_t CountAccounts(const std::string& title_id);

 private:
  bool Exec(const char* sql, std::string* error);
  std::string NewPlayerId();

  mutable std::mutex mutex_;
  sqlite3* db_ = nullptr;
  uint64_t id_state_ = 0;
};

}  // namespace zp::backend
