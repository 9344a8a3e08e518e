// WinInet's HTTP client calls on libcurl with OpenSSL.
//
// Handles form WinInet's tree: InternetOpenW gives a session, InternetConnectW a connection
// to one host and port under it, HttpOpenRequestW a request under that. Closing a parent
// closes its children. As on Windows, InternetConnectW does not touch the network: name
// resolution, connecting, the TLS handshake and sending all happen in HttpSendRequestW, which
// then waits for the status line and headers; the body is read afterwards, piece by piece,
// with InternetReadFile (never buffered whole).
//
// Secure requests always verify the server's certificate chain (the system's CA bundle plus
// the machine's trusted roots) and its host name; no flag or option turns that off. Host
// names are first looked up in the machine's hosts file (C:\Windows\System32\drivers\etc\hosts).
// Time-outs default to WinInet's: connect 60 s, send 30 s, receive 30 s; InternetSetOptionW
// sets them on a session (inherited by connections and requests made after it) or a request.
//
// Every call sets the thread's last error; failures carry WinInet's ERROR_INTERNET_* codes.
#pragma once

#include <optional>
#include <string>

#include "nxwin/types.h"

using HINTERNET = void*;
using LPHINTERNET = HINTERNET*;
using INTERNET_PORT = WORD;

// InternetOpenW access types.
constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;
constexpr DWORD INTERNET_OPEN_TYPE_DIRECT = 1;
constexpr DWORD INTERNET_OPEN_TYPE_PROXY = 3;

// InternetConnectW.
constexpr DWORD INTERNET_SERVICE_HTTP = 3;
constexpr INTERNET_PORT INTERNET_INVALID_PORT_NUMBER = 0;
constexpr INTERNET_PORT INTERNET_DEFAULT_HTTP_PORT = 80;
constexpr INTERNET_PORT INTERNET_DEFAULT_HTTPS_PORT = 443;

// HttpOpenRequestW flags. INTERNET_FLAG_SECURE selects TLS; the others are accepted.
constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000u;
constexpr DWORD INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000u;
constexpr DWORD INTERNET_FLAG_SECURE = 0x00800000u;
constexpr DWORD INTERNET_FLAG_KEEP_CONNECTION = 0x00400000u;
constexpr DWORD INTERNET_FLAG_NO_AUTO_REDIRECT = 0x00200000u;
constexpr DWORD INTERNET_FLAG_PRAGMA_NOCACHE = 0x00000100u;
constexpr DWORD INTERNET_FLAG_NO_UI = 0x00000200u;

// InternetSetOptionW options: time-outs in milliseconds, a DWORD each.
constexpr DWORD INTERNET_OPTION_CONNECT_TIMEOUT = 2;
constexpr DWORD INTERNET_OPTION_SEND_TIMEOUT = 5;
constexpr DWORD INTERNET_OPTION_RECEIVE_TIMEOUT = 6;

// HttpQueryInfoW info levels and modifiers.
constexpr DWORD HTTP_QUERY_CONTENT_TYPE = 1;
constexpr DWORD HTTP_QUERY_CONTENT_LENGTH = 5;
constexpr DWORD HTTP_QUERY_STATUS_CODE = 19;
constexpr DWORD HTTP_QUERY_STATUS_TEXT = 20;
constexpr DWORD HTTP_QUERY_RAW_HEADERS_CRLF = 22;
constexpr DWORD HTTP_QUERY_FLAG_NUMBER = 0x20000000u;

