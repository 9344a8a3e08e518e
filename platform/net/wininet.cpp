// WinInet's HTTP calls over the handle tree and libcurl transfers.
#include "nxwin/wininet.h"

#include <cstring>
#include <string>
#include <vector>

#include "internet_handles.h"
#include "nxwin/errors.h"
#include "nxwin/machine.h"
#include "nxwin/text.h"
#include "request_headers.h"

using namespace nx::net;

namespace {

// Upper bound in bytes on the UTF-8 proxy, agent, request name and joined Accept list. The request
// name is checked before percent-encoding, so its sent form can be up to three times longer.
constexpr std::size_t kMaxNameLength = 2048;
// Largest body HttpSendRequestW accepts: 64 * 1024 * 1024 = 67108864 bytes.
constexpr DWORD kMaxRequestBody = 64u * 1024 * 1024;

// Sets the thread's last error and returns FALSE, so each BOOL entry point can fail in one
// statement.
BOOL failWith(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Handle-returning counterpart of failWith: the caller gets nullptr and reads the cause from
// GetLastError.
HINTERNET failHandle(DWORD error) {
  SetLastError(error);
  return nullptr;
}

// A null wide string becomes empty, so optional parameters such as the user name or proxy can be
// tested with empty().
std::string utf8(LPCWSTR text) { return text ? nx::text::toUtf8(text) : std::string(); }

// Used for single tokens such as the proxy, host and verb. Any byte up to and including space, and
// DEL, rejects the text. UTF-8 bytes of non-ASCII characters are all 0x80 or above and pass.
bool hasControlOrBlank(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return true;
  }
  return false;
}

// Allows the space, unlike hasControlOrBlank, because the joined Accept value contains ", "
// separators.
bool hasControl(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// The request target as sent: bytes outside ASCII are percent-encoded as WinInet does;
// control characters and blanks are refused rather than sent into the request line.
std::optional<std::string> requestTarget(LPCWSTR objectName) {
  // A null or empty name means the root "/". The length limit applies to the UTF-8 form.
  std::string name = utf8(objectName);
  if (name.empty()) name = "/";
  if (name.size() > kMaxNameLength) return std::nullopt;
  std::string target;
  // A name without a leading slash gets one, so "index.html" is sent as "/index.html".
  if (name.front() != '/') target += '/';
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    // Each byte of a multibyte UTF-8 sequence is encoded on its own, high nibble first, so byte
    // 0xC3 becomes "%C3". ASCII bytes such as '%' or '?' are copied unchanged.
    if (u >= 0x80) {
      target += '%';
      target += kHex[u >> 4];
      target += kHex[u & 0xF];
    } else if (u <= 0x20 || u == 0x7F) {
      return std::nullopt;
    } else {
      target += c;
    }
  }
  return target;
}

std::string acceptHeader(LPCWSTR* acceptTypes) {
  std::string accept;
  for (std::size_t i = 0; acceptTypes && acceptTypes[i] && i < 64; ++i) {
    if (!accept.empty()) accept += ", ";
    accept += utf8(acceptTypes[i]);
  }
  return accept;
}

// Copies `text` as UTF-16 with its terminator into a caller's buffer of `*length` bytes.
BOOL copyText(const std::string& text, LPVOID buffer, LPDWORD length) {
  const std::u16string wide = nx::text::fromUtf8(text);
  // Counts bytes including the terminator: "200" is 3 units, so 8 bytes are needed. A missing or
  // too-small buffer gets this size back with ERROR_INSUFFICIENT_BUFFER, so the caller can retry.
  const DWORD needed = static_cast<DWORD>((wide.size() + 1) * sizeof(char16_t));
  if (!buffer || *length < needed) {
    *length = needed;
    return failWith(ERROR_INSUFFICIENT_BUFFER);
  }
  // On success the reported length leaves out the terminator: 6 bytes for "200".
  std::memcpy(buffer, wide.c_str(), needed);
  *length = needed - sizeof(char16_t);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// Writes the value as a DWORD. The size check comes before parsing, so a too-small buffer gets 4
// bytes back even if the text is not a number.
BOOL copyNumber(const std::string& text, LPVOID buffer, LPDWORD length) {
  if (!buffer || *length < sizeof(DWORD)) {
    *length = sizeof(DWORD);
    return failWith(ERROR_INSUFFICIENT_BUFFER);
  }
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 10);
  // Rejects empty text, trailing non-digits such as "12ab", and values above 32 bits. The range
  // test matters where unsigned long is 64 bits wide.
  if (text.empty() || *end != '\0' || value > 0xFFFFFFFFul) return failWith(ERROR_HTTP_INVALID_HEADER);
  const DWORD number = static_cast<DWORD>(value);
  std::memcpy(buffer, &number, sizeof number);
  *length = sizeof number;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// The `index`-th value of a named header (counted among headers of that name).
const std::string* findHeader(const ResponseHead& head, std::string_view name, DWORD index) {
  for (const auto& [headerName, value] : head.headers) {
    // The post-decrement runs only for matching names, so index 1 skips the first matching header
    // and returns the second.
    if (sameHeaderName(headerName, name) && index-- == 0) return &value;
  }
  return nullptr;
}

// Builds the head as text: the status line, one "Name: value" line per header in stored order,
// then the empty line that ends a head.
std::string rawHeaders(const ResponseHead& head) {
  std::string raw = head.statusLine + "\r\n";
  for (const auto& [name, value] : head.headers) raw += name + ": " + value + "\r\n";
  return raw + "\r\n";
}

}  // namespace

// Creates the root session handle. PRECONFIG and DIRECT both leave the proxy empty. Only the PROXY
// type takes a proxy, and it must be a non-empty single token.
HINTERNET InternetOpenW(LPCWSTR agent, DWORD accessType, LPCWSTR proxy, LPCWSTR /*proxyBypass*/,
                        DWORD /*flags*/) {
  std::string proxyText;
  switch (accessType) {
    case INTERNET_OPEN_TYPE_PRECONFIG:
    case INTERNET_OPEN_TYPE_DIRECT:
      break;
    case INTERNET_OPEN_TYPE_PROXY:
      proxyText = utf8(proxy);
      if (proxyText.empty() || proxyText.size() > kMaxNameLength || hasControlOrBlank(proxyText))
        return failHandle(ERROR_INVALID_PARAMETER);
      break;
    default:
      return failHandle(ERROR_INVALID_PARAMETER);
  }
  std::string agentText = utf8(agent);
  if (agentText.size() > kMaxNameLength) return failHandle(ERROR_INVALID_PARAMETER);
  for (char& c : agentText) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';  // never a second header line
  }
  // A null parent makes this a top-level handle. The last error is set only when a handle came
  // back.
  HINTERNET handle = insertInternetHandle(
      std::make_shared<SessionObject>(std::move(agentText), std::move(proxyText)), nullptr);
  if (handle) SetLastError(ERROR_SUCCESS);
  return handle;
}

