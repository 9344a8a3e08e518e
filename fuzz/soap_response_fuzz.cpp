// libFuzzer target for what a configuration service sends back: any bytes read by the SAX
// reader as a ConfigCheckEx response (root handler, text builder, skip handler) and as a
// SOAP Fault (fault parser), as the client reads them after status 200 and 500.
#include <cstdint>
#include <cstring>

#include "CSoapFault.h"
#include "CSoapRootHandler.h"
#include "RegistrationMaps.h"
#include "nxwin/com.h"
#include "nxwin/oleauto.h"
#include "nxwin/stream.h"

namespace {

class ConfigCheckExReader : public CSoapRootHandler {
 protected:
  const SoapMap* const* GetFunctionMap() override { return registration::kFunctionMaps; }
  const SoapMap* const* GetHeaderMap() override { return registration::kHeaderMaps; }
  void* GetHeaderValue() override { return this; }
};

nx::com::ComPtr<IStream> streamOver(const std::uint8_t* data, std::size_t size) {
  return nx::com::ComPtr<IStream>(SHCreateMemStream(data, static_cast<UINT>(size)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool comReady = SUCCEEDED(CoInitialize(nullptr));
  if (!comReady) return 0;

  static ConfigCheckExReader reader;  // the client keeps its reader from call to call
  if (FAILED(reader.InitializeSOAP())) return 0;
  registration::ConfigCheckExParams record;
  std::memset(&record, 0, sizeof record);
  if (SUCCEEDED(reader.SetClientStruct(&record, registration::kConfigCheckExIndex))) {
    auto response = streamOver(data, size);
    if (SUCCEEDED(reader.BeginParse(response.get())) && record.ConfigCheckExResult) {
      // Touch the whole result so that the sanitizers see a bad length.
      unsigned sum = 0;
      for (UINT i = 0; i < SysStringLen(record.ConfigCheckExResult); ++i) sum += record.ConfigCheckExResult[i];
      volatile unsigned sink = sum;
      (void)sink;
    }
    CSoapRootHandler::CleanupParams(&registration::kConfigCheckExMap, &record, SOAPFLAG_OUT);
  }
  reader.Reset();

  CSoapFault fault;
  auto body = streamOver(data, size);
  ISAXXMLReader* shared = reader.GetReader();
  fault.ParseFault(body.get(), shared);
  if (shared) shared->Release();
  return 0;
}
