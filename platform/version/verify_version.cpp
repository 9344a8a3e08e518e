// VerSetConditionMask, VerifyVersionInfoW and IsWow64Process, answered from the machine's
// OS profile.
#include "nxwin/errors.h"
#include "nxwin/handles.h"
#include "nxwin/machine.h"
#include "nxwin/version.h"

namespace {

// Each type bit owns three bits of the condition mask, at three times its bit index.
int bitIndex(DWORD typeBit) {
  // Counts right shifts until one bit remains: 0x20 gives 5, so its condition sits at mask bits 15
  // to 17. With several bits set, the highest one decides.
  int index = 0;
  while (typeBit > 1) {
    typeBit >>= 1;
    ++index;
  }
  return index;
}

BYTE conditionOf(DWORDLONG mask, DWORD typeBit) {
  return static_cast<BYTE>((mask >> (3 * bitIndex(typeBit))) & 0x7);
}

bool isOrdering(BYTE c) { return c >= VER_EQUAL && c <= VER_LESS_EQUAL; }

bool holds(DWORD actual, BYTE condition, DWORD required) {
  switch (condition) {
    case VER_EQUAL: return actual == required;
    case VER_GREATER: return actual > required;
    case VER_GREATER_EQUAL: return actual >= required;
    case VER_LESS: return actual < required;
    case VER_LESS_EQUAL: return actual <= required;
    // Any other condition, including VER_AND and VER_OR, never holds; callers screen conditions
    // with isOrdering first.
    default: return false;
  }
}

// Invalid is kept apart from Fails because it leads to ERROR_INVALID_PARAMETER instead of
// ERROR_OLD_WIN_VERSION.
enum class Outcome { Holds, Fails, Invalid };

// Major, minor, service-pack major and minor form one version number: the first level
// (from the top) where the system differs from the record decides with that level's
// condition; when every asked level is equal, the last one's condition decides.
Outcome compareVersion(const nx::machine::OsProfile& os, const OSVERSIONINFOEXW& want, DWORD typeMask,
                       DWORDLONG conditions) {
  const struct {
    DWORD type;
    DWORD actual;
    DWORD required;
  } levels[] = {
      {VER_MAJORVERSION, os.majorVersion, want.dwMajorVersion},
      {VER_MINORVERSION, os.minorVersion, want.dwMinorVersion},
      {VER_SERVICEPACKMAJOR, os.servicePackMajor, want.wServicePackMajor},
      {VER_SERVICEPACKMINOR, os.servicePackMinor, want.wServicePackMinor},
  };
  // Holds the condition of the deepest asked level. It is used only when every asked level matches
  // exactly.
  BYTE lastCondition = 0;
  for (const auto& level : levels) {
    if (!(typeMask & level.type)) continue;
    const BYTE c = conditionOf(conditions, level.type);
    if (!isOrdering(c)) return Outcome::Invalid;
    // The first differing level decides alone: a system at 10.0 against a required 6.3 with
    // VER_GREATER_EQUAL on major holds at once, and minor is never compared.
    if (level.actual != level.required)
      return holds(level.actual, c, level.required) ? Outcome::Holds : Outcome::Fails;
    lastCondition = c;
  }
  if (lastCondition == 0) return Outcome::Holds;  // no version level asked
  // All asked levels are equal here, so comparing 0 with 0 gives equality's answer:
  // VER_GREATER_EQUAL holds and VER_GREATER fails.
  return holds(0, lastCondition, 0) ? Outcome::Holds : Outcome::Fails;
}

Outcome compareSingle(DWORD actual, DWORD required, BYTE condition) {
  if (!isOrdering(condition)) return Outcome::Invalid;
  return holds(actual, condition, required) ? Outcome::Holds : Outcome::Fails;
}

Outcome compareSuites(WORD actual, WORD required, BYTE condition) {
  // With VER_AND every required bit must be present: actual 0x0300 against required 0x0100 holds.
  // With VER_OR one shared bit is enough. Other conditions compare the masks as numbers.
  if (condition == VER_AND) return (actual & required) == required ? Outcome::Holds : Outcome::Fails;
  if (condition == VER_OR) return (actual & required) != 0 ? Outcome::Holds : Outcome::Fails;
  return compareSingle(actual, required, condition);
}

}  // namespace

ULONGLONG VerSetConditionMask(ULONGLONG conditionMask, DWORD typeMask, BYTE condition) {
  // Each set type bit gets its three bits cleared and then rewritten, so a later call for the same
  // type replaces the earlier condition. Only the condition's low three bits are kept.
  if (typeMask == 0 || condition == 0) return conditionMask;
  for (DWORD bit = 1; bit <= VER_PRODUCT_TYPE; bit <<= 1) {
    if (!(typeMask & bit)) continue;
    const int shift = 3 * bitIndex(bit);
    conditionMask &= ~(static_cast<ULONGLONG>(0x7) << shift);
    conditionMask |= static_cast<ULONGLONG>(condition & 0x7) << shift;
  }
  return conditionMask;
}

BOOL VerifyVersionInfoW(LPOSVERSIONINFOEXW info, DWORD typeMask, DWORDLONG conditionMask) {
  if (!info || typeMask == 0 || conditionMask == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const nx::machine::OsProfile& os = nx::machine::profile();
  // Every comparison is evaluated before any is judged. The system's suite mask is fixed to
  // VER_SUITE_SINGLEUSERTS.
  Outcome outcomes[] = {
      compareVersion(os, *info, typeMask, conditionMask),
      typeMask & VER_BUILDNUMBER
          ? compareSingle(os.buildNumber, info->dwBuildNumber, conditionOf(conditionMask, VER_BUILDNUMBER))
          : Outcome::Holds,
      typeMask & VER_PLATFORMID
          ? compareSingle(os.platformId, info->dwPlatformId, conditionOf(conditionMask, VER_PLATFORMID))
          : Outcome::Holds,
      typeMask & VER_PRODUCT_TYPE
          ? compareSingle(os.productType, info->wProductType, conditionOf(conditionMask, VER_PRODUCT_TYPE))
          : Outcome::Holds,
      typeMask & VER_SUITENAME
          ? compareSuites(VER_SUITE_SINGLEUSERTS, info->wSuiteMask, conditionOf(conditionMask, VER_SUITENAME))
          : Outcome::Holds,
  };
  bool allHold = true;
  for (Outcome o : outcomes) {
    // An invalid condition wins over a failed comparison, whatever their order in the array.
    if (o == Outcome::Invalid) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    allHold = allHold && o == Outcome::Holds;
  }
  if (!allHold) {
    // Any failed comparison reports this error, whichever direction the condition pointed.
    SetLastError(ERROR_OLD_WIN_VERSION);
    return FALSE;
  }
  return TRUE;
}

BOOL IsWow64Process(HANDLE process, BOOL* wow64) {
  if (!wow64) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // GetCurrentProcess() is the pseudo handle -1; other processes are open kernel handles.
  if (process != INVALID_HANDLE_VALUE && !nx::kernel::lookupHandle(process)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *wow64 = FALSE;
  return TRUE;
}
