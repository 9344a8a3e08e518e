// INI files whose values are kept in an obfuscated, checksummed form.
//
// An obfuscated value takes two lines of its section: "_Name" holds a 36-byte header
// ("NXRG", version, payload length, value type, a non-zero flag, MD5 of the enciphered
// payload) and "Name" the enciphered payload, both as the hexadecimal text that
// WritePrivateProfileStructW writes (each followed by its checksum byte). Plain lines are
// stored too, but lookups hand out only decoded values, so a setting takes effect only
// when written in the obfuscated form.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

#include "nxwin/types.h"

namespace Granite {

// File loading, line parsing and plain writes; the store is the derived class's.
class CBaseIniReader {
 public:
  CBaseIniReader() = default;
  virtual ~CBaseIniReader() = default;
  CBaseIniReader(const CBaseIniReader&) = delete;
  CBaseIniReader& operator=(const CBaseIniReader&) = delete;

  // Reads the file line by line. False for an empty path or a file that cannot be read;
  // a missing file keeps the path so that a later write creates the file, any other
  // failure empties it so that later writes fail.
  virtual bool Load(LPCWSTR path);
  virtual bool GetIntValue(LPCWSTR section, LPCWSTR name, LONG& value);
  virtual bool GetStringValue(LPCWSTR section, LPCWSTR name, std::u16string& value);
  // Keys are the section, "." and the name.
  virtual bool GetIntByKey(const std::u16string& key, LONG& value) = 0;
  virtual bool GetStringByKey(const std::u16string& key, std::u16string& value) = 0;
  virtual bool GetSectionValues(LPCWSTR section, std::map<std::u16string, std::u16string>& values) = 0;
  virtual bool WriteIntValue(LPCWSTR section, LPCWSTR name, LONG value);
  virtual bool WriteStringValue(LPCWSTR section, LPCWSTR name, LPCWSTR text);
  // Stores one value; true when it was stored (and counts as a value of the file).
  virtual bool SetValue(const std::u16string& section, const std::u16string& name,
                        const std::u16string& value, bool replace) = 0;
  // One line of the file in its narrow encoding (the thread's ANSI code page).
  virtual void ParseLine(const char* line);

  const std::u16string& GetPath() const { return m_sPath; }
  DWORD GetValueCount() const { return m_valueCount; }
  DWORD GetSectionCount() const { return m_sectionCount; }

 protected:
  std::u16string m_sPath;
  std::u16string m_sCurrentSection;
  DWORD m_valueCount = 0;
  DWORD m_sectionCount = 0;
};

// Map keys compare exactly and hash with h = h * 33 + c over the UTF-16 code units.
struct IniKeyHash {
  std::size_t operator()(const std::u16string& key) const;
};

class CObfuscatedIniReader : public CBaseIniReader {
 public:
  enum ValueType : DWORD { TYPE_TEXT = 1, TYPE_NUMBER = 4 };

  struct ValueRecord {
    std::u16string text;
    bool decoded = false;  // came from an obfuscated pair or from a write of this reader
    DWORD type = TYPE_TEXT;
  };
  using Section = std::unordered_map<std::u16string, ValueRecord, IniKeyHash>;

  CObfuscatedIniReader();
  ~CObfuscatedIniReader() override;

  bool Load(LPCWSTR path) override;
  bool GetIntByKey(const std::u16string& key, LONG& value) override;
  bool GetStringByKey(const std::u16string& key, std::u16string& value) override;
  bool GetSectionValues(LPCWSTR section, std::map<std::u16string, std::u16string>& values) override;
  bool WriteIntValue(LPCWSTR section, LPCWSTR name, LONG value) override;
  bool WriteStringValue(LPCWSTR section, LPCWSTR name, LPCWSTR text) override;
  bool SetValue(const std::u16string& section, const std::u16string& name,
                const std::u16string& value, bool replace) override;

 private:
  void DecodePendingHeaders();
  bool DecodeValue(const std::u16string& key, const std::u16string& headerText);
  ValueRecord* FindRecord(const std::u16string& key);
  // Writes the header and payload lines of one value; false when either write fails.
  bool WriteObfuscated(LPCWSTR section, LPCWSTR name, const std::string& payload, DWORD type);
  void StoreDecoded(const std::u16string& section, const std::u16string& name,
                    const std::u16string& text, DWORD type);

  std::unordered_map<std::u16string, std::u16string, IniKeyHash> m_pendingHeaders;
  std::unordered_map<std::u16string, Section, IniKeyHash> m_sections;
  bool m_bDecodedOnly = true;
};

}  // namespace Granite
