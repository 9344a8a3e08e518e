// WinInet's handle tree: sessions, connections under them, requests under those. A handle
// value is never reused within a process, so a stale handle fails instead of reaching
// another object.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "http_request.h"
#include "nxwin/wininet.h"

namespace nx::net {

class InternetObject {
 public:
  explicit InternetObject(std::shared_ptr<InternetObject> parent) : parent_(std::move(parent)) {}
  virtual ~InternetObject() = default;

  // A time-out set on this handle, else its parent's, else WinInet's default.
  DWORD timeout(DWORD option) const;
  void setTimeout(DWORD option, DWORD milliseconds);

 private:
  std::shared_ptr<InternetObject> parent_;
  std::optional<DWORD> connectMs_, sendMs_, receiveMs_;
};

class SessionObject : public InternetObject {
 public:
  SessionObject(std::string agent, std::string proxy)
      : InternetObject(nullptr), agent(std::move(agent)), proxy(std::move(proxy)) {}
  const std::string agent;
  const std::string proxy;  // empty: connect directly
};

class ConnectionObject : public InternetObject {
 public:
  ConnectionObject(std::shared_ptr<SessionObject> session, std::string host, INTERNET_PORT port)
      : InternetObject(session), session(std::move(session)), host(std::move(host)), port(port) {}
  const std::shared_ptr<SessionObject> session;
  const std::string host;
  const INTERNET_PORT port;  // 0: the scheme's default
};

class RequestObject : public InternetObject {
 public:
  RequestObject(std::shared_ptr<ConnectionObject> connection, HttpRequestLine line)
      : InternetObject(connection), connection(std::move(connection)), line(std::move(line)) {}
  const std::shared_ptr<ConnectionObject> connection;
  const HttpRequestLine line;
  HttpRequest transfer;
};

// Adds an object under `parent` (null for a session). Null with ERROR_INTERNET_OUT_OF_HANDLES
// set when the process holds too many handles.
HINTERNET insertInternetHandle(std::shared_ptr<InternetObject> object, HINTERNET parent);
std::shared_ptr<InternetObject> lookUpInternetHandle(HINTERNET handle);
template <class T>
std::shared_ptr<T> lookUpInternetHandleAs(HINTERNET handle) {
  return std::dynamic_pointer_cast<T>(lookUpInternetHandle(handle));
}
// Removes a handle and every handle under it; false when it was not open.
bool closeInternetHandle(HINTERNET handle);

}  // namespace nx::net
