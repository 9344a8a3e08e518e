// The ANSI forms: names and string data convert through the machine's ANSI code page;
// strings are stored as UTF-16, as the wide calls store them.
#include <cstring>
#include <optional>
#include <string>

#include "nxwin/codepage.h"
#include "nxwin/errors.h"
#include "nxwin/registry.h"
#include "value_store.h"

using nx::registry::detail::deliverBytes;
using nx::registry::detail::readValue;

namespace {

bool isStringType(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

bool isAscii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Converts `count` bytes of ANSI text (terminators included as they come).
// A count of -1 takes the NUL-terminated text with its terminator. ASCII, which every
// ANSI page keeps, widens byte for byte without a trip through the converter.
DWORD ansiToWide(const char* text, int count, std::u16string* out) {
  out->clear();
  if (count == 0) return ERROR_SUCCESS;
  if (text == nullptr) return ERROR_INVALID_PARAMETER;
  // With -1 the terminator is counted: "ab" gives 3 bytes and 3 units, the last one u'\0'.
  const std::size_t size = count < 0 ? std::strlen(text) + 1 : static_cast<std::size_t>(count);
  const std::string_view bytes(text, size);
  // The shortcut needs both conditions: ASCII-only text and a code page that maps ASCII unchanged.
  if (isAscii(bytes) && nx::codepage::keepsAscii(CP_ACP)) {
    out->assign(bytes.begin(), bytes.end());
    return ERROR_SUCCESS;
  }
  return nx::codepage::appendWide(CP_ACP, bytes, *out);
}

// A name or path: null stays null.
class WideName {
 public:
  // A failed conversion leaves value_ empty, so get() returns null. Callers must check status()
  // first, or a bad name would pass on as a null name.
  explicit WideName(const char* text) {
    if (text) {
      std::u16string s;
      status_ = ansiToWide(text, -1, &s);
      if (status_ == ERROR_SUCCESS) value_ = std::move(s);
    }
  }
  DWORD status() const { return status_; }
  // The converted text (with its terminator), or null.
  const char16_t* get() const { return value_ ? value_->c_str() : nullptr; }
  // Points into the same buffer as get(), non-const for a wide parameter typed LPWSTR.
  char16_t* mutableGet() { return value_ ? value_->data() : nullptr; }

 private:
  std::optional<std::u16string> value_;
  DWORD status_ = ERROR_SUCCESS;
};

// Converts exactly `count` units and adds no terminator; stored NULs within the count convert
// along with the text.
DWORD wideToAnsi(const char16_t* text, std::size_t count, std::string* out) {
  out->clear();
  if (count == 0) return ERROR_SUCCESS;
  if (text == nullptr) return ERROR_INVALID_PARAMETER;
  return nx::codepage::appendNarrow(CP_ACP, std::u16string_view(text, count), *out);
}

}  // namespace

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM sam, PHKEY result) {
  WideName sub(subKey);
  if (sub.status() != ERROR_SUCCESS) return static_cast<LSTATUS>(sub.status());
  return RegOpenKeyExW(key, sub.get(), options, sam, result);
}

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                        REGSAM sam, const SECURITY_ATTRIBUTES* security, PHKEY result,
                        LPDWORD disposition) {
  WideName sub(subKey);
  // Both names are converted before either status is checked; a subkey error is reported ahead of
  // a class error.
  WideName cls(keyClass);
  if (sub.status() != ERROR_SUCCESS) return static_cast<LSTATUS>(sub.status());
  if (cls.status() != ERROR_SUCCESS) return static_cast<LSTATUS>(cls.status());
  return RegCreateKeyExW(key, sub.get(), reserved, cls.mutableGet(), options, sam, security,
                         result, disposition);
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD dataSize) {
  // Arguments are checked before any conversion or database read.
  if (reserved || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
  WideName name(valueName);
  if (name.status() != ERROR_SUCCESS) return static_cast<LSTATUS>(name.status());
  DWORD storedType = REG_NONE;
  std::vector<BYTE> bytes;
  if (const DWORD rc = readValue(key, name.get(), &storedType, &bytes); rc != ERROR_SUCCESS)
    return static_cast<LSTATUS>(rc);
  if (type) *type = storedType;
  if (isStringType(storedType)) {
    // Stored UTF-16 (an odd trailing byte cannot be a character and is dropped).
    std::u16string wide(bytes.size() / 2, u'\0');
    if (!wide.empty()) std::memcpy(wide.data(), bytes.data(), wide.size() * 2);
    std::string ansi;
    if (const DWORD rc = wideToAnsi(wide.data(), wide.size(), &ansi); rc != ERROR_SUCCESS)
      return static_cast<LSTATUS>(rc);
    // The ANSI bytes replace the wide ones, so the size delivered and reported is the ANSI size,
    // not the stored one.
    bytes.assign(ansi.begin(), ansi.end());
  }
  return static_cast<LSTATUS>(deliverBytes(bytes, data, dataSize));
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD dataSize) {
  if (!data && dataSize) return ERROR_INVALID_PARAMETER;
  WideName name(valueName);
  if (name.status() != ERROR_SUCCESS) return static_cast<LSTATUS>(name.status());
  // Types other than REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ are passed through byte for byte.
  if (!isStringType(type))
    return RegSetValueExW(key, name.get(), reserved, type, data, dataSize);
  std::u16string wide;
  // dataSize is taken as an exact byte count, so the caller's terminators are kept only if
  // dataSize includes them, and a size of 0 stores an empty string.
  if (const DWORD rc =
          ansiToWide(reinterpret_cast<const char*>(data), static_cast<int>(dataSize), &wide);
      rc != ERROR_SUCCESS)
    return static_cast<LSTATUS>(rc);
  // Each UTF-16 unit is two bytes, so "ab\0" from 3 ANSI bytes is stored as 6 bytes.
  return RegSetValueExW(key, name.get(), reserved, type,
                        reinterpret_cast<const BYTE*>(wide.data()),
                        static_cast<DWORD>(wide.size() * 2));
}

LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey) {
  // Rejected here because WideName would turn a null into a null wide name rather than an error.
  if (!subKey) return ERROR_INVALID_PARAMETER;
  WideName sub(subKey);
  if (sub.status() != ERROR_SUCCESS) return static_cast<LSTATUS>(sub.status());
  return RegDeleteKeyW(key, sub.get());
}

LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName) {
  WideName name(valueName);
  if (name.status() != ERROR_SUCCESS) return static_cast<LSTATUS>(name.status());
  return RegDeleteValueW(key, name.get());
}
