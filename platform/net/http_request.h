// One HTTP(S) exchange on libcurl, driven step by step: send() returns once the response's
// status line and headers are in, read() hands out the body as it arrives. At most
// kBodyWindow bytes of body wait in memory; beyond that the transfer pauses until the
// caller reads, so a large body is never held whole.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "nxwin/types.h"
#include "response_head.h"

namespace nx::net {

// What HttpOpenRequestW fixed: the request line and the Accept header.
struct HttpRequestLine {
  std::string verb;     // "POST"
  std::string target;   // "/path?query", sent as given
  std::string version;  // "HTTP/1.0" or "HTTP/1.1"
  std::string accept;   // "text/*, ..."; empty: no Accept header
  bool secure = false;
};

// Where and how HttpSendRequestW sends it.
struct HttpSendSettings {
  std::string host;  // a name or an address literal (IPv6 without brackets)
  unsigned port = 0;
  std::string agent;
  std::string proxy;  // empty: connect directly, whatever the environment says
  DWORD connectTimeoutMs = 0;
  DWORD sendTimeoutMs = 0;
  DWORD receiveTimeoutMs = 0;
  std::filesystem::path machineRoot;  // its trusted roots and hosts file
};

class HttpRequest {
 public:
  static constexpr std::size_t kBodyWindow = 64 * 1024;
  static constexpr std::size_t kMaxResponseHead = 64 * 1024;
  static constexpr std::size_t kMaxRequestHeaders = 64 * 1024;

  HttpRequest() = default;
  ~HttpRequest();
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  // Sends the request with the caller's header lines (CR LF separated) and body; a request
  // may be sent again, which drops the earlier response. ERROR_SUCCESS or a WinInet error.
  DWORD send(const HttpRequestLine& line, const HttpSendSettings& settings,
             std::string_view headerText, std::string body);
  // Up to `size` body bytes; *read is 0 at the end of the body.
  DWORD read(void* buffer, std::size_t size, std::size_t* read);

  bool hasResponse() const { return headComplete_; }
  const ResponseHead& head() const { return head_; }

 private:
  using Clock = std::chrono::steady_clock;

  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t onUpload(char* data, std::size_t size, std::size_t count, void* self);
  static int onConnected(void* self, char*, char*, int, int);
  static CURLcode onSslContext(CURL*, void* sslContext, void* self);

  void reset();
  DWORD configure(const HttpRequestLine& line, const HttpSendSettings& settings,
                  std::string_view headerText);
  // Runs the transfer until `done()` holds, it ends or it stalls past the time-out of its
  // current phase. ERROR_SUCCESS when `done()` held.
  template <class Done>
  DWORD pump(Done done);
  DWORD finishedError() const;

  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  curl_slist* headerList_ = nullptr;
  curl_slist* resolveList_ = nullptr;
  std::filesystem::path machineRoot_;
  DWORD sendTimeoutMs_ = 0;
  DWORD receiveTimeoutMs_ = 0;

  std::string upload_;
  std::size_t uploadOffset_ = 0;
  bool connected_ = false;
  std::uint64_t activity_ = 0;  // bumped by every callback, to tell a stalled transfer

  ResponseHead head_;
  std::size_t headBytes_ = 0;
  bool headComplete_ = false;
  bool headTooLarge_ = false;

  std::string body_;
  std::size_t bodyOffset_ = 0;
  bool paused_ = false;

  bool finished_ = false;
  CURLcode result_ = CURLE_OK;
  DWORD failure_ = 0;  // a failure that ended the transfer early (time-out)
};

}  // namespace nx::net
