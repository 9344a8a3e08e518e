/*
 * Turns a typed field of a parameter record into request XML text. AtlGenXMLValue chooses a writer
 * from the type code and copies the field out with memcpy into the matching C++ type. Each writer
 * builds the whole text in memory and passes it to the stream in a single WriteStream call.
 * Strings are escaped to pure ASCII by appendEscapedXmlText, numbers go through std::to_chars, and
 * binary blobs become uppercase hex or base64. isNilValue covers the null-string and dataless-blob
 * cases apart from the writers.
 */
#include "SoapValueWriters.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "WideFormat.h"
#include "nxwin/errors.h"
#include "nxwin/oleauto.h"

namespace {

// The written-count out parameter is passed as nullptr, so the caller sees only the stream's
// HRESULT. The length is narrowed to int.
HRESULT write(IWriteStream& stream, std::string_view bytes) {
  return stream.WriteStream(bytes.data(), static_cast<int>(bytes.size()), nullptr);
}

// A character reference through the tool's one formatter ("&#x%04X;" or "&#x%06X;").
void appendReference(std::string& out, const char16_t* format, unsigned value) {
  // Hex references are short and pure ASCII. For example, 0xE9 with "&#x%04X;" gives "&#x00E9;",
  // and 0x1F600 with "&#x%06X;" gives "&#x01F600;". Narrowing each character to char is therefore
  // exact, and at most 15 are copied.
  char16_t buffer[16];
  const std::size_t n = nx::format::formatTo(buffer, 16, format, value);
  for (std::size_t i = 0; i < n && i < 15; ++i) out.push_back(static_cast<char>(buffer[i]));
}

template <class T>
HRESULT writeDecimal(IWriteStream& stream, T value) {
  char buffer[21];  // the longest 64-bit decimal with its sign
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  // to_chars fails only when the text does not fit. The sign plus 20 digits of the widest 64-bit
  // value fit exactly in 21 characters.
  if (result.ec != std::errc()) return E_FAIL;
  return write(stream, std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

template <class T>
HRESULT writeFloating(IWriteStream& stream, T value) {
  // NaN and the infinities use the XML Schema spellings "NaN", "INF" and "-INF" rather than
  // to_chars's lowercase "nan" and "inf".
  if (std::isnan(value)) return write(stream, "NaN");
  if (std::isinf(value)) return write(stream, value < 0 ? "-INF" : "INF");
  if (value == 0 && std::signbit(value)) return write(stream, "-0");
  // The shortest text that reads back as the same value, in general (fixed or exponent) form.
  char buffer[64];
  // With no precision argument the float overload is chosen for floats. So 0.1f gives "0.1", and a
  // large double such as 1e20 gives "1e+20".
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general);
  if (result.ec != std::errc()) return E_FAIL;
  std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  // A trailing decimal point is dropped so that no number text ends in '.'.
  if (!text.empty() && text.back() == '.') text.remove_suffix(1);
  return write(stream, text);
}

HRESULT writeHex(IWriteStream& stream, const ATLSOAP_BLOB& blob) {
  // Each byte gives two digits, high nibble first. For example, {0x0A, 0xFF} gives "0AFF". An
  // empty blob writes zero bytes.
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(blob.size * 2);
  for (unsigned long i = 0; i < blob.size; ++i) {
    text.push_back(kDigits[blob.data[i] >> 4]);
    text.push_back(kDigits[blob.data[i] & 0xF]);
  }
  return write(stream, text);
}

HRESULT writeBase64(IWriteStream& stream, const ATLSOAP_BLOB& blob) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  // The reservation is four characters per started group of three bytes, plus two for each CRLF.
  // Fifty-seven bytes fill one 76-character line.
  text.reserve((blob.size + 2) / 3 * 4 + blob.size / 57 * 2);
  std::size_t lineLength = 0;
  for (unsigned long i = 0; i < blob.size; i += 3) {
    // The break is inserted before a group, only once the line already holds 76 characters, so the
    // text never ends with CRLF. For example, 57 bytes give 76 characters with no break, and 58
    // bytes give 76 characters, CRLF, then "xx==".
    if (lineLength == 76) {
      text += "\r\n";
      lineLength = 0;
    }
    // Bytes past the end read as zero, and their sextets are replaced by '='. For example, the
    // single byte 0x4D gives the group 0x4D0000 and the text "TQ==".
    const unsigned long left = blob.size - i;
    const std::uint32_t group = (static_cast<std::uint32_t>(blob.data[i]) << 16) |
                                (left > 1 ? static_cast<std::uint32_t>(blob.data[i + 1]) << 8 : 0) |
                                (left > 2 ? blob.data[i + 2] : 0);
    text.push_back(kAlphabet[(group >> 18) & 0x3F]);
    text.push_back(kAlphabet[(group >> 12) & 0x3F]);
    text.push_back(left > 1 ? kAlphabet[(group >> 6) & 0x3F] : '=');
    text.push_back(left > 2 ? kAlphabet[group & 0x3F] : '=');
    lineLength += 4;
  }
  return write(stream, text);
}

HRESULT writeString(IWriteStream& stream, BSTR value) {
  // SysStringLen returns 0 for a null BSTR. A null string and an empty string therefore both write
  // nothing here, and telling them apart is isNilValue's job.
  const UINT length = SysStringLen(value);
  if (length == 0) return S_OK;
  std::string escaped;
  escaped.reserve(length);
  appendEscapedXmlText(escaped, std::u16string_view(value, length));
  // Escaped text is ASCII, so its narrow form is its UTF-8 form.
  return write(stream, escaped);
}

template <class T>
T fieldAs(const void* value) {
  // Copying with memcpy reads the field whatever its alignment inside the record.
  T v;
  std::memcpy(&v, value, sizeof v);
  return v;
}

}  // namespace

