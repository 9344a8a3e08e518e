#include "NxUtil.h"

#include <array>
#include <string>

#include "RegistryHelpers.h"
#include "ZhqUtilRegistry.h"
#include "nxwin/errors.h"
#include "nxwin/known_folders.h"
#include "nxwin/registry.h"

namespace {

// The suite's own subscription-manager COM server, whose file sits in the suite's folder.
constexpr const char16_t* kServerClsidKey = u"CLSID\\{7323885B-407F-4839-9695-96F545FF6286}";
// Capacity of the work buffer, terminator included.
constexpr std::size_t kWorkChars = 520;
// The C runtime's "out of range" code for a text that does not fit.
constexpr DWORD kOutOfRange = 34;

std::u16string installDir() {
  std::u16string text;
  DWORD type = REG_NONE;
  const DWORD rc =
      nx::suite::readRegistryText(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex\\ZHQ", u"Install Dir",
                                  kWorkChars * 2, REGOPT_VIEW_64, text, &type);
  if (rc != 0 || type != REG_SZ) return {};
  return text;
}

// The default value of the first of the server's two registration keys that opens, in any
// registry view; empty when none opens or the value is empty.
std::u16string registeredServerPath() {
  static constexpr const char16_t* kServerKinds[] = {u"\\InprocServer32", u"\\LocalServer32"};
  static constexpr REGSAM kAccess[] = {KEY_QUERY_VALUE, KEY_QUERY_VALUE | KEY_WOW64_32KEY,
                                       KEY_QUERY_VALUE | KEY_WOW64_64KEY};
  HKEY key = nullptr;
  for (const char16_t* kind : kServerKinds) {
    const std::u16string path = std::u16string(kServerClsidKey) + kind;
    for (REGSAM access : kAccess) {
      if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, access, &key) == ERROR_SUCCESS) break;
      key = nullptr;
    }
    if (key != nullptr) break;
  }
  if (key == nullptr) return {};

  // One unit more than the byte size that the query may fill keeps the text terminated.
  std::array<char16_t, kWorkChars + 1> buffer{};
  DWORD size = kWorkChars * 2;
  const LSTATUS rc = RegQueryValueExW(key, nullptr, nullptr, nullptr,
                                      reinterpret_cast<BYTE*>(buffer.data()), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return {};

  std::u16string text = nx::suite::textUpToTerminator(buffer.data(), kWorkChars);
  if (text.size() > 2 && text.front() == u'"' && text.back() == u'"')
    text = text.substr(1, text.size() - 2);
  if (text.empty()) return {};
  // The server's folder, keeping the backslash; a backslash in front is not a folder.
  const auto slash = text.rfind(u'\\');
  if (slash != std::u16string::npos && slash != 0) text.resize(slash + 1);
  return text;
}

bool programFilesSuiteDir(std::u16string& text) {
  std::array<char16_t, MAX_PATH> folder{};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT,
                              folder.data())))
    return false;
  text = nx::suite::textUpToTerminator(folder.data(), folder.size());
  // S_FALSE leaves the path empty: the folder is not known either.
  if (text.empty()) return false;
  text += u"\\Norvex\\ZHQ";
  return true;
}

}  // namespace

DWORD CNxUtil::NxGetWSPKPath(char16_t* path) {
  if (path == nullptr) return ERROR_INVALID_PARAMETER;

  std::u16string text = installDir();
  if (text.empty()) text = registeredServerPath();
  if (text.empty() && !programFilesSuiteDir(text)) {
    path[0] = u'\0';
    return ERROR_NO_DATA;
  }
  if (text.back() != u'\\') text += u'\\';
  if (text.size() >= kWorkChars) {
    path[0] = u'\0';
    return kOutOfRange;
  }

  const std::size_t skip = text.front() == u'"' ? 1 : 0;
  if (text.size() - skip >= kPathChars) {
    path[0] = u'\0';
    return kOutOfRange;
  }
  text.copy(path, text.size() - skip, skip);
  path[text.size() - skip] = u'\0';
  return 0;
}
