/*
 * Runs the HTTPS service. bind loads the certificate and key into a cpp-httplib SSLServer, routes
 * POST and GET on the service path to answerCall and answerGet, and picks the port; run then
 * blocks, serving until stop. answerCall parses the body first, so that the log line can show the
 * affiliate and version. It then applies the test misbehaviours from ServiceOptions (delay,
 * dropped connection, fixed body, forced status), checks SOAPAction and the parse result, and
 * finally escapes the DocumentStore's document into the response. One mutex guards both the log
 * stream and the stopping flag, so handler threads write whole lines and a delayed call wakes as
 * soon as stop runs. run needs a successful bind first.
 */
#include "ConfigService.h"

#include <httplib.h>
#include <openssl/ssl.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <variant>

#include "ConfigCheckRequest.h"
#include "ServiceEndpoint.h"
#include "SoapText.h"
#include "Wsdl.h"
#include "nxwin/text.h"

namespace nx::configsvc {
namespace {

constexpr char kXmlType[] = "text/xml; charset=utf-8";

// Request values as the log shows them: quoted, controls and quotes escaped, cut short.
std::string logValue(const std::optional<std::string>& text) {
  if (!text) return "(null)";
  std::string out = "\"";
  // Keeps at most 200 bytes. Each byte below 0x20, DEL, double quote and backslash becomes \xHH,
  // so a value cannot break the log line: a"b is logged as "a\x22b". Bytes at or above 0x80 pass
  // unchanged.
  for (std::size_t i = 0; i < text->size() && i < 200; ++i) {
    const auto c = static_cast<unsigned char>((*text)[i]);
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  // The trailing "..." marks a value that was cut at 200 bytes.
  return out + (text->size() > 200 ? "...\"" : "\"");
}

// A status without a case here, such as 418 from --status, gets "Error".
const char* reasonPhrase(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

std::string htmlPage(int status) {
  const std::string title = std::to_string(status) + " " + reasonPhrase(status);
  return "<html><head><title>" + title + "</title></head><body><h1>" + title +
         "</h1></body></html>\n";
}

// Accepts a Host header of 1 to 300 characters made only of letters, digits, '.', '-', ':' and
// brackets, since it is copied into the WSDL's address. Anything else makes answerGet use the
// listen address instead.
bool plainHostHeader(const std::string& host) {
  if (host.empty() || host.size() > 300) return false;
  for (char c : host) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != ':' && c != '[' &&
        c != ']')
      return false;
  }
  return true;
}

// Removes one pair of surrounding quotes only; a lone quote is kept.
std::string unquoted(std::string value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return value.substr(1, value.size() - 2);
  return value;
}

}  // namespace

// documents_ is built from options_ after the move; this works because options_ is declared before
// documents_ in the class.
ConfigService::ConfigService(ServiceOptions options, std::ostream& log)
    : options_(std::move(options)),
      log_(log),
      documents_(options_.documents),
      namespaceUri_(nx::text::toUtf8(service_endpoint::kNamespaceUri)),
      path_(nx::text::toUtf8(service_endpoint::kPath)) {}

ConfigService::~ConfigService() = default;

bool ConfigService::bind(const std::filesystem::path& certificate,
                         const std::filesystem::path& privateKey, std::string* error) {
  // is_valid is false when the certificate or key cannot be loaded, and server_ is then left
  // unset.
  auto server = std::make_unique<httplib::SSLServer>(certificate.c_str(), privateKey.c_str());
  if (!server->is_valid()) {
    *error = "cannot load the certificate " + certificate.string() + " and key " + privateKey.string();
    return false;
  }
  server_ = std::move(server);
  // Bodies larger than kMaxRequest are refused by httplib before answerCall runs. The 30-second
  // timeouts bound slow readers and writers.
  server_->set_payload_max_length(kMaxRequest);
  server_->set_read_timeout(std::chrono::seconds(30));
  server_->set_write_timeout(std::chrono::seconds(30));
  server_->Post(path_, [this](const httplib::Request& request, httplib::Response& response) {
    answerCall(request, response);
  });
  server_->Get(path_, [this](const httplib::Request& request, httplib::Response& response) {
    answerGet(request, response);
  });
  // Gives error responses that have no body, such as a 404 for another path or a 413, a small HTML
  // page. Responses that already carry content, such as SOAP faults, are left as they are.
  server_->set_error_handler([](const httplib::Request&, httplib::Response& response) {
    if (response.body.empty()) response.set_content(htmlPage(response.status), "text/html");
  });
  // Port 0 lets the library pick any free port and stores the one it got; otherwise the configured
  // port is kept. In both cases -1 marks a failed bind.
  port_ = options_.port == 0 ? server_->bind_to_any_port(options_.host)
                             : (server_->bind_to_port(options_.host, options_.port) ? options_.port : -1);
  if (port_ < 0) {
    *error = "cannot listen on " + options_.host + ":" + std::to_string(options_.port);
    return false;
  }
  return true;
}

// Blocks on the bound socket until stop, and needs a successful bind because server_ is otherwise
// null.
void ConfigService::run() { server_->listen_after_bind(); }

// The flag is set under the mutex before notifying, so a waitDelay that is checking the predicate
// cannot miss the wake-up. After that, the server stops accepting.
void ConfigService::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
  if (server_) server_->stop();
}

