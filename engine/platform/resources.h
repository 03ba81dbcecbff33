#pragma once
// Read-only text resources of the application, by a relative path below content/resources/
// ("l10n/us.json"). The folder is looked for, in this order: one set with SetRoot; "resources"
// next to the executable; the source tree's content/resources (builds); the installed data
// folder (<prefix>/share/zp/resources next to <prefix>/bin, then /usr/share/zp/resources).
#include <filesystem>
#include <optional>
#include <string>

namespace zp {

struct Resources {
  /// The text of the resource at `path`; none when it is missing, unreadable, or the path is
  /// refused (empty, absolute, or stepping out of the folder with "..").
  static std::optional<std::string> LoadText(const std::string& path);
  /// Whether `path` is a relative path that stays inside the resource folder.
  static bool IsSafePath(const std::string& path);
  /// The resource folder in use; none when no candidate exists.
  static std::optional<std::filesystem::path> Root();
  /// Where a resource path would be read from (for messages), or the path itself without a root.
  static std::string Describe(const std::string& path);
  /// Uses `dir` as the resource folder (tests, --resources); an empty path restores the search.
  static void SetRoot(const std::filesystem::path& dir);
};

}  // namespace zp
