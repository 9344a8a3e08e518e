// Test CA and server certificates with OpenSSL's API.
#include "TestAuthority.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <system_error>

namespace nx::configsvc {
namespace {

// Deleters for the OpenSSL objects and C files, so each early return frees them.
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct FileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;
using FilePtr = std::unique_ptr<std::FILE, FileClose>;

// Ten years for the test CA.
constexpr long kCaLifetimeDays = 3650;
// 397 days keeps the server certificate within the 398-day maximum that major browsers accept for
// TLS server certificates.
constexpr long kServerLifetimeDays = 397;

// Sets the message if the caller asked for one, and always returns false.
bool fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

// Uses OpenSSL's own address parser, so whatever it accepts as IPv4 or IPv6 gets an IP alternative
// name instead of a DNS one.
bool isAddress(const std::string& host) {
  ASN1_OCTET_STRING* parsed = a2i_IPADDRESS(host.c_str());
  if (!parsed) return false;
  ASN1_OCTET_STRING_free(parsed);
  return true;
}

// The host becomes the subject name, an alternative name and part of the file names. So only
// letters, digits, '.', '-' and ':' are allowed, up to 253 characters, and the host may not start
// with '.' or '-'.
bool plainHost(const std::string& host) {
  if (host.empty() || host.size() > 253) return false;
  for (char c : host) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != ':') return false;
  }
  return host.front() != '.' && host.front() != '-';
}

// Builds the extension from OpenSSL's configuration string syntax without a configuration
// database. The issuer is passed in because values such as keyid:always read it.
bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (!extension) return false;
  const bool ok = X509_add_ext(cert, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return ok;
}

// 16 random bytes with the top bit cleared give a positive 127-bit serial, and BN_bin2bn reads
// them as an unsigned big-endian number.
bool setRandomSerial(X509* cert) {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
  bytes[0] &= 0x7F;  // positive
  BIGNUM* number = BN_bin2bn(bytes, sizeof bytes, nullptr);
  if (!number) return false;
  const bool ok = BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert)) != nullptr;
  BN_free(number);
  return ok;
}

// Version value 2 means X.509 v3, which extensions need. Only the subject, validity, serial and
// key are set; the issuer, extensions and signature are left to the caller.
CertPtr newCertificate(EVP_PKEY* key, const std::string& commonName, long days) {
  CertPtr cert(X509_new());
  if (!cert || X509_set_version(cert.get(), 2) != 1 || !setRandomSerial(cert.get())) return nullptr;
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);  // tolerate a clock a little behind
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 24 * 3600);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("nxconfigsvc test"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  if (X509_set_pubkey(cert.get(), key) != 1) return nullptr;
  return cert;
}

// Writes the certificate when cert is set, otherwise the key, to a .tmp file, then renames it over
// path.
bool writePem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
  // Keys are written owner-only; the file is replaced whole.
  const auto temp = path.string() + ".tmp";
  FilePtr file(std::fopen(temp.c_str(), "wb"));
  if (!file) return false;
  std::error_code ec;
  std::filesystem::permissions(temp, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               ec);
  const bool written = cert ? PEM_write_X509(file.get(), cert) == 1
                            : PEM_write_PrivateKey(file.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  // fclose is checked because buffered data is only flushed then. release hands the handle to
  // fclose so the deleter does not close it a second time.
  if (!written || std::fclose(file.release()) != 0) return false;
  std::filesystem::rename(temp, path, ec);
  return !ec;
}

// Null when the file is missing or holds no readable PEM key.
KeyPtr readKey(const std::filesystem::path& path) {
  FilePtr file(std::fopen(path.c_str(), "rb"));
  return KeyPtr(file ? PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr) : nullptr);
}

CertPtr readCert(const std::filesystem::path& path) {
  FilePtr file(std::fopen(path.c_str(), "rb"));
  return CertPtr(file ? PEM_read_X509(file.get(), nullptr, nullptr, nullptr) : nullptr);
}

// Every key made here is an EC key on P-256.
KeyPtr newKey() { return KeyPtr(EVP_EC_gen("P-256")); }