// Works on any handle type, since the timeout is stored on whatever object the handle names. Only
// the three timeout options are accepted, and the buffer must hold exactly one DWORD of
// milliseconds.
BOOL InternetSetOptionW(HINTERNET internet, DWORD option, LPVOID buffer, DWORD length) {
  const auto object = lookUpInternetHandle(internet);
  if (!object) return failWith(ERROR_INVALID_HANDLE);
  if (option != INTERNET_OPTION_CONNECT_TIMEOUT && option != INTERNET_OPTION_SEND_TIMEOUT &&
      option != INTERNET_OPTION_RECEIVE_TIMEOUT)
    return failWith(ERROR_INTERNET_INVALID_OPTION);
  if (!buffer || length != sizeof(DWORD)) return failWith(ERROR_INTERNET_BAD_OPTION_LENGTH);
  DWORD milliseconds = 0;
  std::memcpy(&milliseconds, buffer, sizeof milliseconds);
  object->setTimeout(option, milliseconds);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

HINTERNET InternetConnectW(HINTERNET internet, LPCWSTR serverName, INTERNET_PORT port,
                           LPCWSTR userName, LPCWSTR password, DWORD service, DWORD /*flags*/,
                           DWORD_PTR /*context*/) {
  const auto object = lookUpInternetHandle(internet);
  if (!object) return failHandle(ERROR_INVALID_HANDLE);
  auto session = std::dynamic_pointer_cast<SessionObject>(object);
  // A connection may only hang under a session handle. Any other live handle gives
  // INCORRECT_HANDLE_TYPE rather than INVALID_HANDLE.
  if (!session) return failHandle(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  if (service != INTERNET_SERVICE_HTTP) return failHandle(ERROR_INVALID_PARAMETER);
  if (!utf8(userName).empty() || !utf8(password).empty())
    return failHandle(ERROR_INVALID_PARAMETER);  // no authentication is offered
  std::string host = utf8(serverName);
  // An IPv6 literal in brackets is unwrapped, so "[::1]" becomes "::1". "[]" is too short to
  // unwrap and fails on the bracket check below.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // Refuses hosts over 253 bytes and the characters that would add a path, query, fragment, user
  // info or stray bracket to the URL built from the host.
  if (host.empty() || host.size() > 253 || hasControlOrBlank(host) ||
      host.find_first_of("/?#@[]") != std::string::npos)
    return failHandle(ERROR_INTERNET_INVALID_URL);
  // The connection keeps its session alive through the shared pointer and is registered as a child
  // of the session handle.
  HINTERNET handle = insertInternetHandle(
      std::make_shared<ConnectionObject>(std::move(session), std::move(host), port), internet);
  if (handle) SetLastError(ERROR_SUCCESS);
  return handle;
}

HINTERNET HttpOpenRequestW(HINTERNET connect, LPCWSTR verb, LPCWSTR objectName, LPCWSTR version,
                           LPCWSTR /*referrer*/, LPCWSTR* acceptTypes, DWORD flags,
                           DWORD_PTR /*context*/) {
  const auto object = lookUpInternetHandle(connect);
  if (!object) return failHandle(ERROR_INVALID_HANDLE);
  auto connection = std::dynamic_pointer_cast<ConnectionObject>(object);
  if (!connection) return failHandle(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);

  HttpRequestLine line;
  // A null or empty verb means GET. The verb must be a single token of at most 32 bytes.
  line.verb = verb && *verb ? utf8(verb) : "GET";
  if (line.verb.size() > 32 || hasControlOrBlank(line.verb)) return failHandle(ERROR_INVALID_PARAMETER);
  // A null or empty version means HTTP/1.1, and only the two HTTP/1.x versions are allowed.
  line.version = version && *version ? utf8(version) : "HTTP/1.1";
  if (line.version != "HTTP/1.0" && line.version != "HTTP/1.1")
    return failHandle(ERROR_INVALID_PARAMETER);
  auto target = requestTarget(objectName);
  if (!target) return failHandle(ERROR_INTERNET_INVALID_URL);
  line.target = std::move(*target);
  line.accept = acceptHeader(acceptTypes);
  if (line.accept.size() > kMaxNameLength || hasControl(line.accept))
    return failHandle(ERROR_INVALID_PARAMETER);
  // Only recorded here: HttpSendRequestW uses it to pick the default port.
  line.secure = (flags & INTERNET_FLAG_SECURE) != 0;

  HINTERNET handle =
      insertInternetHandle(std::make_shared<RequestObject>(std::move(connection), std::move(line)), connect);
  if (handle) SetLastError(ERROR_SUCCESS);
  return handle;
}

BOOL HttpSendRequestW(HINTERNET request, LPCWSTR headers, DWORD headersLength, LPVOID optional,
                      DWORD optionalLength) {
  const auto object = lookUpInternetHandle(request);
  if (!object) return failWith(ERROR_INVALID_HANDLE);
  const auto requestObject = std::dynamic_pointer_cast<RequestObject>(object);
  if (!requestObject) return failWith(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  // A body length without a body pointer is refused. This also keeps the string built from
  // optional below valid, since a null pointer then always comes with length 0.
  if (optionalLength > kMaxRequestBody || (optionalLength && !optional))
    return failWith(ERROR_INVALID_PARAMETER);

  std::string headerText;
  if (headers) {
    // A length of (DWORD)-1 means the headers are null-terminated. The limit is checked in UTF-16
    // units, before conversion to UTF-8.
    const std::size_t length =
        headersLength == static_cast<DWORD>(-1) ? nx::text::length(headers) : headersLength;
    if (length > HttpRequest::kMaxRequestHeaders) return failWith(ERROR_HTTP_INVALID_HEADER);
    headerText = nx::text::toUtf8(std::u16string_view(headers, length));
  }

  const auto& connection = *requestObject->connection;
  HttpSendSettings settings;
  settings.host = connection.host;
  // INTERNET_INVALID_PORT_NUMBER asks for the default port: 443 with INTERNET_FLAG_SECURE, 80
  // without it.
  settings.port = connection.port != INTERNET_INVALID_PORT_NUMBER
                      ? connection.port
                      : (requestObject->line.secure ? INTERNET_DEFAULT_HTTPS_PORT
                                                    : INTERNET_DEFAULT_HTTP_PORT);
  settings.agent = connection.session->agent;
  settings.proxy = connection.session->proxy;
  settings.connectTimeoutMs = requestObject->timeout(INTERNET_OPTION_CONNECT_TIMEOUT);
  settings.sendTimeoutMs = requestObject->timeout(INTERNET_OPTION_SEND_TIMEOUT);
  settings.receiveTimeoutMs = requestObject->timeout(INTERNET_OPTION_RECEIVE_TIMEOUT);
  settings.machineRoot = nx::machine::root();

  std::string body(static_cast<const char*>(optional), optionalLength);
  const DWORD error = requestObject->transfer.send(requestObject->line, settings, headerText,
                                                   std::move(body));
  // A non-zero result from send is a Win32 error code and becomes the caller's last error.
  if (error) return failWith(error);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL HttpQueryInfoW(HINTERNET request, DWORD infoLevel, LPVOID buffer, LPDWORD bufferLength,
                    LPDWORD index) {
  const auto object = lookUpInternetHandle(request);
  if (!object) return failWith(ERROR_INVALID_HANDLE);
  const auto requestObject = std::dynamic_pointer_cast<RequestObject>(object);
  if (!requestObject) return failWith(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  if (!bufferLength) return failWith(ERROR_INVALID_PARAMETER);
  const HttpRequest& transfer = requestObject->transfer;
  // Queries are refused until a send has produced a response head.
  if (!transfer.hasResponse()) return failWith(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  const ResponseHead& head = transfer.head();

  const bool asNumber = (infoLevel & HTTP_QUERY_FLAG_NUMBER) != 0;
  // The low 16 bits select the information. Of the modifier bits, only HTTP_QUERY_FLAG_NUMBER is
  // honoured; with it, a STATUS_CODE of "200" comes back as the DWORD 200.
  const DWORD level = infoLevel & 0xFFFF;
  std::string value;
  switch (level) {
    case HTTP_QUERY_STATUS_CODE:
      value = std::to_string(head.statusCode);
      break;
    case HTTP_QUERY_STATUS_TEXT:
      value = head.statusText;
      break;
    case HTTP_QUERY_RAW_HEADERS_CRLF:
      value = rawHeaders(head);
      break;
    case HTTP_QUERY_CONTENT_TYPE:
    case HTTP_QUERY_CONTENT_LENGTH: {
      // A null index means the first header of that name.
      const DWORD which = index ? *index : 0;
      const std::string* found =
          findHeader(head, level == HTTP_QUERY_CONTENT_TYPE ? "Content-Type" : "Content-Length", which);
      if (!found) return failWith(ERROR_HTTP_HEADER_NOT_FOUND);
      value = *found;
      break;
    }
    default:
      return failWith(ERROR_HTTP_HEADER_NOT_FOUND);
  }
  const BOOL ok = asNumber ? copyNumber(value, buffer, bufferLength) : copyText(value, buffer, bufferLength);
  // The index advances only after a successful copy, so a retry after ERROR_INSUFFICIENT_BUFFER
  // asks for the same header again. Status and raw-header queries never move it.
  if (ok && index && (level == HTTP_QUERY_CONTENT_TYPE || level == HTTP_QUERY_CONTENT_LENGTH)) ++*index;
  return ok;
}

BOOL InternetReadFile(HINTERNET file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead) {
  // The count is zeroed first, so any failure before the read reports 0 bytes.
  if (!bytesRead) return failWith(ERROR_INVALID_PARAMETER);
  *bytesRead = 0;
  const auto object = lookUpInternetHandle(file);
  if (!object) return failWith(ERROR_INVALID_HANDLE);
  const auto requestObject = std::dynamic_pointer_cast<RequestObject>(object);
  if (!requestObject) return failWith(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  if (bytesToRead && !buffer) return failWith(ERROR_INVALID_PARAMETER);
  // A zero-byte read succeeds at once without touching the transfer.
  if (bytesToRead == 0) {
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  }
  std::size_t read = 0;
  const DWORD error = requestObject->transfer.read(buffer, bytesToRead, &read);
  *bytesRead = static_cast<DWORD>(read);
  // The count was stored before the error is checked, so bytes copied before a failing read are
  // still reported.
  if (error) return failWith(error);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL InternetCloseHandle(HINTERNET internet) {
  // A handle the table does not hold gives ERROR_INVALID_HANDLE.
  if (!closeInternetHandle(internet)) return failWith(ERROR_INVALID_HANDLE);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
