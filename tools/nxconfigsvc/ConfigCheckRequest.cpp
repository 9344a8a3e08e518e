/*
 * Turns the raw body of a ConfigCheckEx POST into either the request's affiliate id and optional
 * version, or the SOAP fault that should answer it. parseConfigCheckRequest first checks the text
 * for a document type declaration and for its size, then lets libxml2 read it. It then walks the
 * Envelope, an optional Header, the Body and the operation element using the small helpers above
 * it, which compare element names and namespace URIs exactly. The parsed document is held by a
 * unique_ptr with DocFree, so it is released on every return. Faults are returned as values in the
 * variant.
 */
#include "ConfigCheckRequest.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <charconv>
#include <cstring>
#include <limits>
#include <memory>

#include "SoapText.h"

namespace nx::configsvc {
namespace {

constexpr char kSchemaInstanceNamespace[] = "http://www.w3.org/2001/XMLSchema-instance";

// Deleter for the unique_ptr, so the libxml2 document is freed on each early return of the parser.
struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

// Every fault the parser finds by itself is a client fault, except the header check, which builds
// its own soap:MustUnderstand fault.
RequestFault clientFault(std::string message) { return {"soap:Client", std::move(message)}; }

// True only for an element with exactly this local name whose namespace URI equals `ns`. An
// element with no namespace never matches, even when `ns` is empty. A null node gives false, so
// callers can pass firstElement's result without checking it.
bool is(const xmlNode* node, const char* name, std::string_view ns) {
  return node && node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0 &&
         node->ns && ns == reinterpret_cast<const char*>(node->ns->href);
}

// Skips text, comments and other non-element siblings. It returns null when no element is left,
// and the callers' loops use that null as their end.
const xmlNode* firstElement(const xmlNode* node) {
  while (node && node->type != XML_ELEMENT_NODE) node = node->next;
  return node;
}

// Joins only the direct text and CDATA children, so text inside nested elements is ignored. An
// element with no such children gives an empty string.
std::string textOf(const xmlNode* element) {
  std::string text;
  for (const xmlNode* child = element->children; child; child = child->next) {
    if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE)
      text += reinterpret_cast<const char*>(child->content);
  }
  return text;
}

// Only the literal values "true" and "1" count as nil. A missing attribute or any other value,
// such as "false", leaves the element's text in use.
bool isNil(const xmlNode* element) {
  xmlChar* value = xmlGetNsProp(element, reinterpret_cast<const xmlChar*>("nil"),
                                reinterpret_cast<const xmlChar*>(kSchemaInstanceNamespace));
  if (!value) return false;
  const std::string text(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return text == "true" || text == "1";
}

// The attribute must be in the SOAP envelope namespace, so an unqualified mustUnderstand is not
// seen.
bool mustUnderstand(const xmlNode* headerEntry) {
  xmlChar* value = xmlGetNsProp(headerEntry, reinterpret_cast<const xmlChar*>("mustUnderstand"),
                                reinterpret_cast<const xmlChar*>(kSoapEnvelopeNamespace));
  if (!value) return false;
  const bool set = std::strcmp(reinterpret_cast<const char*>(value), "1") == 0 ||
                   std::strcmp(reinterpret_cast<const char*>(value), "true") == 0;
  xmlFree(value);
  return set;
}

// Trims ASCII whitespace and drops one leading '+'. It then parses as long long, so values just
// outside int fail the range test rather than overflowing. For example, " +42 " gives 42,
// "2147483648" gives nothing, and "12a" gives nothing because ptr stops before the end.
std::optional<int> parseInt(std::string text) {
  const auto begin = text.find_first_not_of(" \t\r\n");
  const auto end = text.find_last_not_of(" \t\r\n");
  // Empty or all-blank text has no first non-blank character, and end is npos as well, so the
  // function must return before substr.
  if (begin == std::string::npos) return std::nullopt;
  text = text.substr(begin, end - begin + 1);
  if (!text.empty() && text.front() == '+') text.erase(0, 1);
  long long value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size() ||
      value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
    return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace

std::variant<ConfigCheckRequest, RequestFault> parseConfigCheckRequest(std::string_view body,
                                                                       std::string_view namespaceUri) {
  // A plain text search refuses any DOCTYPE before parsing, even one inside a comment or CDATA.
  // The intSubset check after parsing refuses any declaration libxml2 did record.
  if (body.find("<!DOCTYPE") != std::string_view::npos)
    return clientFault("Document type declarations are not accepted.");
  // xmlReadMemory takes an int length, so a body above INT_MAX is refused before the cast.
  if (body.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return clientFault("The request is too large.");
  // XML_PARSE_NONET keeps libxml2 from loading anything over the network, and NOERROR and
  // NOWARNING suppress its error and warning reports. "request.xml" is only the name libxml2 gives
  // the document.
  std::unique_ptr<xmlDoc, DocFree> doc(
      xmlReadMemory(body.data(), static_cast<int>(body.size()), "request.xml", nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!doc) return clientFault("Server was unable to read request. The request is not well-formed XML.");
  if (doc->intSubset) return clientFault("Document type declarations are not accepted.");

  const xmlNode* envelope = xmlDocGetRootElement(doc.get());
  if (!is(envelope, "Envelope", kSoapEnvelopeNamespace))
    return clientFault("The request is not a SOAP 1.1 envelope.");
  // A Header, when present, must be the Envelope's first element child, and the Body must come
  // right after it, or first when there is no Header.
  const xmlNode* part = firstElement(envelope->children);
  if (is(part, "Header", kSoapEnvelopeNamespace)) {
    // Any header entry with mustUnderstand set fails the whole request, because no header is
    // understood. Entries without it are ignored.
    for (const xmlNode* entry = firstElement(part->children); entry; entry = firstElement(entry->next)) {
      if (mustUnderstand(entry))
        return RequestFault{"soap:MustUnderstand",
                            std::string("SOAP header ") + reinterpret_cast<const char*>(entry->name) +
                                " was not understood."};
    }
    part = firstElement(part->next);
  }
  if (!is(part, "Body", kSoapEnvelopeNamespace)) return clientFault("The envelope has no Body.");
  const xmlNode* operation = firstElement(part->children);
  // The operation element must be in the service's namespace. A wrong name, a wrong namespace or
  // an empty Body gets a fault naming what was there, or "(none)".
  if (!is(operation, "ConfigCheckEx", namespaceUri)) {
    std::string name = operation ? reinterpret_cast<const char*>(operation->name) : "(none)";
    return clientFault("Server did not recognize the request element " + name + ".");
  }

  ConfigCheckRequest request;
  bool sawAffId = false;
  // Unknown child elements are skipped. When a field repeats, the last one wins: two iAffID
  // elements 5 and 7 give affId 7, but a bad value in either one faults.
  for (const xmlNode* field = firstElement(operation->children); field; field = firstElement(field->next)) {
    if (is(field, "iAffID", namespaceUri)) {
      const auto value = parseInt(textOf(field));
      if (!value) return clientFault("iAffID is not a 32-bit integer.");
      request.affId = *value;
      sawAffId = true;
    } else if (is(field, "strZHQVersion", namespaceUri)) {
      // A nil version stays empty, like an absent one, whereas an empty element gives an empty
      // string.
      if (isNil(field))
        request.version.reset();
      else
        request.version = textOf(field);
    }
  }
  // iAffID is required; strZHQVersion is not.
  if (!sawAffId) return clientFault("The request has no iAffID.");
  return request;
}

}  // namespace nx::configsvc
