/*
 * Calls the registration service's ConfigCheckEx operation over SOAP and turns its BSTR answer
 * into an OpTextResult. Success carries the text. A failing HRESULT is returned as the code, and a
 * null or empty document as code 10. OwnedBstr frees the sent version and the received document
 * when the call returns.
 */
#include "ConfigCheck.h"

#include "CregistrationT.h"
#include "LogRecord.h"
#include "ServiceEndpoint.h"
#include "nxwin/errors.h"
#include "nxwin/oleauto.h"

using ETWLogging::LogRecord;

namespace {

constexpr const char16_t* kFunction = u"CNxRegistrationWSwrapper::ConfigCheckEx";
constexpr const char16_t* kFile = u"NxRegistrationWSwrapper";
constexpr DWORD kNoDocument = 10;

// A BSTR owned for the length of the call. An empty text stays an (empty) string, not null,
// so that the request carries an empty element rather than a nil one.
class OwnedBstr {
 public:
  explicit OwnedBstr(const std::u16string& text)
      : value_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {
    // A failed allocation throws through _com_issue_error instead of sending a null string.
    if (!value_) _com_issue_error(E_OUTOFMEMORY);
  }
  // Takes ownership of the BSTR it is given; copying is deleted so that it is freed only once.
  explicit OwnedBstr(BSTR adopted) : value_(adopted) {}
  ~OwnedBstr() { SysFreeString(value_); }
  OwnedBstr(const OwnedBstr&) = delete;
  OwnedBstr& operator=(const OwnedBstr&) = delete;
  BSTR get() const { return value_; }
  // Lets the call write its result straight into the owned slot, so the destructor frees it.
  BSTR* out() { return &value_; }

 private:
  BSTR value_ = nullptr;
};

}  // namespace

OpTextResult CNxRegistrationWSwrapper::ConfigCheckEx(int affId, std::u16string version) {
  const OwnedBstr versionCopy(version);
  const std::u16string url = service_endpoint::serviceUrl();
  registration::Cregistration client(url);
  // The client is then pointed at the same address with "?WSDL" appended.
  client.SetUrl(url + u"?WSDL");

  LogRecord(ETWLogging::LOG_NORMAL, 31, kFunction, kFile)
      << u"Invoking secure method with CSoapWininet client ConfigCheckEx";
  OwnedBstr document(static_cast<BSTR>(nullptr));
  const HRESULT hr = client.ConfigCheckEx(affId, versionCopy.get(), document.out());
  LogRecord(ETWLogging::LOG_INFORMATION, 35, kFunction, kFile)
      << u"ConfigCheckEx: hResult" << static_cast<int>(hr) << u" bResult :" << false;

  // Any result other than S_OK, including S_FALSE, fails with that HRESULT as the code.
  if (hr != S_OK) return OpTextResult{false, u"", static_cast<DWORD>(hr)};
  if (!document.get()) {
    LogRecord(ETWLogging::LOG_ERROR, 42, kFunction, kFile) << u"ConfigCheckEx: NULL config xml";
    return OpTextResult{false, u"", kNoDocument};
  }
  const UINT length = SysStringLen(document.get());
  if (length == 0) {
    LogRecord(ETWLogging::LOG_ERROR, 49, kFunction, kFile) << u"ConfigCheckEx: Empty XML";
    return OpTextResult{false, u"", kNoDocument};
  }
  // The copy uses the BSTR's stored length, so embedded zero characters are kept.
  return OpTextResult{true, std::u16string(document.get(), length), 0};
}
