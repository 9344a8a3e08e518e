// Name resolution through the machine's hosts file (C:\Windows\System32\drivers\etc\hosts).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nx::net {

// The address the hosts text gives `host` (compared without regard to case), first entry
// winning as on Windows; nothing when no line names it. Lines are "address name [name...]"
// with "#" comments; lines whose address is not an IPv4 or IPv6 literal are ignored.
std::optional<std::string> lookUpHostsText(std::string_view hostsText, std::string_view host);

// The same over the current machine's hosts file; nothing when it is missing. Only the first
// 1 MiB of the file is read.
std::optional<std::string> lookUpMachineHosts(std::string_view host);

}  // namespace nx::net
