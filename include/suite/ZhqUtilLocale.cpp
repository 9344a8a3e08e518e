// The locale the suite's user interface runs in, as the suite's resource library maps it.
#include <string>

#include "NxRtMui.h"
#include "NxUtil.h"
#include "ZhqUtil.h"
#include "nxwin/locale.h"
#include "nxwin/modules.h"

namespace {

// The suite's default, US English, when the resource library is not there to ask.
constexpr LCID kDefaultLocale = 1033;

// The library by its full path in the suite's folder, as the suite's own loader finds it:
// the process's search path is narrowed to System32, where the suite does not install it.
HMODULE loadResourceLibrary() {
  char16_t folder[CNxUtil::kPathChars] = {};
  if (CNxUtil::NxGetWSPKPath(folder) != 0 || folder[0] == u'\0') return nullptr;
  const std::u16string path = std::u16string(folder) + NXRTMUI_MODULE_NAME;
  return LoadLibraryW(path.c_str());
}

LCID mappedLocale() {
  HMODULE library = loadResourceLibrary();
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
