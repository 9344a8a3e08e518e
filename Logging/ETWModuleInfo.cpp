/*
 * Finds the module that holds this code by the address of a static object, then reads its full
 * path, its folder and its file version, once per process. FullModulePath grows its buffer until
 * the path fits. ReadModuleFileVersion takes the FileVersion string of the first translation in
 * the version resource and hands it to DottedFileVersion, which parses four comma-separated
 * numbers with scanUnsigned. ProcessModuleInfo keeps the result in a function-local static, so
 * only the first call does the work and later calls return the same object.
 */
#include "ETWModuleInfo.h"

#include <vector>

#include "WideFormat.h"
#include "nxwin/modules.h"
#include "nxwin/version.h"

namespace ETWLogging::internal {

namespace {

// One static object of this module; its address names the module.
const char kModuleAnchor = 0;

// Reads an unsigned number as %u does; false when there are no digits.
bool scanUnsigned(const std::u16string& text, std::size_t& pos, DWORD& value) {
  while (pos < text.size() && (text[pos] == u' ' || (text[pos] >= u'\t' && text[pos] <= u'\r'))) ++pos;
  // A leading '+' is skipped as %u allows; a '-' leaves no digits to read, so the call returns
  // false.
  if (pos < text.size() && text[pos] == u'+') ++pos;
  const std::size_t start = pos;
  std::uint64_t v = 0;
  while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9') {
    v = v * 10 + static_cast<std::uint64_t>(text[pos] - u'0');
    // The value sticks at the DWORD maximum instead of wrapping: "99999999999" yields 4294967295.
    if (v > 0xFFFFFFFFull) v = 0xFFFFFFFFull;  // strtoul saturates
    ++pos;
  }
  value = static_cast<DWORD>(v);
  // True only when at least one digit was read; pos has still moved past any blanks and '+'.
  return pos > start;
}

ETWModuleInfo buildModuleInfo() {
  ETWModuleInfo info;
  HMODULE module = nullptr;
  // The unchanged-refcount flag means the handle needs no FreeLibrary; on failure all three fields
  // stay empty.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&kModuleAnchor), &module))
    return info;
  info.path = FullModulePath(module);
  const std::size_t slash = info.path.rfind(u'\\');
  // The folder keeps its trailing backslash: "C:\\A\\b.dll" gives "C:\\A\\".
  if (slash != std::u16string::npos) info.folder = info.path.substr(0, slash + 1);
  info.version = ReadModuleFileVersion(info.path);
  return info;
}

}  // namespace

std::u16string FullModulePath(HMODULE module) {
  std::vector<char16_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    // A result equal to the buffer size means the path was cut, so the buffer doubles (260, 520,
    // ...) and the call repeats.
    if (n < buffer.size()) return std::u16string(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

std::u16string DottedFileVersion(const std::u16string& version) {
  DWORD parts[4] = {};
  std::size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    if (!scanUnsigned(version, pos, parts[i])) return version;
    if (i < 3) {
      if (pos >= version.size() || version[pos] != u',') return version;
      ++pos;
    }
  }
  return nx::format::format(u"%u.%u.%u.%u", parts[0], parts[1], parts[2], parts[3]);
}

std::u16string ReadModuleFileVersion(const std::u16string& path) {
  if (path.empty()) return {};
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  if (size == 0) return {};
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(path.c_str(), handle, size, block.data())) return {};
  void* translations = nullptr;
  UINT length = 0;
  // At least one language/code-page pair of two WORDs is needed to build the query.
  if (!VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &translations, &length) ||
      length < 2 * sizeof(WORD))
    return {};
  const auto* pair = static_cast<const WORD*>(translations);
  const std::u16string query =
      nx::format::format(u"\\StringFileInfo\\%04x%04x\\FileVersion", pair[0], pair[1]);
  void* value = nullptr;
  if (!VerQueryValueW(block.data(), query.c_str(), &value, &length) || !value || length == 0) return {};
  const auto* text = static_cast<const char16_t*>(value);
  std::u16string version(text, length);
  // The returned length can count the terminator, so the text is cut at its first NUL before
  // parsing.
  if (const auto nul = version.find(u'\0'); nul != std::u16string::npos) version.resize(nul);
  return DottedFileVersion(version);
}

const ETWModuleInfo& ProcessModuleInfo() {
  static const ETWModuleInfo info = buildModuleInfo();
  return info;
}

}  // namespace ETWLogging::internal
