/*
 * Splits a service URL into scheme, host, port and an escaped path, then carries SOAP requests
 * over WinInet. The session and connection handles are opened once and reused; each call gets its
 * own request handle. SetUrl, which the constructor also calls, closes every handle and rewrites
 * the address fields. ConnectToServer opens the session and connection when they are missing.
 * SendRequest POSTs the body collected in the write stream and binds the read stream to the
 * request handle. CleanupClient runs between calls and closes only the request. CloseAll, also run
 * by the destructor, closes everything. An HTTP 500 answer is parsed as a SOAP Fault and turned
 * into a failure.
 */
#include "CSoapWininetClient.h"

#include <string>

#include "WideFormat.h"
#include "nxwin/errors.h"

namespace {

bool isAsciiAlpha(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Characters that may not stand in a URL as they are become %XX (of their UTF-8 bytes for
// non-ASCII ones).
std::u16string escapeUrlPart(std::u16string_view text) {
  std::u16string out;
  // '%' counts as allowed, so text that is already escaped passes through unchanged. Examples: a
  // space (0x20) becomes "%20", and 'é' (0xE9) becomes the bytes 0xC3 0xA9, written as "%C3%A9".
  for (char16_t c : text) {
    const bool allowed = c > 0x20 && c < 0x7F && c != u'"' && c != u'<' && c != u'>' && c != u'\\' && c != u'^' &&
                         c != u'`' && c != u'{' && c != u'|' && c != u'}';
    if (allowed) {
      out.push_back(c);
      continue;
    }
    std::string bytes;
    if (c < 0x80) {
      bytes.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      bytes.push_back(static_cast<char>(0xC0 | (c >> 6)));
      bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      bytes.push_back(static_cast<char>(0xE0 | (c >> 12)));
      bytes.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    // Each UTF-8 byte becomes a percent sign followed by two upper-case hex digits.
    for (unsigned char b : bytes) out += nx::format::format(u"%%%02X", static_cast<unsigned>(b));
  }
  return out;
}

}  // namespace

CSoapWininetClient::CSoapWininetClient(std::u16string_view url, std::u16string_view proxy, DWORD timeoutMs)
    : m_strProxy(proxy), m_dwTimeout(timeoutMs) {
  SetUrl(url);
}

CSoapWininetClient::~CSoapWininetClient() { CloseAll(); }

HRESULT CSoapWininetClient::SetUrl(std::u16string_view url) {
  // The fields are cleared before parsing. On a rejected URL the host stays empty, so
  // ConnectToServer fails instead of reaching an old address.
  CloseAll();
  m_strScheme.clear();
  m_strHost.clear();
  m_strObject.clear();
  m_nPort = 0;

  const std::size_t schemeEnd = url.find(u"://");
  if (schemeEnd == std::u16string_view::npos || schemeEnd == 0) return E_FAIL;
  const std::u16string_view scheme = url.substr(0, schemeEnd);
  for (char16_t c : scheme) {
    if (!isAsciiAlpha(c)) return E_FAIL;
  }
  std::u16string_view rest = url.substr(schemeEnd + 3);
  const std::size_t pathStart = rest.find_first_of(u"/?");
  std::u16string_view authority = rest.substr(0, pathStart);
  std::u16string_view pathAndQuery = pathStart == std::u16string_view::npos ? u"/" : rest.substr(pathStart);
  // A user-info part (anything with '@') is rejected.
  if (authority.empty() || authority.find(u'@') != std::u16string_view::npos) return E_FAIL;

  std::u16string_view host = authority;
  std::u16string_view port;
  if (authority.front() == u'[') {  // an IPv6 address
    const std::size_t close = authority.find(u']');
    if (close == std::u16string_view::npos) return E_FAIL;
    host = authority.substr(0, close + 1);
    const std::u16string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != u':') return E_FAIL;
      port = after.substr(1);
    }
  } else if (const std::size_t colon = authority.rfind(u':'); colon != std::u16string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return E_FAIL;

  std::u16string schemeLower;
  for (char16_t c : scheme) schemeLower.push_back(c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c);
  INTERNET_PORT number = 0;
  if (!port.empty()) {
    unsigned value = 0;
    for (char16_t c : port) {
      if (c < u'0' || c > u'9') return E_FAIL;
      // The range is checked after every digit, so the sum can never wrap. Example: "70000" fails
      // on its fifth digit, and "0" fails after the loop.
      value = value * 10 + (c - u'0');
      if (value > 65535) return E_FAIL;
    }
    if (value == 0) return E_FAIL;
    number = static_cast<INTERNET_PORT>(value);
  } else if (schemeLower == u"https") {
    number = INTERNET_DEFAULT_HTTPS_PORT;
  } else if (schemeLower == u"http") {
    number = INTERNET_DEFAULT_HTTP_PORT;
  } else {
    return E_FAIL;
  }
  if (pathAndQuery.front() == u'?') {
    m_strObject = u"/" + escapeUrlPart(pathAndQuery);
  } else {
    m_strObject = escapeUrlPart(pathAndQuery);
  }
  m_strScheme = schemeLower;
  m_strHost = host;
  m_nPort = number;
  return S_OK;
}

void CSoapWininetClient::CloseAll() {
  // Handles are closed child first: request, then connection, then session.
  if (m_hRequest) InternetCloseHandle(m_hRequest);
  if (m_hConnection) InternetCloseHandle(m_hConnection);
  if (m_hInternet) InternetCloseHandle(m_hInternet);
  m_hRequest = nullptr;
  m_hConnection = nullptr;
  m_hInternet = nullptr;
  // The read stream is detached so it never reads from a closed handle.
  m_readStream.Init(nullptr);
}

void CSoapWininetClient::CleanupClient() {
  // The session and connection stay open, so the next call reuses them.
  m_writeStream.Cleanup();
  if (m_hRequest) {
    InternetCloseHandle(m_hRequest);
    m_hRequest = nullptr;
  }
  m_readStream.Init(nullptr);
  m_fault.Clear();
  m_dwError = SOAPCLIENT_SUCCESS;
}

HRESULT CSoapWininetClient::ConnectToServer() {
  // The URL is not checked again here. SetUrl closes the connection whenever it changes the
  // address.
  if (m_hConnection) return S_OK;
  if (m_strHost.empty()) return E_FAIL;
  m_hInternet = InternetOpenW(u"VCSoapClient", m_strProxy.empty() ? INTERNET_OPEN_TYPE_PRECONFIG : INTERNET_OPEN_TYPE_PROXY,
                              m_strProxy.empty() ? nullptr : m_strProxy.c_str(), nullptr, 0);
  // Time-outs are set on the session handle before the connection is opened from it; a value of 0
  // leaves WinInet's own values.
  if (m_hInternet && m_dwTimeout != 0) {
    DWORD timeout = m_dwTimeout;
    InternetSetOptionW(m_hInternet, INTERNET_OPTION_CONNECT_TIMEOUT, &timeout, sizeof timeout);
    InternetSetOptionW(m_hInternet, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout);
    InternetSetOptionW(m_hInternet, INTERNET_OPTION_SEND_TIMEOUT, &timeout, sizeof timeout);
  }
  if (m_hInternet) {
    m_hConnection = InternetConnectW(m_hInternet, m_strHost.c_str(), m_nPort, nullptr, nullptr,
                                     INTERNET_SERVICE_HTTP, 0, 0);
  }
  // On any partial failure both handles are released. After this call they are either both open or
  // both null.
  if (!m_hInternet || !m_hConnection) {
    CloseAll();
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CSoapWininetClient::SendRequest(std::u16string_view soapActionLine) {
  if (FAILED(ConnectToServer())) {
    m_dwError = SOAPCLIENT_CONNECT_ERROR;
    return E_FAIL;
  }
  std::u16string headers;
  try {
    headers.assign(soapActionLine);
    headers += u"Content-Type: text/xml; charset=utf-8\r\n";
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // Only the https scheme adds INTERNET_FLAG_SECURE. Any other scheme accepted by SetUrl is sent
  // as plain HTTP.
  const bool secure = m_strScheme == u"https";
  const DWORD flags = secure ? INTERNET_FLAG_SECURE | INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_NO_UI
                             : INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_NO_UI;
  LPCWSTR acceptTypes[] = {u"text/*", nullptr};
  m_hRequest = HttpOpenRequestW(m_hConnection, u"POST", m_strObject.c_str(), u"HTTP/1.0", nullptr, acceptTypes,
                                flags, 0);
  if (!m_hRequest) {
    m_dwError = SOAPCLIENT_REQUEST_ERROR;
    return E_FAIL;
  }
  // The whole request body written by the envelope generator goes out in a single send.
  std::string& body = m_writeStream.m_str;
  if (!HttpSendRequestW(m_hRequest, headers.c_str(), static_cast<DWORD>(headers.size()), body.data(),
                        static_cast<DWORD>(body.size()))) {
    return E_FAIL;
  }
  // The read stream is bound before the status is read, so a fault body and a normal body are read
  // the same way.
  m_readStream.Init(m_hRequest);

  char16_t status[128] = {};
  DWORD length = 255;  // bytes
  if (HttpQueryInfoW(m_hRequest, HTTP_QUERY_STATUS_CODE, status, &length, nullptr)) {
    unsigned code = 0;
    bool number = status[0] != 0;
    // The status text is parsed as decimal digits; for example, "500" gives 500. An empty or
    // non-numeric status is not treated as a fault.
    for (const char16_t* p = status; *p && number; ++p) {
      if (*p < u'0' || *p > u'9') number = false;
      else code = code * 10 + (*p - u'0');
    }
    if (number && code == 500) {
      m_dwError = SOAPCLIENT_SOAPFAULT;
      ISAXXMLReader* reader = GetReader();
      const HRESULT hr = m_fault.ParseFault(&m_readStream, reader);
      // GetReader hands over one reference, which is released here whether or not parsing
      // succeeded.
      if (reader) reader->Release();
      if (FAILED(hr)) m_dwError = SOAPCLIENT_PARSEFAULT_ERROR;
      return E_FAIL;
    }
  }
  // Every status other than 500, and a status that could not be queried, returns S_OK; the caller
  // reads the body.
  return S_OK;
}

HRESULT CSoapWininetClient::GetReadStream(IStream** stream) {
  if (!stream) return E_POINTER;
  *stream = &m_readStream;
  return S_OK;
}
