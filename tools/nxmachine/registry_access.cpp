/*
 * Thin wrappers over the Win32 registry calls. Each wrapper takes a RegView that viewFlag turns
 * into access bits, so every open, create and delete lands in the same registry view. OpenKey owns
 * one HKEY and closes it on destruction or reset. openKey and createKey write into an OpenKey
 * through receive, so reusing one closes the earlier handle first. The list functions size their
 * buffers from RegQueryInfoKeyW and read an index again when the key grew meanwhile. deleteTree
 * walks depth-first, so each key is already empty when it is deleted.
 */
#include "registry_access.h"

#include <algorithm>

#include "nxwin/errors.h"

namespace nx::tools {

namespace {

// Registry calls want NUL-terminated names; null stands for the default value.
std::u16string terminated(std::u16string_view s) { return std::u16string(s); }

}  // namespace

OpenKey::~OpenKey() {
  if (key_) RegCloseKey(key_);
}

void OpenKey::reset() {
  if (key_) RegCloseKey(key_);
  key_ = nullptr;
}

// Closing before handing out the slot stops a second open into the same OpenKey from leaking the
// first handle.
HKEY* OpenKey::receive() {
  reset();
  return &key_;
}

LSTATUS openKey(const RegKeyPath& path, RegView view, REGSAM access, OpenKey& key) {
  return RegOpenKeyExW(path.root, path.subKey.c_str(), 0, access | viewFlag(view), key.receive());
}

LSTATUS createKey(const RegKeyPath& path, RegView view, OpenKey& key) {
  return RegCreateKeyExW(path.root, path.subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                         KEY_ALL_ACCESS | viewFlag(view), nullptr, key.receive(), nullptr);
}

// Any failure to open for reading counts as absent, not only a missing key. The handle closes when
// key leaves scope.
bool keyExists(const RegKeyPath& path, RegView view) {
  OpenKey key;
  return openKey(path, view, KEY_READ, key) == ERROR_SUCCESS;
}

bool valueExists(HKEY key, std::u16string_view name) {
  const auto n = terminated(name);
  return RegQueryValueExW(key, n.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

LSTATUS readValue(HKEY key, std::u16string_view name, RegValue& value) {
  const auto n = terminated(name);
  value.name = n;
  // The value may grow between the size query and the read: ask again until it fits.
  for (;;) {
    DWORD size = 0;
    LSTATUS rc = RegQueryValueExW(key, n.c_str(), nullptr, &value.type, nullptr, &size);
    if (rc != ERROR_SUCCESS) return rc;
    value.data.resize(size);
    rc = RegQueryValueExW(key, n.c_str(), nullptr, &value.type, value.data.data(), &size);
    if (rc == ERROR_MORE_DATA) continue;
    // Shrinks the data to the size the second call returned, which can be less than the queried
    // size if the value shrank in between.
    if (rc == ERROR_SUCCESS) value.data.resize(size);
    return rc;
  }
}

LSTATUS listValues(HKEY key, std::vector<RegValue>& values) {
  values.clear();
  DWORD count = 0, maxName = 0, maxData = 0;
  LSTATUS rc = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                                &maxName, &maxData, nullptr, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  // maxName counts characters without the terminating NUL, hence the extra one. A maxData of 0
  // still gets a one-byte buffer.
  std::u16string name(maxName + 1, u'\0');
  std::vector<BYTE> data(std::max<DWORD>(maxData, 1));
  for (DWORD i = 0;; ++i) {
    DWORD nameLen = static_cast<DWORD>(name.size());
    DWORD size = static_cast<DWORD>(data.size());
    DWORD type = 0;
    rc = RegEnumValueW(key, i, name.data(), &nameLen, nullptr, &type, data.data(), &size);
    if (rc == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (rc == ERROR_MORE_DATA) {
      // Grown since the info query: widen both buffers and read this index again.
      name.resize(name.size() * 2 + 256);
      // The data buffer grows to at least the size RegEnumValueW reported. For example, a 64-byte
      // buffer with a reported 200 becomes 200 bytes.
      data.resize(std::max<std::size_t>(data.size() * 2, size));
      // Cancels the loop's ++i so the same index is read again. At index 0 the unsigned wrap is
      // undone by that same increment.
      --i;
      continue;
    }
    if (rc != ERROR_SUCCESS) return rc;
    // Clamps the copied length to the buffer in case the reported size is larger than it.
    size = std::min<DWORD>(size, static_cast<DWORD>(data.size()));
    values.push_back({name.substr(0, nameLen), type, {data.begin(), data.begin() + size}});
  }
}

LSTATUS listSubkeys(HKEY key, std::vector<std::u16string>& names) {
  names.clear();
  DWORD maxName = 0;
  LSTATUS rc = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, &maxName, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  std::u16string name(maxName + 1, u'\0');
  for (DWORD i = 0;; ++i) {
    DWORD nameLen = static_cast<DWORD>(name.size());
    rc = RegEnumKeyExW(key, i, name.data(), &nameLen, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (rc == ERROR_MORE_DATA) {
      name.resize(name.size() * 2 + 256);
      --i;
      continue;
    }
    if (rc != ERROR_SUCCESS) return rc;
    names.push_back(name.substr(0, nameLen));
  }
}

LSTATUS writeValue(HKEY key, const RegValue& value) {
  static const BYTE kNoData = 0;  // empty data still needs a valid pointer
  const BYTE* data = value.data.empty() ? &kNoData : value.data.data();
  return RegSetValueExW(key, value.name.c_str(), 0, value.type, data,
                        static_cast<DWORD>(value.data.size()));
}

LSTATUS deleteValue(HKEY key, std::u16string_view name) {
  const auto n = terminated(name);
  return RegDeleteValueW(key, n.c_str());
}

LSTATUS deleteTree(const RegKeyPath& path, RegView view) {
  std::vector<std::u16string> children;
  {
    OpenKey key;
    LSTATUS rc = openKey(path, view, KEY_READ, key);
    if (rc != ERROR_SUCCESS) return rc;
    rc = listSubkeys(key.get(), children);
    if (rc != ERROR_SUCCESS) return rc;
  }
  for (const auto& child : children) {
    const LSTATUS rc = deleteTree(path.child(child), view);
    // A child already gone when it is reached is skipped. Any other failure stops the walk, and
    // the keys deleted so far stay deleted.
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return rc;
  }
  // Deleting by the full path from the root keeps the view on every component.
  return RegDeleteKeyExW(path.root, path.subKey.c_str(), viewFlag(view), 0);
}

}  // namespace nx::tools
