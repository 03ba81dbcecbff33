/*
 * Keeps one process-wide store in a function-local static, which starts empty. Opening fills that
 * slot after closing what was there, and reads and writes reach it through Store(), which throws
 * while the slot is empty.
 */
#include "engine/platform/prefs.h"

#include <memory>

#include "engine/core/statics.h"

namespace zp {
namespace {
std::unique_ptr<PrefStore>& Current() {
  static std::unique_ptr<PrefStore> store;
  return store;
}
}  // namespace

ZP_ON_STATICS_RESET(Prefs) {
  Current().reset();
}

void Prefs::Open(const std::filesystem::path& data_dir) {
  // When the flush inside Close() throws, the old store stays open and the new file is not
  // touched.
  Close();
  // Close() has already emptied the slot, so if OpenFile throws, no store is open afterwards.
  Current() = PrefStore::OpenFile(data_dir / kFileName);
}

void Prefs::OpenInMemory() {
  Close();
  Current() = PrefStore::OpenInMemory();
}

void Prefs::Close() {
  if (!Current()) return;
  // Flush first so a failure reaches the caller; the store stays open to retry.
  Current()->Flush();
  Current().reset();
}

bool Prefs::IsOpen() {
  return Current() != nullptr;
}

PrefStore& Prefs::Store() {
  if (!Current()) throw PrefsError("the preference store is not open (zp::Prefs::Open)");
  return *Current();
}

std::string Prefs::GetString(const std::string& key, const std::string& default_value) {
  return Store().GetString(key).value_or(default_value);
}

int Prefs::GetInt(const std::string& key, int default_value) {
  return Store().GetInt(key).value_or(default_value);
}

bool Prefs::HasKey(const std::string& key) {
  return Store().HasKey(key);
}
void Prefs::SetString(const std::string& key, const std::string& value) {
  Store().SetString(key, value);
}
void Prefs::SetInt(const std::string& key, int value) {
  Store().SetInt(key, value);
}
void Prefs::DeleteKey(const std::string& key) {
  Store().DeleteKey(key);
}
void Prefs::Flush() {
  Store().Flush();
}

}  // namespace zp
