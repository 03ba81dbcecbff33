#include "server/log.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace zp::server {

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

void Logger::Write(LogLevel level, const std::string& line) {
  static const char* kTags[] = {"debug", "info", "warn", "error", "off"};
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%H:%M:%S", &tm);
  std::lock_guard lock(mutex_);
  std::fprintf(stderr, "%s.%03d zp-server %s: %s\n", stamp, static_cast<int>(ms.count()),
               kTags[static_cast<int>(level)], line.c_str());
}

}  // namespace zp::server
