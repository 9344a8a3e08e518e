// libFuzzer target for the private profile calls: any bytes as a profile file, listed by
// section and key, read by value and as a struct, then edited: a value written into it must
// read back as written.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_machine.h"
#include "nxwin/profile_strings.h"

namespace {

constexpr const char16_t* kFile = u"C:\\fuzz.ini";
constexpr DWORD kBuffer = 4096;
constexpr std::size_t kMaxNames = 3;  // every call reads the file again: keeps a run cheap

// The names of a NUL-separated list, at most kMaxNames of them.
std::vector<std::u16string> names(const char16_t* list, DWORD length) {
  std::vector<std::u16string> out;
  for (DWORD at = 0; at < length && out.size() < kMaxNames;) {
    std::u16string name(list + at);
    at += static_cast<DWORD>(name.size()) + 1;
    out.push_back(std::move(name));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nx::fuzz::writeInputFile("fuzz.ini", data, size);
  std::vector<char16_t> buffer(kBuffer);
  const DWORD listed = GetPrivateProfileStringW(nullptr, nullptr, u"", buffer.data(), kBuffer, kFile);
  if (listed >= kBuffer) std::abort();
  for (const auto& section : names(buffer.data(), listed)) {
    std::vector<char16_t> keyList(kBuffer);
    const DWORD keys =
        GetPrivateProfileStringW(section.c_str(), nullptr, u"", keyList.data(), kBuffer, kFile);
    for (const auto& key : names(keyList.data(), keys)) {
      std::vector<char16_t> value(kBuffer);
      // A small buffer too, which cuts the value.
      GetPrivateProfileStringW(section.c_str(), key.c_str(), u"d", value.data(), 5, kFile);
      const DWORD n =
          GetPrivateProfileStringW(section.c_str(), key.c_str(), u"d", value.data(), kBuffer, kFile);
      if (n >= kBuffer || value[n] != u'\0') std::abort();
      // As a struct of the size the value's digits tell, so that the checksum is read.
      std::vector<BYTE> bytes(n / 2 + 1);
      GetPrivateProfileStructW(section.c_str(), key.c_str(), bytes.data(),
                               static_cast<UINT>(n >= 2 ? (n - 2) / 2 : 0), kFile);
    }
  }
  // An edit keeps the rest of the file readable and reads back.
  if (WritePrivateProfileStringW(u"FuzzSection", u"fuzzkey", u"written", kFile)) {
    const DWORD n =
        GetPrivateProfileStringW(u"FuzzSection", u"fuzzkey", u"", buffer.data(), kBuffer, kFile);
    if (std::u16string(buffer.data(), n) != u"written") std::abort();
  }
  return 0;
}
