/*
 * Picks the time-out a handle falls back to: the matching per-user registry value when it is a
 * usable non-zero REG_DWORD, otherwise the built-in default for that option.
 */
#include "timeout_defaults.h"

#include "nxwin/errors.h"
#include "nxwin/registry.h"
#include "nxwin/wininet.h"

namespace nx::net {
namespace {

constexpr DWORD kDefaultConnectMs = 60'000;
constexpr DWORD kDefaultSendMs = 30'000;
constexpr DWORD kDefaultReceiveMs = 30'000;
constexpr const char16_t* kSettingsKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

}  // namespace

// Any option other than connect or send is treated as the receive time-out.
DWORD defaultTimeout(DWORD option) {
  const char16_t* name = u"ReceiveTimeout";
  DWORD fallback = kDefaultReceiveMs;
  if (option == INTERNET_OPTION_CONNECT_TIMEOUT) {
    name = u"ConnectTimeout";
    fallback = kDefaultConnectMs;
  } else if (option == INTERNET_OPTION_SEND_TIMEOUT) {
    name = u"SendTimeout";
    fallback = kDefaultSendMs;
  }
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return fallback;
  DWORD type = 0;
  DWORD value = 0;
  DWORD size = sizeof value;
  const LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  // A value of another type or size, or 0, is ignored; a REG_SZ "5000" gives the fallback.
  if (status != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value || value == 0) return fallback;
  return value;
}

}  // namespace nx::net