bool ConfigService::waitDelay() {
  std::unique_lock lock(mutex_);
  // wait_for with a predicate returns true when stopping_ became true, so the result is inverted:
  // true means the whole delay passed. For example, with delayMs 5000 and a stop after 1 s, it
  // returns false after about 1 s.
  return !stopped_.wait_for(lock, std::chrono::milliseconds(options_.delayMs), [this] { return stopping_; });
}

void ConfigService::logLine(const std::string& line) {
  std::lock_guard lock(mutex_);
  // std::endl flushes, so each line reaches the stream's target as it is written.
  log_ << line << std::endl;
}

void ConfigService::answerGet(const httplib::Request& request, httplib::Response& response) {
  bool wantsWsdl = false;
  // Any query parameter named wsdl, in any letter case and with or without a value, selects the
  // WSDL; ?WSDL and ?wsdl=1 both do.
  for (const auto& [name, value] : request.params) wantsWsdl = wantsWsdl || nx::text::equalsIgnoreCase(
                                                                                nx::text::fromUtf8(name), u"wsdl");
  if (!wantsWsdl) {
    response.set_content("<html><body><h1>registration</h1><p>Operations: ConfigCheckEx. "
                         "Service description: <a href=\"?WSDL\">?WSDL</a></p></body></html>\n",
                         "text/html");
    logLine("GET " + path_ + " status=200");
    return;
  }
  std::string host = request.get_header_value("Host");
  // The WSDL's address must point back at this server. A missing or odd Host is replaced by the
  // listen host and the actual port, with IPv6 bracketed, for example [::1]:8443.
  if (!plainHostHeader(host)) {
    const bool ipv6 = options_.host.find(':') != std::string::npos;
    host = (ipv6 ? "[" + options_.host + "]" : options_.host) + ":" + std::to_string(port_);
  }
  response.set_content(registrationWsdl(namespaceUri_, "https://" + host + path_), kXmlType);
  logLine("GET " + path_ + "?WSDL status=200");
}

