/*
 * Converts an LCID to a locale name by loading Kernel32.dll, finding LCIDToLocaleName at run time
 * and calling it into a fixed buffer of MAX_PATH characters. Every failure is logged, frees the
 * library when it was loaded, and returns the same result through failed().
 */
#include "LocaleName.h"

#include <array>

#include "LogRecord.h"
#include "nxwin/errors.h"
#include "nxwin/locale.h"
#include "nxwin/modules.h"

namespace {

using LCIDToLocaleNameFn = decltype(&LCIDToLocaleName);

constexpr const char16_t* kFunction = u"CNxOCRollback::ConvertLCIDtoLocale";
constexpr const char16_t* kFile = u"NxOCRollBack";
// The code that every failure of the conversion reports to the caller.
constexpr DWORD kConversionFailed = 7;
constexpr int kLocaleNameChars = MAX_PATH;

OpTextResult failed() { return OpTextResult{false, u"", kConversionFailed}; }

}  // namespace

OpTextResult ConvertLCIDtoLocale(LCID lcid) {
  using ETWLogging::LogRecord;
  HMODULE kernel = LoadLibraryW(u"Kernel32.dll");
  if (kernel == nullptr) {
    LogRecord(ETWLogging::LOG_ERROR, 759, kFunction, kFile) << u"Load library failed";
    return failed();
  }
  LogRecord(ETWLogging::LOG_INFORMATION, 762, kFunction, kFile) << u"Load library success";

  const auto toName = procAs<LCIDToLocaleNameFn>(GetProcAddress(kernel, "LCIDToLocaleName"));
  if (toName == nullptr) {
    const DWORD error = GetLastError();
    LogRecord(ETWLogging::LOG_ERROR, 766, kFunction, kFile)
        << u"Error in GetProcAddress:: Error" << error;
    FreeLibrary(kernel);
    return failed();
  }

  std::array<char16_t, kLocaleNameChars> name{};
  // LCIDToLocaleName returns 0 on failure, and the GetLastError value logged here gives the
  // reason.
  if (toName(lcid, name.data(), kLocaleNameChars, 0) == 0) {
    const DWORD error = GetLastError();
    LogRecord(ETWLogging::LOG_ERROR, 773, kFunction, kFile)
        << kFunction << u"Fail in retreiving the Locale Name with error code::" << error;
    FreeLibrary(kernel);
    return failed();
  }
  // Copies the name up to the terminator the call wrote; the buffer was zero-filled, so the text
  // is always terminated.
  std::u16string text(name.data());
  FreeLibrary(kernel);
  return OpTextResult{true, std::move(text), 0};
}
