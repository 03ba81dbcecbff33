#pragma once
// A prepared SQLite statement that finalises itself. Values only ever go in through Bind, never
// into the SQL text.
#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace zp {

class SqliteStatement {
 public:
  /// Prepares `sql` on `db`; Ok() tells whether it worked.
  SqliteStatement(sqlite3* db, const char* sql) {
    rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
  }
  ~SqliteStatement() { sqlite3_finalize(stmt_); }
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  /// Whether the statement was prepared and every bind so far succeeded.
  bool Ok() const { return rc_ == SQLITE_OK && stmt_ != nullptr; }
  /// Binds text to parameter `i` (1-based).
  void Bind(int i, const std::string& text) {
    if (Ok()) {
      rc_ =
          sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
  }
  /// Binds an integer to parameter `i` (1-based).
  void Bind(int i, int64_t value) {
    if (Ok()) rc_ = sqlite3_bind_int64(stmt_, i, value);
  }
  void Bind(int i, int value) { Bind(i, static_cast<int64_t>(value)); }
  /// SQLITE_ROW, SQLITE_DONE or the error code of the preparation, a bind or the step.
  int Step() { return Ok() ? sqlite3_step(stmt_) : rc_; }
  /// Whether column `c` of the current row holds an integer.
  bool IsInteger(int c) const { return sqlite3_column_type(stmt_, c) == SQLITE_INTEGER; }
  /// Column `c` of the current row as text (embedded NULs kept).
  std::string ColumnText(int c) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c));
    return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, c)))
                : std::string();
  }
  /// Column `c` of the current row as an integer.
  int64_t ColumnInt(int c) const { return sqlite3_column_int64(stmt_, c); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_ERROR;
};

}  // namespace zp
