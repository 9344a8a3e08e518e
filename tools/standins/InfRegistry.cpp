/*
 * Applies the registry parts of an INF install section. applyRegistrySections reads the DelReg and
 * AddReg directives and runs every line of each named section through delRegLine or addRegLine,
 * counting successes and describing failures. Fields are read by position: root key, subkey, value
 * name, flags, then data. The flags choose the registry view, the value type through valueData,
 * and whether a line skips, deletes or appends.
 */
#include "InfRegistry.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "nxwin/errors.h"
#include "nxwin/registry.h"
#include "nxwin/text.h"

namespace nx::standins {

namespace {

constexpr DWORD kBinary = 0x1;
constexpr DWORD kNoClobber = 0x2;
constexpr DWORD kDeleteValue = 0x4;
constexpr DWORD kAppend = 0x8;
constexpr DWORD kKeyOnly = 0x10;
constexpr DWORD kOverwriteOnly = 0x20;
constexpr DWORD kView64 = 0x1000;
constexpr DWORD kView32 = 0x4000;
// The type lives in the high word plus the lowest bit; masking drops the behaviour bits before the
// comparisons in valueData.
constexpr DWORD kTypeMask = 0xFFFF0001;
constexpr DWORD kMultiSz = 0x10000;
constexpr DWORD kExpandSz = 0x20000;
constexpr DWORD kDword = 0x10001;
constexpr DWORD kNone = 0x20001;

std::optional<HKEY> rootKey(std::u16string_view name) {
  const std::u16string n = nx::text::toLowerAscii(name);
  if (n == u"hkcr" || n == u"hkey_classes_root") return HKEY_CLASSES_ROOT;
  if (n == u"hkcu" || n == u"hkey_current_user") return HKEY_CURRENT_USER;
  if (n == u"hklm" || n == u"hkey_local_machine") return HKEY_LOCAL_MACHINE;
  if (n == u"hku" || n == u"hkey_users") return HKEY_USERS;
  return std::nullopt;
}

// A number as INF files write them: decimal, or hexadecimal after "0x".
std::optional<std::uint32_t> number(std::u16string_view text) {
  if (text.empty()) return std::nullopt;
  unsigned base = 10;
  // "0x" alone is too short to count as hexadecimal, so its 'x' fails as a decimal digit and the
  // result is empty.
  if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  std::uint64_t value = 0;
  for (char16_t c : text) {
    unsigned digit;
    if (c >= u'0' && c <= u'9')
      digit = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f')
      digit = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F')
      digit = c - u'A' + 10;
    else
      return std::nullopt;
    value = value * base + digit;
    // The check runs after each digit, so the 64-bit value never wraps: "4294967296" is rejected
    // while "0xFFFFFFFF" passes.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// Any flags without the 0x1000 bit open the 32-bit view.
REGSAM viewOf(DWORD flags) { return (flags & kView64) ? KEY_WOW64_64KEY : KEY_WOW64_32KEY; }

std::u16string field(const InfLine& line, std::size_t i) {
  return i < line.fields.size() ? line.fields[i] : std::u16string();
}

class KeyHolder {
 public:
  ~KeyHolder() {
    if (key_) RegCloseKey(key_);
  }
  // Gives RegCreateKeyExW and RegOpenKeyExW the slot to fill; the destructor closes whatever was
  // stored.
  HKEY* put() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

std::u16string describe(const InfLine& line, LSTATUS rc) {
  std::u16string text;
  for (std::size_t i = 0; i < line.fields.size(); ++i) text += (i ? u"," : u"") + line.fields[i];
  return text + u": error " + nx::text::fromUtf8(std::to_string(rc));
}

// The data of an AddReg value of `type` from the fields after the flags.
std::optional<std::basic_string<BYTE>> valueData(const InfLine& line, DWORD flags, DWORD& type) {
  std::basic_string<BYTE> data;
  const auto appendText = [&](const std::u16string& text) {
    const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
    // Each string is written with its terminating null, so "ab" takes six bytes.
    data.append(bytes, bytes + (text.size() + 1) * sizeof(char16_t));
  };
  const DWORD kind = flags & kTypeMask;
  if (kind == kDword) {
    type = REG_DWORD;
    // With more than one data field, each field is a hex byte and exactly four must be given. With
    // one field, it is a number stored low byte first, so 0x12345678 becomes 78 56 34 12.
    if (line.fields.size() > 5) {  // four bytes written out one by one
      for (std::size_t i = 4; i < line.fields.size(); ++i) {
        const auto b = number(u"0x" + line.fields[i]);
        if (!b || *b > 0xFF) return std::nullopt;
        data.push_back(static_cast<BYTE>(*b));
      }
      return data.size() == 4 ? std::optional(data) : std::nullopt;
    }
    const auto n = number(field(line, 4));
    if (!n) return std::nullopt;
    for (int i = 0; i < 4; ++i) data.push_back(static_cast<BYTE>(*n >> (8 * i)));
    return data;
  }
  if (kind == kNone) {
    type = REG_NONE;
    return data;
  }
  if (flags & kBinary) {
    // A set high word becomes the type of the raw bytes: flags 0x00030001 give type 3, and flags
    // 0x1 alone give REG_BINARY. Data fields are read as hex bytes, so "ff" is 255 and "100"
    // fails.
    type = (flags >> 16) ? (flags >> 16) : REG_BINARY;
    for (std::size_t i = 4; i < line.fields.size(); ++i) {
      const auto b = number(u"0x" + line.fields[i]);
      if (!b || *b > 0xFF) return std::nullopt;
      data.push_back(static_cast<BYTE>(*b));
    }
    return data;
  }
  if (kind == kMultiSz) {
    type = REG_MULTI_SZ;
    for (std::size_t i = 4; i < line.fields.size(); ++i)
      if (!line.fields[i].empty()) appendText(line.fields[i]);
    // Two zero bytes end the list after each string's own null; with no non-empty strings, the
    // value is just these two.
    data.push_back(0);
    data.push_back(0);
    return data;
  }
  type = kind == kExpandSz ? REG_EXPAND_SZ : REG_SZ;
  appendText(field(line, 4));
  return data;
}

bool valueExists(HKEY key, const std::u16string& name) {
  return RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

LSTATUS addRegLine(const InfLine& line) {
  const auto root = rootKey(field(line, 0));
  if (!root) return ERROR_INVALID_PARAMETER;
  const std::u16string subkey = field(line, 1);
  const std::u16string name = field(line, 2);
  // A missing or empty flags field means 0: a string value in the 32-bit view.
  const auto flags = line.fields.size() > 3 && !line.fields[3].empty() ? number(line.fields[3])
                                                                         : std::optional<std::uint32_t>(0);
  if (!flags) return ERROR_INVALID_PARAMETER;
  KeyHolder key;
  LSTATUS rc = RegCreateKeyExW(*root, subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                               KEY_ALL_ACCESS | viewOf(*flags), nullptr, key.put(), nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  // With two fields or fewer there is no value name, so creating the key is the whole job.
  if ((*flags & kKeyOnly) || (line.fields.size() <= 2)) return ERROR_SUCCESS;
  if (*flags & kDeleteValue) {
    rc = RegDeleteValueW(key.get(), name.c_str());
    return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
  }
  const bool exists = valueExists(key.get(), name);
  // The no-clobber bit keeps an existing value, and the overwrite-only bit skips a missing one.
  if ((*flags & kNoClobber) && exists) return ERROR_SUCCESS;
  if ((*flags & kOverwriteOnly) && !exists) return ERROR_SUCCESS;
  DWORD type = REG_SZ;
  auto data = valueData(line, *flags, type);
  if (!data) return ERROR_INVALID_DATA;
  if ((*flags & kAppend) && type == REG_MULTI_SZ && exists) {
    // Existing strings first, then the new ones that are not there yet.
    DWORD bytes = 0;
    RegQueryValueExW(key.get(), name.c_str(), nullptr, nullptr, nullptr, &bytes);
    // bytes/2 + 1 units leave at least one spare null, so the scan below always finds a
    // terminator; it stops at the first empty string.
    std::u16string old(bytes / 2 + 1, u'\0');
    RegQueryValueExW(key.get(), name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(old.data()), &bytes);
    std::vector<std::u16string> strings;
    for (std::size_t start = 0; start < old.size();) {
      const std::size_t end = old.find(u'\0', start);
      if (end == start || end == std::u16string::npos) break;
      strings.push_back(old.substr(start, end - start));
      start = end + 1;
    }
    // E.g. old a,b and new b,c give a,b,c.
    for (std::size_t i = 4; i < line.fields.size(); ++i)
      if (!line.fields[i].empty() && std::find(strings.begin(), strings.end(), line.fields[i]) == strings.end())
        strings.push_back(line.fields[i]);
    std::u16string joined;
    for (const auto& s : strings) joined += s + u'\0';
    joined += u'\0';
    const auto* b = reinterpret_cast<const BYTE*>(joined.data());
    data = std::basic_string<BYTE>(b, b + joined.size() * sizeof(char16_t));
  }
  return RegSetValueExW(key.get(), name.c_str(), 0, type, data->data(), static_cast<DWORD>(data->size()));
}

LSTATUS delRegLine(const InfLine& line) {
  const auto root = rootKey(field(line, 0));
  if (!root) return ERROR_INVALID_PARAMETER;
  const std::u16string subkey = field(line, 1);
  const auto flags = line.fields.size() > 3 && !line.fields[3].empty() ? number(line.fields[3])
                                                                         : std::optional<std::uint32_t>(0);
  if (!flags) return ERROR_INVALID_PARAMETER;
  // A non-empty value name deletes only that value; a value already gone counts as success.
  if (!field(line, 2).empty()) {
    KeyHolder key;
    LSTATUS rc = RegOpenKeyExW(*root, subkey.c_str(), 0, KEY_SET_VALUE | viewOf(*flags), key.put());
    if (rc == ERROR_SUCCESS) rc = RegDeleteValueW(key.get(), field(line, 2).c_str());
    return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
  }
  // The whole key: its parent is opened in the line's view, then the subtree goes.
  const std::size_t slash = subkey.rfind(u'\\');
  // For A\B\C the parent is A\B and the leaf C. With no backslash the parent is empty, and opening
  // it gives a handle to the root itself.
  const std::u16string parent = slash == std::u16string::npos ? u"" : subkey.substr(0, slash);
  const std::u16string leaf = slash == std::u16string::npos ? subkey : subkey.substr(slash + 1);
  KeyHolder key;
  LSTATUS rc = RegOpenKeyExW(*root, parent.c_str(), 0, KEY_ALL_ACCESS | viewOf(*flags), key.put());
  if (rc == ERROR_SUCCESS) rc = SHDeleteKeyW(key.get(), leaf.c_str());
  return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
}

}  // namespace

InfApplyReport applyRegistrySections(const InfFile& inf, std::u16string_view installSection) {
  InfApplyReport report;
  // Every section named by each directive is applied line by line, and a failing line does not
  // stop the rest.
  const auto run = [&](std::u16string_view directive, LSTATUS (*apply)(const InfLine&)) {
    for (const std::u16string& name : inf.directiveValues(installSection, directive)) {
      for (const InfLine& line : inf.section(name)) {
        const LSTATUS rc = apply(line);
        if (rc == ERROR_SUCCESS)
          ++report.applied;
        else
          report.failures.push_back(describe(line, rc));
      }
    }
  };
  // DelReg runs before AddReg, so one install section can clear a key and then write it afresh.
  run(u"DelReg", &delRegLine);
  run(u"AddReg", &addRegLine);
  return report;
}

}  // namespace nx::standins
