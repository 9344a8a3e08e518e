// Locale names of Windows locale identifiers.
#pragma once

#include "nxwin/types.h"

constexpr int LOCALE_NAME_MAX_LENGTH = 85;

constexpr LCID LOCALE_NEUTRAL = 0x0000;
constexpr LCID LOCALE_INVARIANT = 0x007F;
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
constexpr LCID LOCALE_CUSTOM_DEFAULT = 0x0C00;
constexpr DWORD LOCALE_ALLOW_NEUTRAL_NAMES = 0x08000000u;

// The name Windows gives a locale ("en-US" for 1033, "zh-CN" for 2052, "es-ES_tradnl" for
// 1034). Returns the characters written with the terminator, or the size needed when
// `nameSize` is 0. The default LCIDs name the machine's UI locale; LOCALE_INVARIANT is the
// empty name; a neutral LCID (a language without a region, such as 0x0009) needs
// LOCALE_ALLOW_NEUTRAL_NAMES. Fails with 0 and ERROR_INVALID_PARAMETER for an LCID that
// has no name, ERROR_INSUFFICIENT_BUFFER for a short buffer, ERROR_INVALID_FLAGS.
int LCIDToLocaleName(LCID locale, LPWSTR name, int nameSize, DWORD flags);
