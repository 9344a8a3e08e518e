// The locale the suite's user interface runs in, as the suite's resource library maps it.
#include <string>

#include "NxRtMui.h"
#include "ZhqUtil.h"
#include "nxwin/locale.h"
#include "nxwin/modules.h"

namespace {

// The suite's default, US English, when the resource library is not there to ask.
constexpr LCID kDefaultLocale = 1033;

LCID mappedLocale() {
  HMODULE library = LoadLibraryW(NXRTMUI_MODULE_NAME);
  if (library == nullptr) return kDefaultLocale;
  LCID lcid = kDefaultLocale;
  if (const auto query =
          procAs<PFN_RtMUIGetMappedLocale>(GetProcAddress(library, NXRTMUI_EXPORT_NAME)))
    lcid = query();
  FreeLibrary(library);
  return lcid;
}

}  // namespace

void CZHQUtil::getLCID(std::u16string& lcid) {
  const std::string digits = std::to_string(mappedLocale());
  lcid.assign(digits.begin(), digits.end());
}
