// The machine's trusted roots as OpenSSL objects, for the TLS connections WinInet opens.
#pragma once

#include <openssl/x509_vfy.h>

#include <filesystem>

namespace nx::net {

// Adds every root stored in the machine's trust folder to `store` (next to the system's
// roots that libcurl already loaded). Unreadable files are skipped.
void addMachineRoots(const std::filesystem::path& machineRoot, X509_STORE* store);

}  // namespace nx::net
