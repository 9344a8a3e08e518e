// The MSXML SAX2 reader: ISAXXMLReader parses a document from a byte stream and reports it,
// with namespace processing, to an ISAXContentHandler. Implemented on libxml2.
//
// The reader is created with CoCreateInstance(CLSID_SAXXMLReader30, ..., IID_ISAXXMLReader).
// The platform's XML library puts the class into the process's class table whenever
// nx::xml::registerSaxReaderClass() runs; code that creates a reader calls it first
// (it is idempotent and cheap).
//
// What the reader never does: load a DTD (a document with a DOCTYPE declaration is refused
// with XML_E_DTD_PROHIBITED, which also refuses every entity declaration, internal or
// external), open a file or a network address named by the document, or expand any entity
// besides the five predefined ones and character references. Elements nest at most 256 deep
// (XML_E_LIMIT_EXCEEDED); names and attribute values are bounded by libxml2's default limits,
// and text reaches the handler in pieces.
#pragma once

#include "nxwin/com.h"
#include "nxwin/oleauto.h"
#include "nxwin/stream.h"
#include "nxwin/types.h"

// {079AA557-4A18-424A-8EEE-E39F0A8D41B9}: the SAX reader class (MSXML 3's "SAXXMLReader30").
inline constexpr CLSID CLSID_SAXXMLReader30{0x079AA557, 0x4A18, 0x424A,
                                            {0x8E, 0xEE, 0xE3, 0x9F, 0x0A, 0x8D, 0x41, 0xB9}};
inline constexpr IID IID_ISAXXMLReader{0xA4F96ED0, 0xF829, 0x476E,
                                       {0x81, 0xC0, 0xCD, 0xC7, 0xBD, 0x2A, 0x08, 0x02}};
inline constexpr IID IID_ISAXContentHandler{0x1545CDFA, 0x9E4E, 0x4497,
                                            {0xA8, 0xA4, 0x2B, 0xF7, 0xD0, 0x11, 0x2C, 0x44}};
inline constexpr IID IID_ISAXAttributes{0xF078ABE1, 0x45D2, 0x4832,
                                        {0x91, 0xEA, 0x44, 0x66, 0xCE, 0x2F, 0x25, 0xC9}};
inline constexpr IID IID_ISAXErrorHandler{0xA60511C4, 0xCCF5, 0x479E,
                                          {0x98, 0xA3, 0xDC, 0x8D, 0xC5, 0x45, 0xB7, 0xD0}};
inline constexpr IID IID_ISAXLocator{0x9B7E472A, 0x0DE4, 0x4640,
                                     {0xBF, 0xF3, 0x84, 0xD3, 0x8A, 0x05, 0x1C, 0x31}};

// The reader's own failure codes (a content handler's failure code is returned unchanged).
constexpr HRESULT XML_E_MALFORMED = static_cast<HRESULT>(0xC00CE501u);      // not well-formed
constexpr HRESULT XML_E_BAD_ENCODING = static_cast<HRESULT>(0xC00CE502u);   // bytes vs. encoding
constexpr HRESULT XML_E_MISSING_ROOT = static_cast<HRESULT>(0xC00CE503u);   // no element at all
constexpr HRESULT XML_E_DTD_PROHIBITED = static_cast<HRESULT>(0xC00CE504u); // a DOCTYPE
constexpr HRESULT XML_E_LIMIT_EXCEEDED = static_cast<HRESULT>(0xC00CE505u); // size or depth

struct ISAXLocator : IUnknown {
  virtual HRESULT getColumnNumber(int* column) = 0;
  virtual HRESULT getLineNumber(int* line) = 0;
  virtual HRESULT getPublicId(const char16_t** publicId) = 0;
  virtual HRESULT getSystemId(const char16_t** systemId) = 0;

 protected:
  ~ISAXLocator() = default;
};

// The attributes of one element, valid during the startElement call only. Texts are not
// terminated: each comes with its length in characters. Namespace declarations are not
// attributes here (they arrive as prefix mappings).
struct ISAXAttributes : IUnknown {
  virtual HRESULT getLength(int* length) = 0;
  virtual HRESULT getURI(int index, const char16_t** uri, int* uriLength) = 0;
  virtual HRESULT getLocalName(int index, const char16_t** localName, int* localNameLength) = 0;
  virtual HRESULT getQName(int index, const char16_t** qName, int* qNameLength) = 0;
  virtual HRESULT getName(int index, const char16_t** uri, int* uriLength, const char16_t** localName,
                          int* localNameLength, const char16_t** qName, int* qNameLength) = 0;
  virtual HRESULT getIndexFromName(const char16_t* uri, int uriLength, const char16_t* localName,
                                   int localNameLength, int* index) = 0;
  virtual HRESULT getIndexFromQName(const char16_t* qName, int qNameLength, int* index) = 0;
  virtual HRESULT getType(int index, const char16_t** type, int* typeLength) = 0;
  virtual HRESULT getTypeFromName(const char16_t* uri, int uriLength, const char16_t* localName,
                                  int localNameLength, const char16_t** type, int* typeLength) = 0;
  virtual HRESULT getTypeFromQName(const char16_t* qName, int qNameLength, const char16_t** type,
                                   int* typeLength) = 0;
  virtual HRESULT getValue(int index, const char16_t** value, int* valueLength) = 0;
  // E_INVALIDARG when no attribute has that name.
  virtual HRESULT getValueFromName(const char16_t* uri, int uriLength, const char16_t* localName,
                                   int localNameLength, const char16_t** value, int* valueLength) = 0;
  virtual HRESULT getValueFromQName(const char16_t* qName, int qNameLength, const char16_t** value,
                                    int* valueLength) = 0;

