// The SOAP 1.1 message layer of one service client: writes the request envelope for an
// operation from its description and parameter record, and, as the SAX content handler of
// the response, reads the response back into the same record.
//
// One call at a time: InitializeSOAP, SetClientStruct, GenerateResponse, (the transport
// sends), BeginParse, Reset.
#pragma once

#include <string>
#include <vector>

#include "CSAXStringBuilder.h"
#include "CSkipHandler.h"
#include "CWriteStreamOnCString.h"
#include "ISAXContentHandlerImpl.h"
#include "SoapMap.h"
#include "nxwin/com.h"
#include "nxwin/msxml_sax.h"
#include "nxwin/stream.h"

class CResponseGenerator;

class CSoapRootHandler : public ISAXContentHandlerImpl {
 public:
  // Where reading a response stands.
  enum SOAP_PARSE_STATE {
    SOAP_START,
    SOAP_ENVELOPE,
    SOAP_HEADERS,
    SOAP_BODY,
    SOAP_PARAMS,
    SOAP_HEADERS_DONE,
  };

  // What one open element of the response fills.
  struct ParseState {
    void* pvElement = nullptr;
    const SoapMap* pMap = nullptr;
    const SoapMapEntry* pEntry = nullptr;  // null at the bottom
    DWORD dwFlags = 0;                     // the entry's flags plus SOAPFLAG_READYSTATE
    std::size_t nAllocSize = 0;
    std::size_t nExpectedElements = 0;
    std::size_t nElement = 0;              // elements received
    std::vector<bool> received;            // per entry of pMap
    int nDepth = 0;                        // of the element that opened the frame
  };

  explicit CSoapRootHandler(bool client = true);
  ~CSoapRootHandler() override;
  CSoapRootHandler(const CSoapRootHandler&) = delete;
  CSoapRootHandler& operator=(const CSoapRootHandler&) = delete;

  // Creates the SAX reader when none is held yet and makes this its content handler.
  HRESULT InitializeSOAP();
  // The parameter record of the call and the operation's index; pushes the header-set frame.
  // E_FAIL when the client has no header table or no operation of that index.
  HRESULT SetClientStruct(void* pvParam, int nFunction);
  // Writes the whole request envelope.
  HRESULT GenerateResponse(IWriteStream* pStream);
  // Reads the response body; returns the reader's result.
  HRESULT BeginParse(IStream* pStream);
  // Forgets the parameter record, the frames and the marks.
  void Reset();

  // The held reader, with a new reference (null before InitializeSOAP).
  ISAXXMLReader* GetReader();

  // Frees the strings and binary values of `record` that `map` marks with `direction`
  // (SOAPFLAG_IN, SOAPFLAG_OUT or both), recursing into structures, and zeroes them.
  static void CleanupParams(const SoapMap* map, void* record, DWORD direction);

  // ISAXContentHandler.
  HRESULT startDocument() override;
  HRESULT startElement(const char16_t* uri, int uriLength, const char16_t* localName, int localNameLength,
                       const char16_t* qName, int qNameLength, ISAXAttributes* attributes) override;
  HRESULT endElement(const char16_t* uri, int uriLength, const char16_t* localName, int localNameLength,
                     const char16_t* qName, int qNameLength) override;
  HRESULT characters(const char16_t* chars, int length) override;
  HRESULT ignorableWhitespace(const char16_t* chars, int length) override { return characters(chars, length); }

 protected:
  // The service's operations and their header sets, indexed alike; null-terminated lists.
  virtual const SoapMap* const* GetFunctionMap() = 0;
  virtual const SoapMap* const* GetHeaderMap() = 0;
  // The record that header values are read into and written from.
  virtual void* GetHeaderValue() = 0;

  bool IsClient() const { return m_bClient; }

 private:
  // Writing.
  HRESULT GenerateHeaders(CResponseGenerator& generator, IWriteStream& stream, const SoapMap& headerMap);
  HRESULT GenerateEntries(CResponseGenerator& generator, IWriteStream& stream, const SoapMap& map, void* record);
  HRESULT GenerateEntry(CResponseGenerator& generator, IWriteStream& stream, const SoapMap& map,
                        const SoapMapEntry& entry, void* record);
  HRESULT GenerateStructValue(IWriteStream& stream, const SoapMap& structMap, void* value);
  bool ClientSends(const SoapMapEntry& entry) const;
  bool ClientReceives(const SoapMapEntry& entry) const;

  // Reading.
  HRESULT CheckSoapHeaders(std::u16string_view uri, std::u16string_view localName);
  HRESULT StartBodyWrapper();
  HRESULT ProcessParams(std::u16string_view localName, ISAXAttributes* attributes);
  HRESULT SkipUnlistedHeader(ISAXAttributes* attributes);
  HRESULT CheckComplete(const ParseState& frame);
  HRESULT SetValue(ParseState& frame, std::u16string_view text);
  HRESULT PushFrame(ParseState frame);

  bool m_bClient;
  nx::com::ComPtr<ISAXXMLReader> m_spReader;
  CSAXStringBuilder m_stringBuilder;
  CSkipHandler m_skipHandler;

  void* m_pvParam = nullptr;
  int m_nFunction = -1;
  std::vector<ParseState> m_stateStack;
  SOAP_PARSE_STATE m_nState = SOAP_START;
  int m_nDepth = 0;
  int m_nBodyDepth = 0;
  bool m_bNullCheck = false;   // a nil (or value) element is open: no child allowed
  bool m_bChildCheck = false;  // a non-string value waits for its text
  std::u16string m_valueText;  // text of the value element that is open
};
