/*
 * Answers what platform, locale and application the game is running as, checking a shared set of
 * overrides before the real system. The platform falls back to Linux. The locale comes from the
 * override, then SDL, then the environment, and each of these passes through the same normaliser,
 * so callers see one format. A statics reset drops the overrides.
 */
#include "engine/platform/device.h"

#include <SDL2/SDL_locale.h>
#include <SDL2/SDL_stdinc.h>

#include <cctype>
#include <cstdlib>

#include "engine/core/statics.h"

#ifndef ZP_APP_VERSION
#define ZP_APP_VERSION "1.2.0"
#endif

namespace zp {
namespace {
struct Overrides {
  std::optional<DevicePlatform> platform;
  std::optional<std::string> locale;
};
Overrides& Current() {
  static Overrides o;
  return o;
}

std::string FromSdl() {
  SDL_Locale* locales = SDL_GetPreferredLocales();
  if (!locales) return "";
  std::string out;
  // The first entry is the user's most preferred locale; a country is appended only when there is
  // one.
  if (locales[0].language) {
    out = locales[0].language;
    if (locales[0].country) out += std::string("_") + locales[0].country;
  }
  SDL_free(locales);
  return out;
}

std::string FromEnvironment() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    // A variable that is set but empty counts as unset, so the next name is tried.
    if (const char* v = std::getenv(name); v && v[0]) return v;
  }
  return "";
}
}  // namespace

ZP_ON_STATICS_RESET(Device) {
  Current() = {};
}

DevicePlatform Device::Platform() {
  return Current().platform.value_or(DevicePlatform::kLinuxDesktop);
}

const char* Device::PlatformName(DevicePlatform platform) {
  switch (platform) {
    case DevicePlatform::kIPhone:
      return "iPhone";
    case DevicePlatform::kAndroid:
      return "Android";
    case DevicePlatform::kLinuxDesktop:
      break;
  }
  return "Linux";
}

// Parsing stops at the first character that fits neither part, which drops charset and modifier:
// "pt_BR.UTF-8" gives "pt_BR", "zh-Hant" gives "zh_Hant" and "C.UTF-8" gives "". The country keeps
// its case.
std::string Device::NormaliseLocale(const std::string& text) {
  // language[_-]COUNTRY[.charset][@modifier]
  std::string language, country;
  size_t i = 0;
  while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]))) {
    language += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i++])));
  }
  if (i < text.size() && (text[i] == '_' || text[i] == '-')) {
    ++i;
    while (i < text.size() && std::isalnum(static_cast<unsigned char>(text[i])))
      country += text[i++];
  }
  if (language.empty() || language == "c" || language == "posix") return "";
  return country.empty() ? language : language + "_" + country;
}

std::string Device::SystemLocale() {
  // An override is final: "C" yields "" here without asking SDL or the environment.
  if (Current().locale) return NormaliseLocale(*Current().locale);
  std::string sdl = NormaliseLocale(FromSdl());
  return sdl.empty() ? NormaliseLocale(FromEnvironment()) : sdl;
}

std::string Device::SystemLanguage() {
  std::string locale = SystemLocale();
  // Without an underscore find returns npos, and substr then keeps the whole text.
  return locale.substr(0, locale.find('_'));
}

std::string Device::AppVersion() {
  return ZP_APP_VERSION;
}

std::string Device::AppIdentifier() {
  return "org.zp.ragdollparty";
}

void Device::OverridePlatform(DevicePlatform platform) {
  Current().platform = platform;
}
void Device::OverrideLocale(const std::string& locale) {
  Current().locale = locale;
}
void Device::ClearOverrides() {
  Current() = {};
}

}  // namespace zp
