// One HTTP(S) exchange on a libcurl multi handle, so that sending, reading the head and
// reading each piece of the body are separate steps with their own time-outs.
#include "http_request.h"

#include <arpa/inet.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "curl_errors.h"
#include "nxwin/errors.h"
#include "nxwin/net_machine.h"
#include "nxwin/wininet.h"
#include "request_headers.h"
#include "trust_store.h"

namespace nx::net {
namespace {

void initialiseCurlOnce() {
  static std::once_flag once;
  // libcurl's global setup must run before any handle is created; call_once makes concurrent first
  // sends share one initialisation.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isIpv6Literal(const std::string& host) {
  unsigned char buffer[16];
  return inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

bool isAddressLiteral(const std::string& host) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 || isIpv6Literal(host);
}

// IPv6 literals need brackets in a URL and in a CURLOPT_RESOLVE address, so "::1" becomes "[::1]".
// Names and IPv4 literals pass unchanged.
std::string bracketed(const std::string& host) {
  return isIpv6Literal(host) ? "[" + host + "]" : host;
}

std::string trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n'))
    text.remove_suffix(1);
  return std::string(text);
}

bool hasHeader(const std::vector<std::string>& lines, std::string_view name) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return sameHeaderName(headerName(line), name); });
}

// libcurl drops a custom header whose value is empty unless it is written "Name;".
std::string curlHeaderLine(const std::string& line) {
  const auto colon = line.find(':');
  // For example, "X-Empty:  " becomes "X-Empty;", which libcurl sends as an empty header, while
  // "X-A: b" is kept as it is.
  if (trimmed(std::string_view(line).substr(colon + 1)).empty()) return line.substr(0, colon) + ";";
  return line;
}

}  // namespace

HttpRequest::~HttpRequest() { reset(); }

// Detaches the easy handle from the multi handle before either is cleaned up, then clears all
// per-exchange state, so one object can carry several exchanges in turn.
void HttpRequest::reset() {
  if (multi_ && easy_) curl_multi_remove_handle(multi_, easy_);
  if (easy_) curl_easy_cleanup(easy_);
  if (multi_) curl_multi_cleanup(multi_);
  curl_slist_free_all(headerList_);
  curl_slist_free_all(resolveList_);
  easy_ = nullptr;
  multi_ = nullptr;
  headerList_ = nullptr;
  resolveList_ = nullptr;
  upload_.clear();
  uploadOffset_ = 0;
  connected_ = false;
  activity_ = 0;
  head_ = {};
  headBytes_ = 0;
  headComplete_ = false;
  headTooLarge_ = false;
  body_.clear();
  bodyOffset_ = 0;
  paused_ = false;
  finished_ = false;
  result_ = CURLE_OK;
  failure_ = 0;
}

