// Loopback servers and a small WinInet client for the networking tests. Every server listens
// on 127.0.0.1 on a port the system picks, and stops with the test.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TestAuthority.h"
#include "nxwin/errors.h"
#include "nxwin/machine.h"
#include "nxwin/wininet.h"

namespace nx::test {

// A certificate for `host` from a test CA kept in `folder`.
inline configsvc::ServerCredentials testCredentials(const std::filesystem::path& folder,
                                                    const std::string& host) {
  std::string error;
  // On failure `error` holds the reason, which becomes the exception's message.
  auto credentials = configsvc::issueTestCredentials(folder, host, &error);
  if (!credentials) throw std::runtime_error(error);
  return *credentials;
}

// An HTTPS server (cpp-httplib) on its own thread.
class TlsServer {
 public:
  explicit TlsServer(const configsvc::ServerCredentials& credentials)
      : server_(credentials.certificate.c_str(), credentials.privateKey.c_str()) {}
  ~TlsServer() { stop(); }

  httplib::SSLServer& http() { return server_; }
  int start() {
    // The port comes back from the bind, so the test knows it before the listening thread runs.
    port_ = server_.bind_to_any_port("127.0.0.1");
    // The socket is already bound when start returns, so a client may connect at once; accepting
    // begins when listen_after_bind runs.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    return port_;
  }
  void stop() {
    // Only a started server is stopped, and a joined thread is no longer joinable, so a second
    // call does nothing.
    if (thread_.joinable()) {
      server_.stop();
      thread_.join();
    }
  }
  int port() const { return port_; }

 private:
  httplib::SSLServer server_;
  std::thread thread_;
  int port_ = -1;
};

// A plain TCP server that answers each connection with a script, for byte-exact requests,
// answers sent in pieces and servers that stall. Scripts wait on gates the test opens.
class RawServer {
 public:
  using Script = std::function<void(int socket, RawServer& server)>;

  explicit RawServer(Script script) : script_(std::move(script)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // SO_REUSEADDR is set before bind; the zeroed port in `address` lets the system choose one,
    // and getsockname reads it back.
    const int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0)
      throw std::runtime_error("cannot listen");
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~RawServer() {
    openGate();
    // The gate opens first so that a script blocked in waitForGate returns. Shutting down the
    // listener then makes accept fail, which ends serve and lets the join finish.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }

  int port() const { return port_; }

  // Reads one request: the head and a Content-Length body.
  std::string readRequest(int socket) {
    std::string data;
    char buffer[4096];
    std::size_t headEnd = std::string::npos;
    std::size_t wanted = 0;
    for (;;) {
      if (headEnd == std::string::npos) {
        headEnd = data.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
          const auto at = data.find("Content-Length: ");
          // The match is case-sensitive and must come before the blank line. at + 16 skips the 16
          // characters of "Content-Length: ", and stoul stops at the following CR.
          if (at != std::string::npos && at < headEnd) wanted = std::stoul(data.substr(at + 16));
        }
      }
      // A head ending at index 40 with Content-Length 5 needs 40 + 4 + 5 = 49 bytes before the
      // loop stops.
      if (headEnd != std::string::npos && data.size() >= headEnd + 4 + wanted) break;
      const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
      // When the peer closes or an error occurs, whatever has arrived is kept as the request.
      if (got <= 0) break;
      data.append(buffer, static_cast<std::size_t>(got));
    }
    std::lock_guard lock(mutex_);
    requests_.push_back(data);
    return data;
  }
  // MSG_NOSIGNAL stops a send to a closed peer from raising SIGPIPE; the result of send is not
  // checked.
  static void write(int socket, const std::string& bytes) {
    ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  // Blocks the script until the test opens the gate (or the server stops).
  void waitForGate() {
    std::unique_lock lock(mutex_);
    // The predicate covers spurious wakeups. Once opened, the gate stays open, so later waits
    // return at once.
    gateChanged_.wait(lock, [this] { return gateOpen_; });
  }
  void openGate() {
    {
      std::lock_guard lock(mutex_);
      gateOpen_ = true;
    }
    gateChanged_.notify_all();
  }
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stopping_) {
      const int socket = ::accept(listener_, nullptr, nullptr);
      if (socket < 0) return;
      // Connections are served one after another on this thread, so a script that stalls delays
      // the next accept.
      script_(socket, *this);
      ::close(socket);
    }
  }

