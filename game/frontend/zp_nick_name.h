#pragma once
// What a typed nickname becomes before it is stored: control characters (and bytes that are not
// UTF-8) removed, spaces trimmed at both ends, at most MAX_LENGTH code points. A name that is
// empty after that is refused. Labels show the name with markup off, exactly as typed.
#include <optional>
#include <string>

struct ZPNickName {
  static constexpr int MAX_LENGTH = 16;
  /// The name to store, or none when nothing is left of it.
  static std::optional<std::string> Clean(const std::string& typed);
};