DWORD HttpRequest::configure(const HttpRequestLine& line, const HttpSendSettings& settings,
                             std::string_view headerText) {
  // Over-long or unparsable caller headers fail before anything is set on the handle.
  if (headerText.size() > kMaxRequestHeaders) return ERROR_HTTP_INVALID_HEADER;
  const auto callerHeaders = parseRequestHeaders(headerText);
  if (!callerHeaders) return ERROR_HTTP_INVALID_HEADER;

  // The request's own headers first (Accept), then the caller's in their order. libcurl
  // adds Host, User-Agent and Content-Length itself; what it would add beyond WinInet's
  // request is switched off.
  std::vector<std::string> lines;
  // A bare "Accept:" makes libcurl drop its default Accept header, so no Accept header is sent
  // when the request has no value for it.
  lines.push_back(line.accept.empty() ? "Accept:" : "Accept: " + line.accept);
  for (const auto& header : *callerHeaders) lines.push_back(curlHeaderLine(header));
  // A valueless "Content-Type:" or "Expect:" stops libcurl from adding its own, such as Expect:
  // 100-continue on uploads, unless the caller supplied one.
  if (!hasHeader(*callerHeaders, "Content-Type")) lines.push_back("Content-Type:");
  if (!hasHeader(*callerHeaders, "Expect")) lines.push_back("Expect:");
  for (const auto& text : lines) {
    // curl_slist_append returns null on failure and leaves the list as it was. So headerList_ is
    // replaced only by a non-null result, and reset frees it either way.
    curl_slist* grown = curl_slist_append(headerList_, text.c_str());
    if (!grown) return ERROR_NOT_ENOUGH_MEMORY;
    headerList_ = grown;
  }

  const unsigned port = settings.port;
  if (!isAddressLiteral(settings.host)) {
    // The machine's hosts file answers before any name server is asked.
    if (const auto address = lookUpMachineHosts(settings.host)) {
      // The entry has the form host:port:address, for example "files.test:443:[::1]". libcurl then
      // connects to the hosts-file address while still using the name for Host and the certificate
      // check.
      const std::string entry =
          settings.host + ":" + std::to_string(port) + ":" + bracketed(*address);
      resolveList_ = curl_slist_append(nullptr, entry.c_str());
      if (!resolveList_) return ERROR_NOT_ENOUGH_MEMORY;
    }
  }

  // The URL carries only scheme, host and port; the path and query are sent through
  // CURLOPT_REQUEST_TARGET.
  const std::string url = std::string(line.secure ? "https" : "http") + "://" +
                          bracketed(settings.host) + ":" + std::to_string(port) + "/";
  machineRoot_ = settings.machineRoot;
  sendTimeoutMs_ = settings.sendTimeoutMs;
  receiveTimeoutMs_ = settings.receiveTimeoutMs;

  CURL* e = easy_;
  bool ok = true;
  // Every option is still set after a failure, but a single failed setopt makes configure report
  // ERROR_INTERNET_INTERNAL_ERROR.
  auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
  set(curl_easy_setopt(e, CURLOPT_URL, url.c_str()));
  set(curl_easy_setopt(e, CURLOPT_REQUEST_TARGET, line.target.c_str()));
  set(curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(e, CURLOPT_PROXY, settings.proxy.c_str()));
  set(curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L));
  set(curl_easy_setopt(e, CURLOPT_HTTP_VERSION, line.version == "HTTP/1.0"
                                                    ? static_cast<long>(CURL_HTTP_VERSION_1_0)
                                                    : static_cast<long>(CURL_HTTP_VERSION_1_1)));
  set(curl_easy_setopt(e, CURLOPT_HTTPHEADER, headerList_));
  if (resolveList_) set(curl_easy_setopt(e, CURLOPT_RESOLVE, resolveList_));
  if (!settings.agent.empty()) set(curl_easy_setopt(e, CURLOPT_USERAGENT, settings.agent.c_str()));
  set(curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connectTimeoutMs)));
  // Certificate chain and host name are always checked.
  set(curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L));
  set(curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L));
  set(curl_easy_setopt(e, CURLOPT_CA_CACHE_TIMEOUT, 0L));  // each machine its own roots
  set(curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &HttpRequest::onSslContext));
  set(curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, this));
  set(curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &HttpRequest::onHeader));
  set(curl_easy_setopt(e, CURLOPT_HEADERDATA, this));
  set(curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &HttpRequest::onBody));
  set(curl_easy_setopt(e, CURLOPT_WRITEDATA, this));
  set(curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &HttpRequest::onConnected));
  set(curl_easy_setopt(e, CURLOPT_PREREQDATA, this));

  // POST and PUT send a body even when it is empty, with Content-Length 0; any other verb sends a
  // body only when one was given.
  const bool sendsBody = !upload_.empty() || line.verb == "POST" || line.verb == "PUT";
  if (sendsBody) {
    set(curl_easy_setopt(e, CURLOPT_POST, 1L));
    set(curl_easy_setopt(e, CURLOPT_READFUNCTION, &HttpRequest::onUpload));
    set(curl_easy_setopt(e, CURLOPT_READDATA, this));
    set(curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(upload_.size())));
    // CUSTOMREQUEST keeps the POST body handling but puts the caller's verb, for example PUT, on
    // the request line.
    if (line.verb != "POST") set(curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, line.verb.c_str()));
  } else if (line.verb == "HEAD") {
    set(curl_easy_setopt(e, CURLOPT_NOBODY, 1L));
  } else {
    set(curl_easy_setopt(e, CURLOPT_HTTPGET, 1L));
    // Other body-less verbs, such as DELETE, go out as a GET with the method name replaced.
    if (line.verb != "GET") set(curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, line.verb.c_str()));
  }
  return ok ? ERROR_SUCCESS : ERROR_INTERNET_INTERNAL_ERROR;
}

