// A SOAP 1.1 Fault as the service sends it with HTTP status 500: the fault code (by the
// local part of faultcode), the fault string, actor and detail.
#pragma once

#include <string>

#include "CSAXStringBuilder.h"
#include "CSkipHandler.h"
#include "ISAXContentHandlerImpl.h"
#include "nxwin/msxml_sax.h"
#include "nxwin/stream.h"

enum SOAP_ERROR_CODE : DWORD {
  SOAP_E_UNK = 0,
  SOAP_E_VERSION_MISMATCH = 100,
  SOAP_E_MUST_UNDERSTAND = 200,
  SOAP_E_CLIENT = 300,
  SOAP_E_SERVER = 400,
};

struct CSoapFault {
  DWORD m_soapErrCode = SOAP_E_UNK;
  std::u16string m_strFaultString;
  std::u16string m_strFaultActor;
  std::u16string m_strDetail;

  // Code 0 and three empty strings.
  void Clear();
  // Reads a Fault document from `stream` with `reader` (a new reader when null); returns the
  // reader's result. The record is cleared first.
  HRESULT ParseFault(IStream* stream, ISAXXMLReader* reader = nullptr);
  // "SOAP Server Application Faulted" and the like; empty for an unknown code.
  std::u16string_view GetFaultCodeDescription() const;
};

// The content handler that fills a CSoapFault.
class CSoapFaultParser : public ISAXContentHandlerImpl {
 public:
  CSoapFaultParser(CSoapFault& fault, ISAXXMLReader& reader);

  HRESULT startPrefixMapping(const char16_t* prefix, int prefixLength, const char16_t* uri, int uriLength) override;
  HRESULT startElement(const char16_t* uri, int uriLength, const char16_t* localName, int localNameLength,
                       const char16_t* qName, int qNameLength, ISAXAttributes* attributes) override;
  HRESULT endElement(const char16_t* uri, int uriLength, const char16_t* localName, int localNameLength,
                     const char16_t* qName, int qNameLength) override;
  HRESULT characters(const char16_t* chars, int length) override;

 private:
  enum Level : DWORD {
    LEVEL_NONE = 0,
    LEVEL_ENVELOPE = 1,
    LEVEL_BODY = 2,
    LEVEL_HEADER = 2,
    LEVEL_FAULT = 4,
    LEVEL_FAULTCODE = 8,
    LEVEL_FAULTSTRING = 16,
    LEVEL_FAULTACTOR = 32,
    LEVEL_DETAIL = 64,
  };

  HRESULT SetFaultCode(std::u16string_view text);

  CSoapFault& m_fault;
  ISAXXMLReader& m_reader;
  CSAXStringBuilder m_stringBuilder;
  CSkipHandler m_skipHandler;
  DWORD m_dwState = LEVEL_NONE;
  DWORD m_pendingField = LEVEL_NONE;  // the field whose text the builder collects
  std::u16string m_soapPrefix;        // the prefix the document binds to the envelope namespace
  bool m_hasSoapPrefix = false;
};