  Script script_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable gateChanged_;
  bool gateOpen_ = false;
  std::vector<std::string> requests_;
};

// A port on 127.0.0.1 where nothing listens.
inline int closedPort() {
  // The probe is bound to a system-chosen port but never listens, and it is closed before
  // returning, so connecting to that port finds no listener at that moment.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(probe);
  return ntohs(address.sin_port);
}

class InetHandle {
 public:
  // Takes ownership of one WinInet handle and closes it on destruction.
  explicit InetHandle(HINTERNET handle = nullptr) : handle_(handle) {}
  ~InetHandle() {
    if (handle_) InternetCloseHandle(handle_);
  }
  InetHandle(const InetHandle&) = delete;
  InetHandle& operator=(const InetHandle&) = delete;
  HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HINTERNET handle_;
};

// The client's side of one exchange as the configuration service client makes it.
struct Call {
  std::u16string host = u"127.0.0.1";
  INTERNET_PORT port = 0;
  bool secure = true;
  std::u16string path = u"/activationwizard/registration.asmx?WSDL";
  std::u16string headers = u"SOAPAction: \"urn:test/ConfigCheckEx\"\r\nContent-Type: text/xml; charset=utf-8\r\n";
  std::string body = "<request/>";
  // The remaining defaults describe a secure SOAP POST to the registration path, with the given
  // headers and body.
  DWORD receiveTimeoutMs = 0;  // 0: WinInet's default
};

struct Exchange {
  // When `sent` is false only sendError is filled; the status, body and readError stay empty or 0.
  bool sent = false;
  DWORD sendError = 0;
  std::u16string status;
  std::string body;
  DWORD readError = 0;
};

inline Exchange perform(const Call& call) {
  Exchange result;
  // The session, connection and request handles are declared in that order, so they close in
  // reverse order when perform returns.
  InetHandle session(InternetOpenW(u"VCSoapClient", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  if (call.receiveTimeoutMs) {
    DWORD value = call.receiveTimeoutMs;
    // The timeout is set on the session before the connection and request are opened from it.
    InternetSetOptionW(session.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, &value, sizeof value);
  }
  InetHandle connection(InternetConnectW(session.get(), call.host.c_str(), call.port, nullptr, nullptr,
                                         INTERNET_SERVICE_HTTP, 0, 0));
  LPCWSTR accept[] = {u"text/*", nullptr};
  const DWORD flags = (call.secure ? INTERNET_FLAG_SECURE : 0) | INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_NO_UI;
  InetHandle request(HttpOpenRequestW(connection.get(), u"POST", call.path.c_str(), u"HTTP/1.0", nullptr,
                                      accept, flags, 0));
  // The header length is given in UTF-16 characters, and the body is sent as raw bytes.
  result.sent = HttpSendRequestW(request.get(), call.headers.c_str(), static_cast<DWORD>(call.headers.size()),
                                 const_cast<char*>(call.body.data()), static_cast<DWORD>(call.body.size()));
  if (!result.sent) {
    result.sendError = GetLastError();
    return result;
  }
  char16_t status[128] = {};
  // The length goes in and comes out in bytes. A status of "200" reports 6 bytes, which is 3
  // characters after dividing by sizeof(char16_t).
  DWORD length = sizeof status;
  if (HttpQueryInfoW(request.get(), HTTP_QUERY_STATUS_CODE, status, &length, nullptr))
    result.status.assign(status, length / sizeof(char16_t));
  char chunk[8192];
  DWORD got = 0;
  while (true) {
    // A failed read keeps the body read so far together with its error; a successful read of 0
    // bytes marks the end.
    if (!InternetReadFile(request.get(), chunk, sizeof chunk, &got)) {
      result.readError = GetLastError();
      break;
    }
    if (got == 0) break;
    result.body.append(chunk, got);
  }
  return result;
}

// Writes the machine's hosts file.
inline void writeHostsFile(const std::string& text) {
  // hostPath gives the machine's folder for the Windows path, and the folder is created when
  // missing.
  const auto folder = *nx::machine::hostPath(u"C:\\Windows\\System32\\drivers\\etc");
  std::filesystem::create_directories(folder);
  // Binary mode writes the bytes unchanged, line endings included, replacing any earlier hosts
  // file.
  std::ofstream(folder / "hosts", std::ios::binary) << text;
}

}  // namespace nx::test
