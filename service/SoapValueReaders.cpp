/*
 * Turns the text of a response element into the typed value at a field of a parameter record, and
 * frees such values. AtlGetSOAPValue dispatches on the SOAPTYPES value. String-like types become
 * BSTRs, booleans follow the schema forms, and numbers go through std::from_chars, which must
 * consume the whole text. The binary types become ATLSOAP_BLOBs in CoTaskMem memory. On any
 * failure the field is left unchanged, and AtlCleanupValue frees what AtlGetSOAPValue allocates.
 */
#include "SoapValueReaders.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "nxwin/errors.h"
#include "nxwin/text.h"
#include "nxwin/oleauto.h"

namespace {

template <class T>
void store(void* field, T value) {
  // memcpy writes into the raw record bytes whatever the field's alignment or declared type.
  std::memcpy(field, &value, sizeof value);
}

// Number texts are ASCII; anything else is no number.
bool narrow(std::u16string_view text, std::string& out) {
  out.clear();
  for (char16_t c : text) {
    // Tabs, line breaks and any non-ASCII unit reject the text. A space passes here but later
    // makes from_chars stop early.
    if (c > 0x7E || c < 0x20) return false;
    out.push_back(static_cast<char>(c));
  }
  // Empty text is rejected, which lets the callers read front() safely.
  return !out.empty();
}

template <class T>
HRESULT readInteger(void* field, std::u16string_view text) {
  std::string s;
  if (!narrow(text, s)) return E_FAIL;
  std::string_view digits = s;
  // One leading '+' is allowed because from_chars does not take one. A second '+' ("++5") is
  // rejected.
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.front() == '+') return E_FAIL;
  T value{};
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Out-of-range and trailing text both fail. For example, "300" for a byte sets
  // result_out_of_range, and "12a" stops before "a".
  if (result.ec != std::errc() || result.ptr != digits.data() + digits.size()) return E_FAIL;
  store(field, value);
  return S_OK;
}

template <class T>
HRESULT readFloating(void* field, std::u16string_view text) {
  T value{};
  // The schema spells the special values exactly "NaN", "INF" and "-INF".
  if (text == u"NaN") {
    value = std::numeric_limits<T>::quiet_NaN();
  } else if (text == u"INF") {
    value = std::numeric_limits<T>::infinity();
  } else if (text == u"-INF") {
    value = -std::numeric_limits<T>::infinity();
  } else {
    std::string s;
    if (!narrow(text, s)) return E_FAIL;
    const auto result = std::from_chars(s.data(), s.data() + s.size(), value);
    if (result.ec != std::errc() || result.ptr != s.data() + s.size()) return E_FAIL;
  }
  store(field, value);
  return S_OK;
}

int base64Digit(char16_t c) {
  if (c >= u'A' && c <= u'Z') return c - u'A';
  if (c >= u'a' && c <= u'z') return c - u'a' + 26;
  if (c >= u'0' && c <= u'9') return c - u'0' + 52;
  if (c == u'+') return 62;
  if (c == u'/') return 63;
  return -1;
}

HRESULT storeBlob(void* field, const std::string& bytes) {
  ATLSOAP_BLOB blob{static_cast<unsigned long>(bytes.size()), nullptr};
  // An empty blob still gets one byte, so data is never null while size is 0. The caller owns the
  // memory, and AtlCleanupValue frees it with CoTaskMemFree.
  blob.data = static_cast<unsigned char*>(CoTaskMemAlloc(bytes.empty() ? 1 : bytes.size()));
  if (!blob.data) return E_OUTOFMEMORY;
  std::memcpy(blob.data, bytes.data(), bytes.size());
  store(field, blob);
  return S_OK;
}

HRESULT readHex(void* field, std::u16string_view text) {
  // Two digits make one byte, so an odd length fails. For example, "0aFF" gives the bytes 0x0A and
  // 0xFF.
  if (text.size() % 2 != 0) return E_FAIL;
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = nx::text::hexDigitValue(text[i]);
    const int lo = nx::text::hexDigitValue(text[i + 1]);
    if (hi < 0 || lo < 0) return E_FAIL;
    bytes.push_back(static_cast<char>(hi * 16 + lo));
  }
  return storeBlob(field, bytes);
}

