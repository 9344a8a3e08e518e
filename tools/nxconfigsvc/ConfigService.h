// The reference `registration` service over HTTPS: ConfigCheckEx by POST, its WSDL by GET
// of "?WSDL", SOAP 1.1 faults with HTTP 500 for requests it can't read, and one log line per
// request.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

#include "DocumentStore.h"
#include "ServiceOptions.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace nx::configsvc {

class ConfigService {
 public:
  static constexpr std::size_t kMaxRequest = 1024 * 1024;

  ConfigService(ServiceOptions options, std::ostream& log);
  ~ConfigService();

  // Loads the certificate and binds the listen address. False with `error` set on failure.
  bool bind(const std::filesystem::path& certificate, const std::filesystem::path& privateKey,
            std::string* error);
  int port() const { return port_; }
  // Serves until stop().
  void run();
  void stop();

 private:
  void answerCall(const httplib::Request& request, httplib::Response& response);
  void answerGet(const httplib::Request& request, httplib::Response& response);
  // Waits the configured delay; false when the service stops meanwhile.
  bool waitDelay();
  void logLine(const std::string& line);

  ServiceOptions options_;
  std::ostream& log_;
  DocumentStore documents_;
  std::string namespaceUri_;
  std::string path_;
  std::unique_ptr<httplib::Server> server_;
  int port_ = -1;
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
};

}  // namespace nx::configsvc
