/*
 * Finds the resource folder and reads whole files from it. An explicit root wins; otherwise Root()
 * tests its candidates on every call and caches nothing, so a folder that appears later is picked
 * up. LoadText checks the path first, then joins it to the root and turns each failure into an
 * empty optional.
 */
#include "engine/platform/resources.h"

#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "engine/core/statics.h"

namespace zp {
namespace fs = std::filesystem;
namespace {

fs::path& ExplicitRoot() {
  static fs::path root;
  return root;
}

fs::path ExecutableDir() {
  std::error_code ec;
  // Linux exposes the running binary as this link. On an error the result is an empty path, and
  // Root() skips both candidates that depend on it.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

bool IsDir(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && fs::is_directory(p, ec);
}

}  // namespace

ZP_ON_STATICS_RESET(Resources) {
  ExplicitRoot().clear();
}

void Resources::SetRoot(const fs::path& dir) {
  ExplicitRoot() = dir;
}

std::optional<fs::path> Resources::Root() {
  // Returned without checking that it exists, so a wrong folder set here does not fall back to the
  // search.
  if (!ExplicitRoot().empty()) return ExplicitRoot();
  std::vector<fs::path> candidates;
  fs::path exe_dir = ExecutableDir();
  if (!exe_dir.empty()) candidates.push_back(exe_dir / "resources");
#ifdef ZP_SOURCE_DIR
  candidates.push_back(fs::path(ZP_SOURCE_DIR) / "content" / "resources");
#endif
  // For /opt/zp/bin/game this gives /opt/zp/share/zp/resources.
  if (!exe_dir.empty()) candidates.push_back(exe_dir.parent_path() / "share" / "zp" / "resources");
  candidates.push_back("/usr/share/zp/resources");
  for (const auto& c : candidates) {
    if (IsDir(c)) return c;
  }
  return std::nullopt;
}

bool Resources::IsSafePath(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  fs::path p(path);
  if (p.is_absolute() || p.has_root_name() || p.has_root_directory()) return false;
  // Compares whole components: "a/../b" is refused, while "a..b" is an ordinary name.
  for (const auto& part : p) {
    if (part == "..") return false;
  }
  return true;
}

std::string Resources::Describe(const std::string& path) {
  auto root = Root();
  return root ? (*root / path).string() : path;
}

std::optional<std::string> Resources::LoadText(const std::string& path) {
  if (!IsSafePath(path)) return std::nullopt;
  auto root = Root();
  if (!root) return std::nullopt;
  fs::path file = *root / path;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

}  // namespace zp
