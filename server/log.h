#pragma once
// The server's log: one line per event on stderr, filtered by level, and the refusal counters.
#include <fmt/format.h>
#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "engine/net/protocol.h"

namespace zp::server {

enum class LogLevel { kDebug = 0, kInfo = 1, kWarn = 2, kError = 3, kOff = 4 };
/// Parses "debug", "info", "warn", "error", "off"; false otherwise.
bool ParseLogLevel(const std::string& text, LogLevel* out);

class Logger {
 public:
  explicit Logger(LogLevel level = LogLevel::kInfo) : level_(level) {}
  void SetLevel(LogLevel level) { level_ = level; }
  bool Enabled(LogLevel level) const { return level >= level_; }
  /// Writes one line when the level is enabled, its control characters escaped so that a
  /// client's text cannot start a line of its own.
  void Write(LogLevel level, const std::string& line);
  /// Sends the lines (escaped, without stamp) to `sink` instead of stderr (tests); null resets.
  void SetSink(std::function<void(LogLevel, const std::string&)> sink);
  template <class... A>
  void Info(fmt::format_string<A...> f, A&&... a) {
    if (Enabled(LogLevel::kInfo)) Write(LogLevel::kInfo, fmt::format(f, std::forward<A>(a)...));
  }
  template <class... A>
  void Warn(fmt::format_string<A...> f, A&&... a) {
    if (Enabled(LogLevel::kWarn)) Write(LogLevel::kWarn, fmt::format(f, std::forward<A>(a)...));
  }
  template <class... A>
  void Debug(fmt::format_string<A...> f, A&&... a) {
    if (Enabled(LogLevel::kDebug)) Write(LogLevel::kDebug, fmt::format(f, std::forward<A>(a)...));
  }

 private:
  std::atomic<LogLevel> level_;
  std::mutex mutex_;
  std::function<void(LogLevel, const std::string&)> sink_;
};

/// The text with C0 and C1 control characters and DEL written as \n, \t, \r, \xNN or \u00NN
/// (and the backslash as \\), so that it stays on one line.
std::string EscapeForLog(const std::string& text);

/// How many times each error code was used to refuse something; readable from any thread.
class RefusalCounters {
 public:
  /// Counts one refusal and returns the new count.
  uint64_t Add(net::ErrorCode code) { return ++counts_[Index(code)]; }
  uint64_t Get(net::ErrorCode code) const { return counts_[Index(code)].load(); }

 private:
  static size_t Index(net::ErrorCode code) {
    auto i = static_cast<size_t>(code);
    return i < kSize ? i : 0;
  }
  static constexpr size_t kSize = 32;
  std::array<std::atomic<uint64_t>, kSize> counts_{};
};

}  // namespace zp::server
