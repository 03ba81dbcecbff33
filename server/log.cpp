/*
 * Turns server events into single stderr lines and reads level names from text. Write escapes the
 * text first, then hands it to the sink if one is set, or else prints it with a UTC time and level
 * tag. One mutex covers both the sink and the output, so lines from several threads do not mix.
 */
#include "server/log.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace zp::server {

// Matching is exact and case-sensitive; on false, `*out` keeps its old value.
bool ParseLogLevel(const std::string& text, LogLevel* out) {
  static const std::pair<const char*, LogLevel> kNames[] = {{"debug", LogLevel::kDebug},
                                                            {"info", LogLevel::kInfo},
                                                            {"warn", LogLevel::kWarn},
                                                            {"error", LogLevel::kError},
                                                            {"off", LogLevel::kOff}};
  for (const auto& [name, level] : kNames) {
    if (text == name) {
      *out = level;
      return true;
    }
  }
  return false;
}

std::string EscapeForLog(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Unsigned, so that UTF-8 bytes from 0x80 up do not compare as negative and pass for control
    // characters.
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      out += fmt::format("\\x{:02x}", c);
    } else if (c == 0xc2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      // U+0080..U+009F in UTF-8, NEL (U+0085) among them.
      out += fmt::format("\\u{:04x}", static_cast<unsigned char>(text[++i]));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void Logger::SetSink(std::function<void(LogLevel, const std::string&)> sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
}

void Logger::Write(LogLevel level, const std::string& raw) {
  std::string line = EscapeForLog(raw);
  // Indexed by LogLevel's value, so the order must follow the enum.
  static const char* kTags[] = {"debug", "info", "warn", "error", "off"};
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%H:%M:%S", &tm);
  std::lock_guard lock(mutex_);
  // Runs with the mutex held: a sink that logs here or calls SetSink would deadlock.
  if (sink_) return sink_(level, line);
  std::fprintf(stderr, "%s.%03d zp-server %s: %s\n", stamp, static_cast<int>(ms.count()),
               kTags[static_cast<int>(level)], line.c_str());
}

}  // namespace zp::server
