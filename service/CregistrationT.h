// The client of the `registration` service: its transport (CSoapWininetClient unless a test
// gives another) plus the message layer, with one method per operation.
#pragma once

#include <cstring>
#include <string>

#include "CSoapRootHandler.h"
#include "CSoapWininetClient.h"
#include "RegistrationMaps.h"
#include "ServiceEndpoint.h"
#include "nxwin/errors.h"
#include "nxwin/oleauto.h"

namespace registration {

template <class TClient = CSoapWininetClient>
class CregistrationT : public TClient, public CSoapRootHandler {
 public:
  explicit CregistrationT(std::u16string_view url = service_endpoint::serviceUrl())
      : TClient(url), CSoapRootHandler(true) {}

  // The SAX reader of the message layer also reads faults.
  ISAXXMLReader* GetReader() override { return CSoapRootHandler::GetReader(); }

  // *ConfigCheckExResult receives the configuration document (the caller frees it), or null
  // when the response had none or a nil one.
  HRESULT ConfigCheckEx(int iAffID, BSTR strZHQVersion, BSTR* ConfigCheckExResult) {
    if (!ConfigCheckExResult) return E_POINTER;
    *ConfigCheckExResult = nullptr;
    HRESULT hr = InitializeSOAP();
    if (FAILED(hr)) {
      this->SetClientError(SOAPCLIENT_INITIALIZE_ERROR);
      return hr;
    }
    this->CleanupClient();

    ConfigCheckExParams params;
    std::memset(&params, 0, sizeof params);
    params.iAffID = iAffID;
    params.strZHQVersion = strZHQVersion;

    hr = SetClientStruct(&params, kConfigCheckExIndex);
    if (FAILED(hr)) {
      this->SetClientError(SOAPCLIENT_REGISTER_ERROR);
    } else if (hr = GenerateResponse(this->GetWriteStream()); FAILED(hr)) {
      this->SetClientError(SOAPCLIENT_GENERATE_ERROR);
    } else if (FAILED(this->SendRequest(soapActionLine(u"ConfigCheckEx")))) {
      hr = E_FAIL;  // the transport has said which step failed
    } else {
      IStream* response = nullptr;
      hr = this->GetReadStream(&response);
      if (SUCCEEDED(hr)) hr = BeginParse(response);
      if (response) response->Release();
      if (FAILED(hr)) {
        this->SetClientError(SOAPCLIENT_PARSE_ERROR);
        CleanupParams(&kConfigCheckExMap, &params, SOAPFLAG_OUT);
      } else {
        *ConfigCheckExResult = params.ConfigCheckExResult;
        params.ConfigCheckExResult = nullptr;
      }
    }
    // The in-values belong to the caller: forget them without freeing.
    Reset();
    std::memset(&params, 0, sizeof params);
    return hr;
  }

 protected:
  const SoapMap* const* GetFunctionMap() override { return kFunctionMaps; }
  const SoapMap* const* GetHeaderMap() override { return kHeaderMaps; }
  void* GetHeaderValue() override { return this; }

 private:
  static std::u16string soapActionLine(std::u16string_view operation) {
    std::u16string line = u"SOAPAction: \"";
    line += service_endpoint::kNamespaceUri;
    line += operation;
    line += u"\"\r\n";
    return line;
  }
};

using Cregistration = CregistrationT<>;

}  // namespace registration