// WinInet's error codes.
constexpr DWORD INTERNET_ERROR_BASE = 12000;
constexpr DWORD ERROR_INTERNET_OUT_OF_HANDLES = 12001;
constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = 12004;
constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
constexpr DWORD ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr DWORD ERROR_INTERNET_PROTOCOL_NOT_FOUND = 12008;
constexpr DWORD ERROR_INTERNET_INVALID_OPTION = 12009;
constexpr DWORD ERROR_INTERNET_BAD_OPTION_LENGTH = 12010;
constexpr DWORD ERROR_INTERNET_OPERATION_CANCELLED = 12017;
constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_TYPE = 12018;
constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_STATE = 12019;
constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
constexpr DWORD ERROR_INTERNET_CONNECTION_RESET = 12031;
constexpr DWORD ERROR_INTERNET_SEC_CERT_DATE_INVALID = 12037;
constexpr DWORD ERROR_INTERNET_SEC_CERT_CN_INVALID = 12038;
constexpr DWORD ERROR_INTERNET_INVALID_CA = 12045;
constexpr DWORD ERROR_INTERNET_SEC_CERT_ERRORS = 12055;
constexpr DWORD ERROR_HTTP_HEADER_NOT_FOUND = 12150;
constexpr DWORD ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;
constexpr DWORD ERROR_HTTP_INVALID_HEADER = 12153;
constexpr DWORD ERROR_INTERNET_SECURITY_CHANNEL_ERROR = 12157;
constexpr DWORD ERROR_INTERNET_SEC_INVALID_CERT = 12169;
constexpr DWORD ERROR_INTERNET_SEC_CERT_REVOKED = 12170;

// Opens a session. `accessType` INTERNET_OPEN_TYPE_PROXY needs `proxy`; this system has no
// configured proxy, so PRECONFIG and DIRECT both connect directly.
HINTERNET InternetOpenW(LPCWSTR agent, DWORD accessType, LPCWSTR proxy, LPCWSTR proxyBypass,
                        DWORD flags);
// Time-outs (INTERNET_OPTION_*_TIMEOUT, a DWORD of milliseconds, 0 meaning the default) on a
// session or a request handle. ERROR_INTERNET_INVALID_OPTION for other options,
// ERROR_INTERNET_BAD_OPTION_LENGTH when `length` is not sizeof(DWORD).
BOOL InternetSetOptionW(HINTERNET internet, DWORD option, LPVOID buffer, DWORD length);
// A connection handle for `serverName`:`port` (INTERNET_INVALID_PORT_NUMBER: 80) under a
// session. Only INTERNET_SERVICE_HTTP is served; user name and password must be empty.
HINTERNET InternetConnectW(HINTERNET internet, LPCWSTR serverName, INTERNET_PORT port,
                           LPCWSTR userName, LPCWSTR password, DWORD service, DWORD flags,
                           DWORD_PTR context);
// A request under a connection: `verb` (null: "GET"), `objectName` (the path and query,
// sent as given), `version` (null: "HTTP/1.1"; "HTTP/1.0" and "HTTP/1.1" accepted),
// `acceptTypes` (a null-terminated list, sent as one Accept header).
HINTERNET HttpOpenRequestW(HINTERNET connect, LPCWSTR verb, LPCWSTR objectName, LPCWSTR version,
                           LPCWSTR referrer, LPCWSTR* acceptTypes, DWORD flags, DWORD_PTR context);
// Sends the request: `headers` are CR LF separated lines (`headersLength` in characters, or
// (DWORD)-1 for a null-terminated text) added after the request's own, in their order;
// `optional` is the body. Returns once the status line and headers have arrived.
BOOL HttpSendRequestW(HINTERNET request, LPCWSTR headers, DWORD headersLength, LPVOID optional,
                      DWORD optionalLength);
// A response header as text (or, with HTTP_QUERY_FLAG_NUMBER, as a DWORD). `bufferLength`
// is in bytes; on return it holds the bytes written without the terminator, or, with
// ERROR_INSUFFICIENT_BUFFER, the bytes needed. `index` may be null.
BOOL HttpQueryInfoW(HINTERNET request, DWORD infoLevel, LPVOID buffer, LPDWORD bufferLength,
                    LPDWORD index);
// Reads up to `bytesToRead` bytes of the body; `*bytesRead` 0 with TRUE at its end.
BOOL InternetReadFile(HINTERNET file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead);
// Closes a handle and every handle opened under it.
BOOL InternetCloseHandle(HINTERNET internet);

namespace nx::net {

// Where the configuration service is reached, when the machine names another origin than the
// built-in one (`nxmachine service set https://HOST:PORT`).
struct ServiceOrigin {
  std::u16string scheme;  // "https" or "http"
  std::u16string host;
  INTERNET_PORT port = 0;
};

// The current machine's service origin, or nothing when it keeps the built-in one.
std::optional<ServiceOrigin> serviceOriginOverride();

}  // namespace nx::net