// The folder's CA, made when missing or unreadable.
bool loadOrMakeAuthority(const std::filesystem::path& folder, KeyPtr& key, CertPtr& cert,
                         std::string* error) {
  // An existing CA is reused only when both files load, the key matches the certificate and the
  // certificate has not expired. Otherwise a new CA replaces both files, and server certificates
  // signed by the old CA no longer chain to it.
  const auto certPath = folder / "ca.pem";
  const auto keyPath = folder / "ca.key";
  key = readKey(keyPath);
  cert = readCert(certPath);
  if (key && cert && X509_check_private_key(cert.get(), key.get()) == 1 &&
      X509_cmp_current_time(X509_get0_notAfter(cert.get())) > 0)
    return true;

  key = newKey();
  if (!key) return fail(error, "cannot make a key");
  cert = newCertificate(key.get(), "nxconfigsvc test CA", kCaLifetimeDays);
  if (!cert) return fail(error, "cannot make the CA certificate");
  // The CA is self-signed: its issuer equals its subject, and it signs with its own key.
  X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
  // pathlen:0 lets this CA sign only end-entity certificates.
  if (!addExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0") ||
      !addExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
      !addExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash") ||
      X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
    return fail(error, "cannot sign the CA certificate");
  if (!writePem(keyPath, nullptr, key.get()) || !writePem(certPath, cert.get(), nullptr))
    return fail(error, "cannot write the CA into " + folder.string());
  return true;
}

}  // namespace

std::optional<ServerCredentials> issueTestCredentials(const std::filesystem::path& stateFolder,
                                                      const std::string& host, std::string* error) {
  // The host is checked before anything is created in the state folder.
  if (!plainHost(host)) {
    fail(error, "cannot issue a certificate for host '" + host + "'");
    return std::nullopt;
  }
  std::error_code ec;
  std::filesystem::create_directories(stateFolder, ec);
  if (ec) {
    fail(error, "cannot create " + stateFolder.string() + ": " + ec.message());
    return std::nullopt;
  }
  KeyPtr caKey;
  CertPtr caCert;
  // A fresh server key and certificate are issued on each call; only the CA is kept across runs.
  if (!loadOrMakeAuthority(stateFolder, caKey, caCert, error)) return std::nullopt;

  KeyPtr key = newKey();
  CertPtr cert = key ? newCertificate(key.get(), host, kServerLifetimeDays) : nullptr;
  const std::string altName = (isAddress(host) ? "IP:" : "DNS:") + host;
  // Each extension takes its issuer from caCert, so the authority key identifier copies the CA's
  // subject key identifier. The certificate is then signed with the CA's key.
  if (!cert || X509_set_issuer_name(cert.get(), X509_get_subject_name(caCert.get())) != 1 ||
      !addExtension(cert.get(), caCert.get(), NID_basic_constraints, "critical,CA:FALSE") ||
      !addExtension(cert.get(), caCert.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment") ||
      !addExtension(cert.get(), caCert.get(), NID_ext_key_usage, "serverAuth") ||
      !addExtension(cert.get(), caCert.get(), NID_subject_alt_name, altName.c_str()) ||
      !addExtension(cert.get(), caCert.get(), NID_authority_key_identifier, "keyid:always") ||
      X509_sign(cert.get(), caKey.get(), EVP_sha256()) == 0) {
    fail(error, "cannot issue the server certificate");
    return std::nullopt;
  }
  // Colons from IPv6 hosts are replaced in the file name, so ::1 gives server-__1.
  std::string fileStem = "server-" + host;
  for (char& c : fileStem) {
    if (c == ':') c = '_';
  }
  // Returns the CA certificate's path alongside the server's certificate and key.
  ServerCredentials credentials{stateFolder / "ca.pem", stateFolder / (fileStem + ".pem"),
                                stateFolder / (fileStem + ".key")};
  if (!writePem(credentials.privateKey, nullptr, key.get()) ||
      !writePem(credentials.certificate, cert.get(), nullptr)) {
    fail(error, "cannot write the server certificate into " + stateFolder.string());
    return std::nullopt;
  }
  return credentials;
}

}  // namespace nx::configsvc
