//===- platform/win32/settings_key.h - Registry keys ------------*- C++ -*-===//
//
// 64-bit Windows keeps HKEY_LOCAL_MACHINE\Software in two views: a 32-bit
// program reads the 32-bit one (shown to others under WOW6432Node), a
// 64-bit program its own. The 32-bit program reads its own view only. The
// 64-bit program reads the 32-bit view first, so that a setting made for
// the 32-bit program counts for both, and then its own, so that one made
// there counts too. HKEY_CURRENT_USER\Software is one for both views.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_PLATFORM_WIN32_SETTINGS_KEY_H
#define VEXMOR_PLATFORM_WIN32_SETTINGS_KEY_H

#include <windows.h>

#include <optional>

namespace vexmor {

/// The registry views the program reads, in order.
#if defined(_WIN64)
inline constexpr REGSAM SettingsViews[] = {KEY_WOW64_32KEY, KEY_WOW64_64KEY};
#else
inline constexpr REGSAM SettingsViews[] = {0}; // the program's own
#endif

/// Reads the key Root\Path with Read, an open key to an optional value, in
/// each view that has the key, until one gives a value. Found, when given,
/// tells whether any view had the key.
template <typename ReadFunction>
auto ReadSettingsKey(HKEY Root, const char *Path, ReadFunction Read,
                     bool *Found = nullptr) -> decltype(Read(HKEY{})) {
  if (Found)
    *Found = false;
  for (const REGSAM View : SettingsViews) {
    HKEY Key;
    if (RegOpenKeyExA(Root, Path, 0, KEY_QUERY_VALUE | View, &Key) !=
        ERROR_SUCCESS)
      continue;
    if (Found)
      *Found = true;
    auto Value = Read(Key);
    RegCloseKey(Key);
    if (Value)
      return Value;
  }
  return std::nullopt;
}

} // namespace vexmor

#endif // VEXMOR_PLATFORM_WIN32_SETTINGS_KEY_H