DWORD HttpRequest::send(const HttpRequestLine& line, const HttpSendSettings& settings,
                        std::string_view headerText, std::string body) {
  initialiseCurlOnce();
  // reset runs first so a reused object starts clean. upload_ must be filled before configure,
  // which sizes the body from it.
  reset();
  easy_ = curl_easy_init();
  multi_ = curl_multi_init();
  if (!easy_ || !multi_) return ERROR_NOT_ENOUGH_MEMORY;
  upload_ = std::move(body);
  if (const DWORD error = configure(line, settings, headerText)) return error;
  if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) return ERROR_INTERNET_INTERNAL_ERROR;
  // Returns once the whole response head has arrived, or with the error that ended the transfer
  // before then.
  return pump([this] { return headComplete_; });
}

DWORD HttpRequest::read(void* buffer, std::size_t size, std::size_t* read) {
  *read = 0;
  if (!easy_ || !headComplete_) return ERROR_INTERNET_INCORRECT_HANDLE_STATE;
  if (failure_) return failure_;
  // Once the buffered piece is used up, the buffer is emptied. If onBody paused the transfer, it
  // is resumed, and then pump runs until new data or the end arrives.
  if (bodyOffset_ == body_.size() && !finished_) {
    body_.clear();
    bodyOffset_ = 0;
    if (paused_) {
      paused_ = false;
      curl_easy_pause(easy_, CURLPAUSE_CONT);  // may hand over the held piece at once
    }
    // The error is returned only when no new data came. Data that did arrive is handed out first,
    // and failure_ or the finished state reports the error on a later call.
    if (const DWORD error = pump([this] { return bodyOffset_ < body_.size(); });
        error && bodyOffset_ == body_.size())
      return error;
  }
  // At the end, ERROR_SUCCESS with *read equal to 0 marks the end of the body; otherwise the
  // transfer's error is returned.
  if (bodyOffset_ == body_.size()) return finishedError();
  // For example, with 10 bytes buffered, 4 already read and size 100, this copies 6.
  const std::size_t count = std::min(size, body_.size() - bodyOffset_);
  std::memcpy(buffer, body_.data() + bodyOffset_, count);
  bodyOffset_ += count;
  *read = count;
  return ERROR_SUCCESS;
}