void ConfigService::answerCall(const httplib::Request& request, httplib::Response& response) {
  std::string line = "ConfigCheckEx";
  // Every exit except the dropped connection goes through finish, so each of those calls logs one
  // line with its status.
  auto finish = [&](int status, const std::string& detail = {}) {
    response.status = status;
    line += " status=" + std::to_string(status);
    if (!detail.empty()) line += " " + detail;
    logLine(line);
  };
  // Faults are always sent with HTTP 500, as SOAP 1.1 over HTTP expects.
  auto fault = [&](const std::string& code, const std::string& message) {
    response.set_content(soapFault(code, message), kXmlType);
    finish(500, "fault=" + logValue(message));
  };

  // Parsed before any misbehaviour, so the log line carries affid and version even for calls
  // answered with a forced status, a delay or a dropped connection.
  const auto parsed = parseConfigCheckRequest(request.body, namespaceUri_);
  if (const auto* request = std::get_if<ConfigCheckRequest>(&parsed))
    line += " affid=" + std::to_string(request->affId) + " version=" + logValue(request->version);

  // A stop during the delay answers 503 instead of finishing the call.
  if (options_.delayMs && !waitDelay()) {
    finish(503, "(stopping)");
    return;
  }
  if (options_.closeConnection) {
    // The TLS session ends before any answer, so the caller sees the connection drop.
    if (request.ssl) SSL_shutdown(const_cast<SSL*>(request.ssl));
    // Connection: close makes the library close the socket after this call instead of keeping it
    // for another request.
    response.set_header("Connection", "close");
    line += " status=closed";
    logLine(line);
    return;
  }
  // A fixed body takes precedence over everything below, including the SOAPAction and parse
  // checks. It is sent with options_.status whatever the request held.
  if (!options_.fixedBody.empty()) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(options_.fixedBody, ec);
    if (ec) {
      fault("soap:Server", "The fixed body cannot be read.");
      return;
    }
    auto file = std::make_shared<std::ifstream>(options_.fixedBody, std::ios::binary);
    // Streams the file in chunks of at most 64 KiB at the offsets the library asks for; the
    // shared_ptr keeps the stream alive as long as the provider is held. A read that yields
    // nothing, for example because the file shrank, returns false and ends the response.
    response.set_content_provider(
        static_cast<std::size_t>(size), kXmlType,
        [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          char chunk[64 * 1024];
          file->seekg(static_cast<std::streamoff>(offset));
          file->read(chunk, static_cast<std::streamsize>(std::min(length, sizeof chunk)));
          const auto got = file->gcount();
          return got > 0 && sink.write(chunk, static_cast<std::size_t>(got));
        });
    finish(options_.status, "body=" + options_.fixedBody.filename().string());
    return;
  }
  // A forced 500 is sent as a SOAP fault; any other forced status gets the HTML page.
  if (options_.status == 500) {
    fault("soap:Server", "Server was unable to process request.");
    return;
  }
  if (options_.status != 200) {
    response.set_content(htmlPage(options_.status), "text/html");
    finish(options_.status);
    return;
  }

  // The expected action is the namespace URI with the operation name appended. A missing
  // SOAPAction header is accepted, but one that is present must match after unquoting.
  const std::string expectedAction = namespaceUri_ + "ConfigCheckEx";
  if (request.has_header("SOAPAction") && unquoted(request.get_header_value("SOAPAction")) != expectedAction) {
    fault("soap:Client", "Server did not recognize the value of HTTP Header SOAPAction: " +
                             request.get_header_value("SOAPAction") + ".");
    return;
  }
  // The SOAPAction check runs before the parse fault, so a call with both problems reports the
  // header.
  if (const auto* problem = std::get_if<RequestFault>(&parsed)) {
    fault(problem->faultCode, problem->message);
    return;
  }
  const auto& call = std::get<ConfigCheckRequest>(parsed);
  std::string error;
  // error is set only when a document was found but could not be read or was too large, and it
  // names the file.
  const auto document = documents_.choose(call.affId, call.version, &error);
  if (!error.empty()) {
    fault("soap:Server", "The configuration document " + error + ".");
    return;
  }
  // Having no document, or no documents folder, is not a fault: the caller gets an empty response
  // element, which is a null result.
  if (!document) {
    response.set_content(configCheckExResponse(namespaceUri_, std::nullopt), kXmlType);
    line += " document=(none)";
    finish(200);
    return;
  }
  // The document is sent as escaped text inside ConfigCheckExResult, not as embedded XML. Content
  // that is not valid UTF-8 XML text turns the call into a server fault.
  const auto escaped = escapeXmlText(document->content);
  if (!escaped) {
    fault("soap:Server", "The configuration document " + document->name + " is not UTF-8 XML text.");
    return;
  }
  response.set_content(configCheckExResponse(namespaceUri_, *escaped), kXmlType);
  line += " document=" + document->name;
  finish(200);
}

}  // namespace nx::configsvc
