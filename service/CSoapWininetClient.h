// The HTTP(S) transport of the service client: POSTs the request body with WinInet and gives
// the response body as a read stream. A status of 500 is read as a SOAP Fault.
#pragma once

#include <string>
#include <string_view>

#include "CReadStreamOnInet.h"
#include "CSoapFault.h"
#include "CWriteStreamOnCString.h"
#include "nxwin/msxml_sax.h"
#include "nxwin/wininet.h"

// Which step of a call gave the failing HRESULT (kept on the client, 0 after a success).
enum SOAPCLIENT_ERROR : DWORD {
  SOAPCLIENT_SUCCESS = 0,
  SOAPCLIENT_INITIALIZE_ERROR = 1,  // creating the SAX reader or giving it its handler
  SOAPCLIENT_REGISTER_ERROR = 2,    // registering the parameter record
  SOAPCLIENT_GENERATE_ERROR = 3,    // writing the request envelope
  SOAPCLIENT_CONNECT_ERROR = 4,     // opening the internet handle or the connection
  SOAPCLIENT_REQUEST_ERROR = 5,     // opening the request handle
  SOAPCLIENT_SOAPFAULT = 7,         // HTTP 500: the server sent a SOAP Fault
  SOAPCLIENT_PARSEFAULT_ERROR = 8,  // that body was no readable Fault
  SOAPCLIENT_PARSE_ERROR = 10,      // reading the response failed
};

class CSoapWininetClient {
 public:
  explicit CSoapWininetClient(std::u16string_view url, std::u16string_view proxy = u"", DWORD timeoutMs = 0);
  virtual ~CSoapWininetClient();
  CSoapWininetClient(const CSoapWininetClient&) = delete;
  CSoapWininetClient& operator=(const CSoapWininetClient&) = delete;

  // The SAX reader to read a Fault with, one reference for the caller; null makes the fault
  // reader create its own. A service client answers with its own reader.
  virtual ISAXXMLReader* GetReader() { return nullptr; }

  // Closes open handles and points the client at `url`; E_FAIL for a URL that doesn't split
  // into scheme, host, port and path.
  HRESULT SetUrl(std::u16string_view url);
  // Opens the internet handle and the connection unless open.
  HRESULT ConnectToServer();
  // POSTs the request body with `soapActionLine` ("SOAPAction: \"...\"\r\n") before the
  // content type. S_OK for every status but 500, whose Fault is read into the fault record.
  HRESULT SendRequest(std::u16string_view soapActionLine);
  // The response body (a new reference); valid after SendRequest until the next call.
  HRESULT GetReadStream(IStream** stream);
  // Per call: empties the request body, closes the previous request, clears the fault and
  // the client error.
  void CleanupClient();
  void CloseAll();

  IWriteStream* GetWriteStream() { return &m_writeStream; }
  const std::string& GetRequestBody() const { return m_writeStream.m_str; }
  DWORD GetClientError() const { return m_dwError; }
  void SetClientError(DWORD error) { m_dwError = error; }
  const CSoapFault& GetSoapFault() const { return m_fault; }
  // Connect, send and receive time-out for the next connection (0: WinInet's defaults).
  void SetTimeout(DWORD milliseconds) { m_dwTimeout = milliseconds; }
  // The largest response body read (the default is CReadStreamOnInet::kDefaultLimit).
  void SetResponseLimit(ULONGLONG bytes) { m_readStream.SetLimit(bytes); }

  const std::u16string& GetHost() const { return m_strHost; }
  INTERNET_PORT GetPort() const { return m_nPort; }
  const std::u16string& GetScheme() const { return m_strScheme; }
  const std::u16string& GetObjectPath() const { return m_strObject; }

 private:
  std::u16string m_strScheme;
  std::u16string m_strHost;
  INTERNET_PORT m_nPort = 0;
  std::u16string m_strObject;  // path and query
  std::u16string m_strProxy;
  DWORD m_dwTimeout = 0;

  HINTERNET m_hInternet = nullptr;
  HINTERNET m_hConnection = nullptr;
  HINTERNET m_hRequest = nullptr;

  CWriteStreamOnCString m_writeStream;
  CReadStreamOnInet m_readStream;
  CSoapFault m_fault;
  DWORD m_dwError = SOAPCLIENT_SUCCESS;
};