// Order of precedence: the stall time-out, then success, then an oversized head, then libcurl's
// result mapped together with OpenSSL's verify result. The oversized head is reported first
// because onHeader caused it by refusing data, and it would otherwise map to a cancelled
// operation.
DWORD HttpRequest::finishedError() const {
  if (failure_) return failure_;
  if (result_ == CURLE_OK) return ERROR_SUCCESS;
  if (headTooLarge_) return ERROR_HTTP_INVALID_SERVER_RESPONSE;
  long verifyResult = 0;
  curl_easy_getinfo(easy_, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
  return wininetErrorFor(result_, verifyResult);
}

template <class Done>
DWORD HttpRequest::pump(Done done) {
  auto lastActivity = Clock::now();
  // Every callback bumps activity_, and a change between rounds restarts the idle clock.
  std::uint64_t seenActivity = activity_;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi_, &running) != CURLM_OK) return ERROR_INTERNET_INTERNAL_ERROR;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg == CURLMSG_DONE) {
        finished_ = true;
        result_ = message->data.result;
      }
    }
    // done is checked before finished_, so a transfer that finishes in the same round its goal is
    // met still counts as success.
    if (done()) return ERROR_SUCCESS;
    if (finished_) {
      const DWORD error = finishedError();
      // A connection that closed before a whole response head arrived is no HTTP answer.
      return error ? error : ERROR_HTTP_INVALID_SERVER_RESPONSE;
    }

    const auto now = Clock::now();
    if (activity_ != seenActivity) {
      seenActivity = activity_;
      lastActivity = now;
    }
    // Connecting is bounded by libcurl's connect time-out; once connected, a transfer
    // that stays silent longer than its send or receive time-out has stalled.
    DWORD limitMs = 0;
    // The send time-out applies while upload bytes remain, and the receive time-out after that.
    if (connected_) limitMs = uploadOffset_ < upload_.size() ? sendTimeoutMs_ : receiveTimeoutMs_;
    // Poll waits at most one second, or less when the idle limit is nearer: with a 30000 ms limit
    // and 29500 ms already idle, it waits 500 ms.
    int waitMs = 1000;
    if (limitMs) {
      const auto idle =
          std::chrono::duration_cast<std::chrono::milliseconds>(now - lastActivity).count();
      if (idle >= static_cast<long long>(limitMs)) {
        failure_ = ERROR_INTERNET_TIMEOUT;
        // Removing the handle stops the transfer, and failure_ makes every later read return the
        // time-out.
        curl_multi_remove_handle(multi_, easy_);
        finished_ = true;
        return failure_;
      }
      waitMs = static_cast<int>(std::min<long long>(waitMs, limitMs - idle));
    }
    if (curl_multi_poll(multi_, nullptr, 0, waitMs, nullptr) != CURLM_OK)
      return ERROR_INTERNET_INTERNAL_ERROR;
  }
}

std::size_t HttpRequest::onHeader(char* data, std::size_t size, std::size_t count, void* self) {
  auto& request = *static_cast<HttpRequest*>(self);
  const std::size_t bytes = size * count;
  // Every header byte counts toward the limit. Returning fewer bytes than were given makes libcurl
  // abort. The head is complete when applyResponseHeaderLine reports so for a line.
  ++request.activity_;
  request.headBytes_ += bytes;
  if (request.headBytes_ > kMaxResponseHead) {
    request.headTooLarge_ = true;
    return 0;  // aborts the transfer
  }
  if (applyResponseHeaderLine(request.head_, std::string_view(data, bytes))) request.headComplete_ = true;
  return bytes;
}

std::size_t HttpRequest::onBody(char* data, std::size_t size, std::size_t count, void* self) {
  auto& request = *static_cast<HttpRequest*>(self);
  ++request.activity_;
  // The window is checked before appending, so the buffer can grow past kBodyWindow by up to one
  // piece.
  if (request.body_.size() - request.bodyOffset_ >= kBodyWindow) {
    request.paused_ = true;
    return CURL_WRITEFUNC_PAUSE;  // libcurl keeps this piece until the caller reads
  }
  request.body_.append(data, size * count);
  return size * count;
}

std::size_t HttpRequest::onUpload(char* data, std::size_t size, std::size_t count, void* self) {
  auto& request = *static_cast<HttpRequest*>(self);
  ++request.activity_;
  // Copies what fits. Once everything has been sent it returns 0, which libcurl takes as the end
  // of the upload.
  const std::size_t bytes =
      std::min(size * count, request.upload_.size() - request.uploadOffset_);
  std::memcpy(data, request.upload_.data() + request.uploadOffset_, bytes);
  request.uploadOffset_ += bytes;
  return bytes;
}

int HttpRequest::onConnected(void* self, char*, char*, int, int) {
  auto& request = *static_cast<HttpRequest*>(self);
  // libcurl calls this after the connection is made and before the request goes out. From then on
  // pump applies the send and receive time-outs instead of relying on the connect time-out.
  request.connected_ = true;
  ++request.activity_;
  return CURL_PREREQFUNC_OK;
}

CURLcode HttpRequest::onSslContext(CURL*, void* sslContext, void* self) {
  auto& request = *static_cast<HttpRequest*>(self);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
  // Hands each new TLS context's store to addMachineRoots with machineRoot_. A context without a
  // store is left as it is, and the handshake still proceeds.
  if (store) addMachineRoots(request.machineRoot_, store);
  return CURLE_OK;
}

}  // namespace nx::net
