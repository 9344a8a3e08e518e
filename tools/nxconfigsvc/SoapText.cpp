/*
 * Builds the text of the service's SOAP answers. escapeXmlText decodes UTF-8 one code point at a
 * time with nextCodePoint, checks each against the characters XML 1.0 allows, and copies either
 * the original bytes or an escape; the first bad sequence fails the whole text. The two envelope
 * builders then insert the escaped text, the caller's namespace URI or the fault code as given.
 */
#include "SoapText.h"

namespace nx::configsvc {
namespace {

// The code point starting at `text[i]`, advancing `i`; -1 for malformed UTF-8.
long nextCodePoint(std::string_view text, std::size_t& i) {
  // The caller keeps i below text.size(); only the continuation bytes are bounds-checked.
  const auto lead = static_cast<unsigned char>(text[i++]);
  if (lead < 0x80) return lead;
  int extra = 0;
  long value = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    value = lead & 0x07;
  } else {
    return -1;
  }
  // A sequence cut off by the end of the text is malformed.
  if (i + extra > text.size()) return -1;
  for (int k = 0; k < extra; ++k) {
    const auto next = static_cast<unsigned char>(text[i++]);
    if ((next & 0xC0) != 0x80) return -1;
    value = (value << 6) | (next & 0x3F);
  }
  // Overlong forms are caught by the smallest value each length may encode: C0 80 decodes to 0 but
  // a two-byte form needs at least 0x80. Surrogates and values above U+10FFFF are rejected as
  // well.
  static constexpr long kSmallest[] = {0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return -1;
  return value;
}

bool allowedInXml(long c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || c >= 0x10000;
}

}  // namespace

std::optional<std::string> escapeXmlText(std::string_view text) {
  std::string out;
  // Leaves room for some escapes without regrowing; the estimate does not limit the output.
  out.reserve(text.size() + text.size() / 8);
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    const long c = nextCodePoint(text, i);
    if (c < 0 || !allowedInXml(c)) return std::nullopt;
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\r': out += "&#xD;"; break;
      // Every other character is copied as its original bytes, so é stays C3 A9.
      default: out.append(text.substr(start, i - start));
    }
  }
  return out;
}

std::string configCheckExResponse(std::string_view namespaceUri,
                                  const std::optional<std::string>& escapedDocument) {
  std::string body =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
      "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soap:Body>";
  body += "<ConfigCheckExResponse xmlns=\"";
  body += namespaceUri;
  // namespaceUri goes into the attribute unescaped.
  if (escapedDocument) {
    body += "\"><ConfigCheckExResult>";
    body += *escapedDocument;
    body += "</ConfigCheckExResult></ConfigCheckExResponse>";
  } else {
    body += "\" />";
  }
  body += "</soap:Body></soap:Envelope>";
  return body;
}

std::string soapFault(std::string_view faultCode, std::string_view faultString) {
  std::string body =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
      "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soap:Body><soap:Fault><faultcode>";
  // faultCode is inserted unescaped, unlike faultString.
  body += faultCode;
  body += "</faultcode><faultstring>";
  // Fault texts are the service's own ASCII messages plus echoed names; never invalid.
  body += escapeXmlText(faultString).value_or("Invalid request.");
  body += "</faultstring><detail /></soap:Fault></soap:Body></soap:Envelope>";
  return body;
}

}  // namespace nx::configsvc
