// The registry calls behind the reg commands, in a chosen registry view, with keys that
// close themselves.
#pragma once

#include <string>
#include <vector>

#include "reg_key_path.h"
#include "reg_value.h"

namespace nx::tools {

class OpenKey {
 public:
  OpenKey() = default;
  ~OpenKey();
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;

  HKEY get() const { return key_; }
  HKEY* receive();  // for the Reg*Key* out parameter; closes what was held
  void reset();

 private:
  HKEY key_ = nullptr;
};

LSTATUS openKey(const RegKeyPath& path, RegView view, REGSAM access, OpenKey& key);
// Opens the key, creating it and missing parents.
LSTATUS createKey(const RegKeyPath& path, RegView view, OpenKey& key);

bool keyExists(const RegKeyPath& path, RegView view);
bool valueExists(HKEY key, std::u16string_view name);

LSTATUS readValue(HKEY key, std::u16string_view name, RegValue& value);
// Every value of the key, in the registry's enumeration order.
LSTATUS listValues(HKEY key, std::vector<RegValue>& values);
LSTATUS listSubkeys(HKEY key, std::vector<std::u16string>& names);
LSTATUS writeValue(HKEY key, const RegValue& value);
LSTATUS deleteValue(HKEY key, std::u16string_view name);
// Deletes the key and everything below it; a missing key is ERROR_FILE_NOT_FOUND.
LSTATUS deleteTree(const RegKeyPath& path, RegView view);

}  // namespace nx::tools