 protected:
  ~ISAXAttributes() = default;
};

// Receives the document's events. Any failure code stops the parse, and parse returns it.
struct ISAXContentHandler : IUnknown {
  virtual HRESULT putDocumentLocator(ISAXLocator* locator) = 0;
  virtual HRESULT startDocument() = 0;
  virtual HRESULT endDocument() = 0;
  virtual HRESULT startPrefixMapping(const char16_t* prefix, int prefixLength, const char16_t* uri,
                                     int uriLength) = 0;
  virtual HRESULT endPrefixMapping(const char16_t* prefix, int prefixLength) = 0;
  virtual HRESULT startElement(const char16_t* uri, int uriLength, const char16_t* localName,
                               int localNameLength, const char16_t* qName, int qNameLength,
                               ISAXAttributes* attributes) = 0;
  virtual HRESULT endElement(const char16_t* uri, int uriLength, const char16_t* localName,
                             int localNameLength, const char16_t* qName, int qNameLength) = 0;
  // Text may arrive in several calls for one run of text.
  virtual HRESULT characters(const char16_t* chars, int length) = 0;
  virtual HRESULT ignorableWhitespace(const char16_t* chars, int length) = 0;
  virtual HRESULT processingInstruction(const char16_t* target, int targetLength, const char16_t* data,
                                        int dataLength) = 0;
  virtual HRESULT skippedEntity(const char16_t* name, int nameLength) = 0;

 protected:
  ~ISAXContentHandler() = default;
};

// Told about malformed input before parse returns the reader's failure code.
struct ISAXErrorHandler : IUnknown {
  virtual HRESULT error(ISAXLocator* locator, const char16_t* message, HRESULT code) = 0;
  virtual HRESULT fatalError(ISAXLocator* locator, const char16_t* message, HRESULT code) = 0;
  virtual HRESULT ignorableWarning(ISAXLocator* locator, const char16_t* message, HRESULT code) = 0;

 protected:
  ~ISAXErrorHandler() = default;
};

struct ISAXXMLReader : IUnknown {
  // Features and properties: only "http://xml.org/sax/features/namespaces" (always true) and
  // "http://xml.org/sax/features/namespace-prefixes" (always false) are known; setting either
  // to its fixed value succeeds, anything else gives E_INVALIDARG.
  virtual HRESULT getFeature(const char16_t* name, VARIANT_BOOL* value) = 0;
  virtual HRESULT putFeature(const char16_t* name, VARIANT_BOOL value) = 0;
  virtual HRESULT getProperty(const char16_t* name, VARIANT* value) = 0;
  virtual HRESULT putProperty(const char16_t* name, VARIANT value) = 0;
  // Entity resolution is never offered: the getters give null, the setters E_NOTIMPL.
  virtual HRESULT getEntityResolver(IUnknown** resolver) = 0;
  virtual HRESULT putEntityResolver(IUnknown* resolver) = 0;
  virtual HRESULT getContentHandler(ISAXContentHandler** handler) = 0;
  virtual HRESULT putContentHandler(ISAXContentHandler* handler) = 0;
  virtual HRESULT getDTDHandler(IUnknown** handler) = 0;
  virtual HRESULT putDTDHandler(IUnknown* handler) = 0;
  virtual HRESULT getErrorHandler(ISAXErrorHandler** handler) = 0;
  virtual HRESULT putErrorHandler(ISAXErrorHandler* handler) = 0;
  virtual HRESULT getBaseURL(const char16_t** url) = 0;
  virtual HRESULT putBaseURL(const char16_t* url) = 0;
  virtual HRESULT getSecureBaseURL(const char16_t** url) = 0;
  virtual HRESULT putSecureBaseURL(const char16_t* url) = 0;
  // Parses the document in `input`: VT_UNKNOWN or VT_DISPATCH holding an ISequentialStream
  // or IStream (read to its end; the encoding is detected from the bytes), or VT_BSTR holding
  // the document's text. A content handler may replace itself (putContentHandler) while the
  // parse runs; the next event goes to the new one.
  virtual HRESULT parse(VARIANT input) = 0;
  // Loading by URL is never done: E_NOTIMPL.
  virtual HRESULT parseURL(const char16_t* url) = 0;

 protected:
  ~ISAXXMLReader() = default;
};

namespace nx::xml {
// Puts the SAX reader class into the process's class table (again: the same entry).
void registerSaxReaderClass();
}  // namespace nx::xml
