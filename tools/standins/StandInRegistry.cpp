#include "StandInRegistry.h"

#include "nxwin/errors.h"
#include "nxwin/registry.h"

namespace nx::standins {

namespace {

constexpr REGSAM kView = KEY_WOW64_64KEY;

// Opens a key for reading or creates it with full access. On failure get() is null and rc() keeps
// the error. disposition() is set only by a create.
class Key {
 public:
  Key(const std::u16string& path, bool create, HKEY root = HKEY_LOCAL_MACHINE, REGSAM view = kView) {
    if (create)
      rc_ = RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS | view, nullptr,
                            &key_, &disposition_);
    else
      rc_ = RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &key_);
    if (rc_ != ERROR_SUCCESS) key_ = nullptr;
  }
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY get() const { return key_; }
  LSTATUS rc() const { return rc_; }
  DWORD disposition() const { return disposition_; }

 private:
  HKEY key_ = nullptr;
  LSTATUS rc_ = ERROR_SUCCESS;
  DWORD disposition_ = 0;
};

std::optional<std::u16string> readRaw(const std::u16string& key, const char16_t* name, DWORD want,
                                      HKEY root = HKEY_LOCAL_MACHINE, REGSAM view = kView) {
  Key k(key, false, root, view);
  if (!k.get()) return std::nullopt;
  DWORD type = 0;
  DWORD bytes = 0;
  // The first query only asks for the size, and it rejects a value of another type before anything
  // is read.
  if (RegQueryValueExW(k.get(), name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != want)
    return std::nullopt;
  // The extra unit covers an odd byte count. A REG_SZ "abc" stored with its terminator is 8 bytes,
  // so the buffer has 5 units and the resize keeps 4, which upToTerminator trims to 3.
  std::u16string data(bytes / 2 + 1, u'\0');
  if (RegQueryValueExW(k.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  data.resize(bytes / 2);
  return data;
}

DWORD writeRaw(const std::u16string& key, const char16_t* name, DWORD type, const void* data, DWORD bytes,
               HKEY root = HKEY_LOCAL_MACHINE, REGSAM view = kView) {
  Key k(key, true, root, view);
  if (!k.get()) return static_cast<DWORD>(k.rc());
  return static_cast<DWORD>(RegSetValueExW(k.get(), name, 0, type, static_cast<const BYTE*>(data), bytes));
}

std::u16string upToTerminator(std::u16string text) {
  const std::size_t end = text.find(u'\0');
  if (end != std::u16string::npos) text.resize(end);
  return text;
}

}  // namespace

std::optional<DWORD> readDword(const std::u16string& key, const std::u16string& name) {
  Key k(key, false);
  if (!k.get()) return std::nullopt;
  DWORD type = 0;
  DWORD value = 0;
  // A stored value longer than four bytes makes the query fail, so it reads as missing.
  DWORD bytes = sizeof(value);
  if (RegQueryValueExW(k.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes) !=
          ERROR_SUCCESS ||
      type != REG_DWORD)
    return std::nullopt;
  return value;
}

std::optional<std::u16string> readString(const std::u16string& key, const std::u16string& name) {
  return readStringAt(HKEY_LOCAL_MACHINE, kView, key, name.c_str());
}

std::optional<std::u16string> readStringAt(HKEY root, REGSAM view, const std::u16string& key, const char16_t* name) {
  const auto data = readRaw(key, name, REG_SZ, root, view);
  if (!data) return std::nullopt;
  return upToTerminator(*data);
}

std::optional<std::vector<std::u16string>> readMultiString(const std::u16string& key, const std::u16string& name) {
  const auto data = readRaw(key, name.c_str(), REG_MULTI_SZ);
  if (!data) return std::nullopt;
  std::vector<std::u16string> values;
  std::size_t start = 0;
  // Splits at each terminator and stops at the first empty entry: "a\0b\0\0" gives a and b. A last
  // entry without a terminator runs to the end of the data.
  while (start < data->size()) {
    std::size_t end = data->find(u'\0', start);
    if (end == start) break;
    if (end == std::u16string::npos) end = data->size();
    values.push_back(data->substr(start, end - start));
    start = end + 1;
  }
  return values;
}

std::vector<std::pair<std::u16string, std::u16string>> readStrings(const std::u16string& key) {
  std::vector<std::pair<std::u16string, std::u16string>> values;
  Key k(key, false);
  if (!k.get()) return values;
  for (DWORD index = 0;; ++index) {
    char16_t name[16384];
    DWORD nameLength = 16384;
    DWORD type = 0;
    // Enumeration ends at the first error, including running past the last value. Only REG_SZ
    // values are kept, each read again by name through readString.
    if (RegEnumValueW(k.get(), index, name, &nameLength, nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS) break;
    if (type != REG_SZ) continue;
    const std::u16string valueName(name, nameLength);
    if (auto text = readString(key, valueName)) values.emplace_back(valueName, *text);
  }
  return values;
}

std::vector<std::u16string> subkeyNames(const std::u16string& key) {
  std::vector<std::u16string> names;
  Key k(key, false);
  if (!k.get()) return names;
  for (DWORD index = 0;; ++index) {
    char16_t name[256];
    DWORD length = 256;
    if (RegEnumKeyExW(k.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, length);
  }
  return names;
}

DWORD writeDword(const std::u16string& key, const std::u16string& name, DWORD value) {
  return writeRaw(key, name.c_str(), REG_DWORD, &value, sizeof(value));
}

DWORD writeString(const std::u16string& key, const std::u16string& name, const std::u16string& value) {
  return writeStringAt(HKEY_LOCAL_MACHINE, kView, key, name.c_str(), value);
}

DWORD writeStringAt(HKEY root, REGSAM view, const std::u16string& key, const char16_t* name,
                    const std::u16string& value) {
  // The size counts the terminator, so "abc" is written as 8 bytes.
  return writeRaw(key, name, REG_SZ, value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)), root,
                  view);
}

DWORD writeMultiString(const std::u16string& key, const std::u16string& name,
                       const std::vector<std::u16string>& values) {
  std::u16string joined;
  // Each entry gets its own terminator and the list gets one more: {"a", "b"} becomes 5 units (10
  // bytes). An empty list is a single terminator, which readMultiString reads back as empty.
  for (const auto& v : values) joined += v + u'\0';
  joined += u'\0';
  return writeRaw(key, name.c_str(), REG_MULTI_SZ, joined.data(), static_cast<DWORD>(joined.size() * sizeof(char16_t)));
}

bool createNewKey(const std::u16string& key) {
  Key k(key, true);
  // RegCreateKeyExW reports whether it made the key or opened an existing one, so of several
  // callers creating the same key only one gets true.
  return k.get() != nullptr && k.disposition() == REG_CREATED_NEW_KEY;
}

DWORD deleteTree(const std::u16string& key) { return deleteTreeAt(HKEY_LOCAL_MACHINE, kView, key); }

DWORD deleteTreeAt(HKEY root, REGSAM view, const std::u16string& key) {
  // A key without a backslash has an empty parent, which opens the root itself.
  const std::size_t slash = key.rfind(u'\\');
  const std::u16string parent = slash == std::u16string::npos ? u"" : key.substr(0, slash);
  const std::u16string leaf = slash == std::u16string::npos ? key : key.substr(slash + 1);
  HKEY parentKey = nullptr;
  LSTATUS rc = RegOpenKeyExW(root, parent.c_str(), 0, KEY_ALL_ACCESS | view, &parentKey);
  if (rc == ERROR_SUCCESS) {
    rc = SHDeleteKeyW(parentKey, leaf.c_str());
    RegCloseKey(parentKey);
  }
  // A missing parent or key gives ERROR_FILE_NOT_FOUND, which is mapped to success.
  return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : static_cast<DWORD>(rc);
}

}  // namespace nx::standins
