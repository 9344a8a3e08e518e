// The machine's network settings: its hosts file, and what it keeps in the machine directory:
//   <root>/service-origin   one line "scheme://host:port" when the machine names another
//                           configuration service origin than the built-in one
//   <root>/trust/*.pem      root certificates the machine trusts besides the system's
// Read by the WinInet calls and written by `nxmachine trust` and `nxmachine service`.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nxwin/wininet.h"

namespace nx::net {

// Parses "scheme://host[:port]" (scheme http or https, any case; a single trailing "/"
// allowed; no user, path or query). An IPv6 address is written in brackets and kept so.
// The port defaults to the scheme's. Nothing for text that isn't such an origin; `error`
// then says why.
std::optional<ServiceOrigin> parseServiceOrigin(std::string_view text, std::string* error = nullptr);
// "scheme://host:port".
std::string formatServiceOrigin(const ServiceOrigin& origin);

std::filesystem::path serviceOriginPath(const std::filesystem::path& machineRoot);
// Stores or removes the machine's origin. False when the file can't be written or removed.
bool writeServiceOrigin(const std::filesystem::path& machineRoot, const ServiceOrigin& origin);
bool resetServiceOrigin(const std::filesystem::path& machineRoot);
// The origin stored in a machine; nothing when none is stored or the stored text is not
// an origin (a broken setting never redirects the tool anywhere but the built-in service).
std::optional<ServiceOrigin> readServiceOrigin(const std::filesystem::path& machineRoot);

// The address the hosts text gives `host` (compared without regard to case), first entry
// winning as on Windows; nothing when no line names it. Lines are "address name [name...]"
// with "#" comments; lines whose address is not an IPv4 or IPv6 literal are ignored.
std::optional<std::string> lookUpHostsText(std::string_view hostsText, std::string_view host);
// The same over the current machine's hosts file (C:\Windows\System32\drivers\etc\hosts);
// nothing when it is missing. Only its first 1 MiB is read.
std::optional<std::string> lookUpMachineHosts(std::string_view host);

// A trusted root as `nxmachine trust list` shows it.
struct TrustedRoot {
  std::filesystem::path file;
  std::string subject;      // one line, OpenSSL's RFC 2253 form
  std::string sha256;       // fingerprint of the DER certificate, lower-case hex
  std::string notAfter;     // "YYYY-MM-DD HH:MM:SS UTC"
};

std::filesystem::path trustDirectory(const std::filesystem::path& machineRoot);
// Adds the CA certificates of a PEM file to the machine's roots, one file per certificate
// named by its fingerprint (adding one twice keeps one copy). Only certificates that may sign
// others (CA basic constraint) are accepted. Returns the roots added or already there;
// on failure nothing is added and `error` says why.
std::optional<std::vector<TrustedRoot>> addTrustedRoots(const std::filesystem::path& machineRoot,
                                                        const std::filesystem::path& pemFile,
                                                        std::string* error);
// The machine's roots, ordered by subject; files that don't hold a certificate are skipped.
std::vector<TrustedRoot> listTrustedRoots(const std::filesystem::path& machineRoot);

}  // namespace nx::net
