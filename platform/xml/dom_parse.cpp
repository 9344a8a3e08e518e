// Text to tree: libxml2 with everything off that could reach beyond the text itself.
#include <libxml/parser.h>

#include <climits>
#include <mutex>
#include <new>

#include "dom_tree.h"
#include "nxwin/text.h"

namespace nx::msxml::detail {

namespace {

// No network, no DTD loading or validation, no entity substitution into the tree (so an
// external entity is never read), no messages on the console. The text reaches libxml2 as
// UTF-8 and any encoding declaration in it is ignored: the caller's text is already Unicode.
// Whitespace-only text between elements is dropped, as MSXML does unless asked to keep it.
// libxml2's own limits stay on (no XML_PARSE_HUGE): nesting depth, name and text lengths,
// and the entity amplification check that stops "billion laughs" documents.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                              XML_PARSE_IGNORE_ENC | XML_PARSE_NOBLANKS;

void ignoreError(void* /*context*/, xmlErrorPtr /*error*/) {}

void initLibxml() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

TreePtr adopt(xmlDocPtr doc) {
  if (!doc) return nullptr;
  try {
    return std::make_shared<const DocumentTree>(doc);
  } catch (const std::bad_alloc&) {
    xmlFreeDoc(doc);
    return nullptr;
  }
}

}  // namespace

TreePtr emptyTree() {
  initLibxml();
  return adopt(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
}

TreePtr parseTree(std::u16string_view text) {
  initLibxml();
  if (!text.empty() && text.front() == u'\uFEFF') text.remove_prefix(1);
  if (text.empty()) return nullptr;
  const std::string utf8 = nx::text::toUtf8(text);
  if (utf8.size() > static_cast<std::size_t>(INT_MAX)) return nullptr;

  xmlParserCtxtPtr context = xmlNewParserCtxt();
  if (!context) return nullptr;
  // Errors go nowhere: a document that does not parse is simply not loaded.
  context->sax->serror = ignoreError;
  xmlDocPtr doc = xmlCtxtReadMemory(context, utf8.data(), static_cast<int>(utf8.size()), nullptr,
                                    "UTF-8", kParseOptions);
  xmlFreeParserCtxt(context);
  return adopt(doc);
}

}  // namespace nx::msxml::detail