// Line breaks and blanks between the groups are allowed; "=" only at the end.
HRESULT readBase64(void* field, std::u16string_view text) {
  std::string bytes;
  std::uint32_t group = 0;
  int digits = 0;
  int padding = 0;
  for (char16_t c : text) {
    if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') continue;
    if (c == u'=') {
      ++padding;
      continue;
    }
    const int d = base64Digit(c);
    // A digit after any "=" means padding appeared mid-text.
    if (d < 0 || padding > 0) return E_FAIL;
    group = (group << 6) | static_cast<std::uint32_t>(d);
    // Four 6-bit digits fill 24 bits, which are emitted as three bytes, high byte first.
    if (++digits == 4) {
      bytes.push_back(static_cast<char>(group >> 16));
      bytes.push_back(static_cast<char>(group >> 8));
      bytes.push_back(static_cast<char>(group));
      group = 0;
      digits = 0;
    }
  }
  // The leftovers must be 2 or 3 digits, padded up to four, with at most two "=". A lone digit, or
  // padding without digits, fails.
  if (digits == 1 || (digits == 0 && padding > 0) || (digits > 0 && digits + padding != 4) || padding > 2) return E_FAIL;
  // For example, "QQ==" leaves the group 16·64 + 16 = 1040, and 1040 >> 4 = 65, giving the single
  // byte 0x41.
  if (digits == 2) bytes.push_back(static_cast<char>(group >> 4));
  if (digits == 3) {
    // For example, "QUI=" leaves the group 66824; 66824 >> 10 = 65 and the low 8 bits of 66824 >>
    // 2 are 66, giving "AB".
    bytes.push_back(static_cast<char>(group >> 10));
    bytes.push_back(static_cast<char>(group >> 2));
  }
  return storeBlob(field, bytes);
}

}  // namespace

bool parseSoapBoolean(std::u16string_view text, bool& value) {
  // Exactly four case-sensitive forms are accepted; "True" or " 1" fail.
  if (text == u"1" || text == u"true") {
    value = true;
    return true;
  }
  if (text == u"0" || text == u"false") {
    value = false;
    return true;
  }
  return false;
}

HRESULT AtlGetSOAPValue(void* field, int type, std::u16string_view text) {
  if (!field) return E_FAIL;
  if (isStringLikeType(type)) {
    // The BSTR keeps the exact length of the text, embedded nulls included, and the record then
    // owns it.
    BSTR value = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!value) return E_OUTOFMEMORY;
    store(field, value);
    return S_OK;
  }
  switch (type) {
    case SOAPTYPE_BOOLEAN: {
      bool value = false;
      if (!parseSoapBoolean(text, value)) return E_FAIL;
      store(field, value);
      return S_OK;
    }
    case SOAPTYPE_FLOAT:
      return readFloating<float>(field, text);
    case SOAPTYPE_DOUBLE:
    // Decimal values are read as double.
    case SOAPTYPE_DECIMAL:
      return readFloating<double>(field, text);
    case SOAPTYPE_HEXBINARY:
      return readHex(field, text);
    case SOAPTYPE_BASE64BINARY:
      return readBase64(field, text);
    case SOAPTYPE_INTEGER:
    case SOAPTYPE_NONPOSITIVEINTEGER:
    case SOAPTYPE_NEGATIVEINTEGER:
    case SOAPTYPE_LONG:
      return readInteger<std::int64_t>(field, text);
    case SOAPTYPE_INT:
      return readInteger<std::int32_t>(field, text);
    case SOAPTYPE_SHORT:
      return readInteger<std::int16_t>(field, text);
    case SOAPTYPE_BYTE:
      return readInteger<std::int8_t>(field, text);
    case SOAPTYPE_NONNEGATIVEINTEGER:
    case SOAPTYPE_UNSIGNEDLONG:
    case SOAPTYPE_POSITIVEINTEGER:
      return readInteger<std::uint64_t>(field, text);
    case SOAPTYPE_UNSIGNEDINT:
      return readInteger<std::uint32_t>(field, text);
    case SOAPTYPE_UNSIGNEDSHORT:
      return readInteger<std::uint16_t>(field, text);
    case SOAPTYPE_UNSIGNEDBYTE:
      return readInteger<std::uint8_t>(field, text);
    default:
      // Types with no reader here, such as SOAPTYPE_UNK, report E_INVALIDARG rather than E_FAIL.
      return E_INVALIDARG;
  }
}

void AtlCleanupValue(void* field, int type) {
  if (!field) return;
  if (isStringLikeType(type)) {
    BSTR value;
    std::memcpy(&value, field, sizeof value);
    SysFreeString(value);
    // Zeroing the field after freeing makes a second cleanup of the same field a no-op.
    store(field, static_cast<BSTR>(nullptr));
  } else if (type == SOAPTYPE_HEXBINARY || type == SOAPTYPE_BASE64BINARY) {
    ATLSOAP_BLOB blob;
    std::memcpy(&blob, field, sizeof blob);
    CoTaskMemFree(blob.data);
    // Other types own no memory and are left as they are.
    store(field, ATLSOAP_BLOB{0, nullptr});
  }
}
