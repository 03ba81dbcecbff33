#pragma once
// Facts about the device the game runs on. On this desktop the platform is Linux; the phone
// values exist so tests (and tools) can play an iPhone or an Android phone through the override,
// which also stands in for the system language.
#include <optional>
#include <string>

namespace zp {

enum class DevicePlatform { kLinuxDesktop, kIPhone, kAndroid };

struct Device {
  /// The platform: kLinuxDesktop unless overridden.
  static DevicePlatform Platform();
  static bool IsIPhone() { return Platform() == DevicePlatform::kIPhone; }
  static bool IsAndroid() { return Platform() == DevicePlatform::kAndroid; }
  /// "Linux", "iPhone" or "Android".
  static const char* PlatformName(DevicePlatform platform);
  /// The user's preferred locale as language[_COUNTRY] ("pt_BR", "it"); "" when unknown.
  static std::string SystemLocale();
  /// The lower-case language code of SystemLocale() ("pt", "zh"); "" when unknown.
  static std::string SystemLanguage();
  /// The application's version text, "1.2.0".
  static std::string AppVersion();
  /// The application's identifier.
  static std::string AppIdentifier();

  /// Plays another platform until cleared.
  static void OverridePlatform(DevicePlatform platform);
  /// Plays another system locale ("de_AT", "zh-Hant", "C") until cleared.
  static void OverrideLocale(const std::string& locale);
  /// Back to the real device.
  static void ClearOverrides();
  /// The locale text of LANG-style settings reduced to language[_COUNTRY]; "" for C and POSIX.
  static std::string NormaliseLocale(const std::string& text);
};

}  // namespace zp