void appendEscapedXmlText(std::string& out, std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // The three entity characters are handled first, and continue skips the range tests below.
    switch (c) {
      case u'&':
        out += "&amp;";
        continue;
      case u'<':
        out += "&lt;";
        continue;
      case u'>':
        out += "&gt;";
        continue;
      default:
        break;
    }
    // Quotes and apostrophes are inside this range and are copied unchanged.
    if (c >= 0x20 && c <= 0x7E) {
      out.push_back(static_cast<char>(c));
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // A high surrogate followed by a low one is combined into one code point. For example, D83D
      // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is written as "&#x01F600;".
      const unsigned codePoint = 0x10000u + ((static_cast<unsigned>(c) - 0xD800u) << 10) + (text[i + 1] - 0xDC00u);
      appendReference(out, u"&#x%06X;", codePoint);
      // This skips the low surrogate that has just been consumed.
      ++i;
    } else {
      // Tab, CR, LF, non-ASCII BMP characters and lone surrogates each become one four-digit
      // reference. For example, U+00E9 gives "&#x00E9;".
      appendReference(out, u"&#x%04X;", c);
    }
  }
}

bool isNilValue(const void* value, int type) {
  if (isStringLikeType(type)) return fieldAs<BSTR>(value) == nullptr;
  if (type == SOAPTYPE_HEXBINARY || type == SOAPTYPE_BASE64BINARY) return fieldAs<ATLSOAP_BLOB>(value).data == nullptr;
  return false;
}

HRESULT AtlGenXMLValue(IWriteStream& stream, const void* value, int type) {
  // A null field pointer is E_FAIL, which is distinct from the E_INVALIDARG returned for an
  // unknown type.
  if (!value) return E_FAIL;
  if (isStringLikeType(type)) return writeString(stream, fieldAs<BSTR>(value));
  switch (type) {
    case SOAPTYPE_BOOLEAN:
      // Only the byte value 1 writes "true". Any other value, 2 included, writes "false".
      return write(stream, fieldAs<unsigned char>(value) == 1 ? "true" : "false");
    case SOAPTYPE_FLOAT:
      return writeFloating(stream, fieldAs<float>(value));
    case SOAPTYPE_DOUBLE:
    // A decimal field holds a double and is written with the same rules as a double.
    case SOAPTYPE_DECIMAL:
      return writeFloating(stream, fieldAs<double>(value));
    case SOAPTYPE_HEXBINARY:
      return writeHex(stream, fieldAs<ATLSOAP_BLOB>(value));
    case SOAPTYPE_BASE64BINARY:
      return writeBase64(stream, fieldAs<ATLSOAP_BLOB>(value));
    case SOAPTYPE_INTEGER:
    case SOAPTYPE_NONPOSITIVEINTEGER:
    case SOAPTYPE_NEGATIVEINTEGER:
    case SOAPTYPE_LONG:
      // These types all share a signed 64-bit field, and the value is written without any check of
      // its sign.
      return writeDecimal(stream, fieldAs<std::int64_t>(value));
    case SOAPTYPE_INT:
      return writeDecimal(stream, fieldAs<std::int32_t>(value));
    case SOAPTYPE_SHORT:
      return writeDecimal(stream, fieldAs<std::int16_t>(value));
    case SOAPTYPE_BYTE:
      // The value is widened to int so that the byte is written as its number; for example, -5
      // gives "-5".
      return writeDecimal(stream, static_cast<int>(fieldAs<std::int8_t>(value)));
    case SOAPTYPE_NONNEGATIVEINTEGER:
    case SOAPTYPE_UNSIGNEDLONG:
    case SOAPTYPE_POSITIVEINTEGER:
      return writeDecimal(stream, fieldAs<std::uint64_t>(value));
    case SOAPTYPE_UNSIGNEDINT:
      return writeDecimal(stream, fieldAs<std::uint32_t>(value));
    case SOAPTYPE_UNSIGNEDSHORT:
      return writeDecimal(stream, fieldAs<std::uint16_t>(value));
    case SOAPTYPE_UNSIGNEDBYTE:
      return writeDecimal(stream, static_cast<unsigned>(fieldAs<std::uint8_t>(value)));
    // Any type code not listed here, and not string-like, has no writer.
    default:
      return E_INVALIDARG;
  }
}
