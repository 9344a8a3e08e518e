// The machine's own trusted roots: added with `nxmachine trust add`, one PEM file per
// certificate named by its SHA-256 fingerprint, and loaded into every TLS connection.
#include "trust_store.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <system_error>

#include "nxwin/net_machine.h"

namespace nx::net {
namespace {

// A PEM file of roots is small; anything bigger is not what the user meant to add.
constexpr std::size_t kMaxPemFile = 1 << 20;
// Caps the files scanned each time the store is listed or loaded, so a flooded directory can't
// slow every connection without limit.
constexpr std::size_t kMaxStoredRoots = 1000;

// Deleters, so OpenSSL objects are freed on every return path.
struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

// Checks the size before reading, so an oversized file is never read in; an empty file yields an
// empty string.
std::optional<std::string> readBounded(const std::filesystem::path& file, std::string* error) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) {
    if (error) *error = "cannot read " + file.string() + ": " + ec.message();
    return std::nullopt;
  }
  if (size > kMaxPemFile) {
    if (error) *error = file.string() + " is larger than 1 MiB";
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  std::string text(static_cast<std::size_t>(size), '\0');
  if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) {
    if (error) *error = "cannot read " + file.string();
    return std::nullopt;
  }
  return text;
}

// Every certificate of a PEM text; nothing when a PEM block is broken.
std::optional<std::vector<X509Ptr>> parsePem(const std::string& text) {
  // A read-only view over `text`, which must outlive the BIO; the int cast stays in range because
  // readBounded caps files at 1 MiB.
  BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!bio) return std::nullopt;
  std::vector<X509Ptr> certs;
  // Cleared first so an earlier error on the thread's queue isn't taken for a broken block.
  ERR_clear_error();
  while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    certs.emplace_back(cert);
  }
  const unsigned long err = ERR_peek_last_error();
  ERR_clear_error();
  // Running out of PEM blocks is the normal end; anything else is a broken block.
  if (err != 0 && !(ERR_GET_LIB(err) == ERR_LIB_PEM && ERR_GET_REASON(err) == PEM_R_NO_START_LINE))
    return std::nullopt;
  return certs;
}

// SHA-256 of the DER certificate as 64 lowercase hex digits. Used as the file name, it makes
// adding the same certificate twice land on one file.
std::string fingerprint(X509* cert) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  X509_digest(cert, EVP_sha256(), digest, &length);
  std::string hex;
  char pair[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

// The subject in RFC 2253 form, as used in listings and error messages.
std::string subjectLine(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  X509_NAME_print_ex(bio.get(), X509_get_subject_name(cert), 0, XN_FLAG_RFC2253);
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

// Returns "?" when the notAfter time can't be converted.
std::string notAfterLine(X509* cert) {
  std::tm when{};
  if (ASN1_TIME_to_tm(X509_get0_notAfter(cert), &when) != 1) return "?";
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &when);
  return text;
}

TrustedRoot describe(X509* cert, std::filesystem::path file) {
  return {std::move(file), subjectLine(cert), fingerprint(cert), notAfterLine(cert)};
}

// Each certificate is stored re-encoded on its own, so a bundle of three becomes three files.
std::string toPem(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(bio.get(), cert);
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

// Writes beside the target and renames over it, so a reader never sees a half-written file.
bool writeFileAtomically(const std::filesystem::path& path, const std::string& content) {
  const auto temp = path.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out.flush()) return false;
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  return !ec;
}

// The stored root files, in name order, at most kMaxStoredRoots of them.
std::vector<std::filesystem::path> storedRootFiles(const std::filesystem::path& machineRoot) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(trustDirectory(machineRoot), ec), end;
       !ec && it != end && files.size() < kMaxStoredRoots; it.increment(ec)) {
    // Other files and subdirectories are skipped; any iteration error ends the scan with what was
    // found so far.
    if (it->path().extension() == ".pem" && it->is_regular_file(ec)) files.push_back(it->path());
  }
  // The cap applies before sorting, so with more than 1000 files, which ones are kept follows
  // directory order.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

std::filesystem::path trustDirectory(const std::filesystem::path& machineRoot) {
  return machineRoot / "trust";
}

// Every certificate is parsed and checked as a CA before anything is written, so a bundle that
// holds one leaf adds none of its certificates.
std::optional<std::vector<TrustedRoot>> addTrustedRoots(const std::filesystem::path& machineRoot,
                                                        const std::filesystem::path& pemFile,
                                                        std::string* error) {
  const auto text = readBounded(pemFile, error);
  if (!text) return std::nullopt;
  auto certs = parsePem(*text);
  if (!certs) {
    if (error) *error = pemFile.string() + " holds a broken PEM certificate";
    return std::nullopt;
  }
  if (certs->empty()) {
    if (error) *error = pemFile.string() + " holds no PEM certificate";
    return std::nullopt;
  }
  for (const auto& cert : *certs) {
    // X509_check_ca returns 0 for a non-CA, so anything below 1 is refused.
    if (X509_check_ca(cert.get()) < 1) {
      if (error) *error = subjectLine(cert.get()) + " is not a CA certificate";
      return std::nullopt;
    }
  }
  std::error_code ec;
  std::filesystem::create_directories(trustDirectory(machineRoot), ec);
  if (ec) {
    if (error) *error = "cannot create " + trustDirectory(machineRoot).string() + ": " + ec.message();
    return std::nullopt;
  }
  std::vector<TrustedRoot> added;
  for (const auto& cert : *certs) {
    const auto file = trustDirectory(machineRoot) / (fingerprint(cert.get()) + ".pem");
    // An already stored root is not rewritten but is still reported as added, so repeating an add
    // succeeds.
    if (!std::filesystem::exists(file, ec) && !writeFileAtomically(file, toPem(cert.get()))) {
      if (error) *error = "cannot write " + file.string();
      return std::nullopt;
    }
    added.push_back(describe(cert.get(), file));
  }
  return added;
}

// Describes each file by its first certificate; unreadable, broken or empty files are skipped
// without a message.
std::vector<TrustedRoot> listTrustedRoots(const std::filesystem::path& machineRoot) {
  std::vector<TrustedRoot> roots;
  for (const auto& file : storedRootFiles(machineRoot)) {
    const auto text = readBounded(file, nullptr);
    if (!text) continue;
    auto certs = parsePem(*text);
    if (!certs || certs->empty()) continue;
    roots.push_back(describe(certs->front().get(), file));
  }
  // Stable, so roots with equal subjects keep fingerprint order.
  std::stable_sort(roots.begin(), roots.end(),
                   [](const TrustedRoot& a, const TrustedRoot& b) { return a.subject < b.subject; });
  return roots;
}

// Unreadable or broken files are skipped rather than failing the connection.
void addMachineRoots(const std::filesystem::path& machineRoot, X509_STORE* store) {
  for (const auto& file : storedRootFiles(machineRoot)) {
    const auto text = readBounded(file, nullptr);
    if (!text) continue;
    auto certs = parsePem(*text);
    if (!certs) continue;
    for (const auto& cert : *certs) {
      X509_STORE_add_cert(store, cert.get());  // a root the system trusts already is fine
    }
  }
  // Clears errors that adding, e.g. a certificate already in the store, left on the queue, so
  // later OpenSSL error checks don't see them.
  ERR_clear_error();
}

}  // namespace nx::net
