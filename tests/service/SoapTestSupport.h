// A message layer over operation descriptions that a test gives, and helpers to write a
// request and read a response with it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "CSoapRootHandler.h"
#include "CWriteStreamOnCString.h"
#include "RegistrationMaps.h"
#include "nxwin/com.h"
#include "nxwin/oleauto.h"
#include "nxwin/stream.h"

namespace nx::test {

class TestRootHandler : public CSoapRootHandler {
 public:
  TestRootHandler(const SoapMap* const* functions, const SoapMap* const* headers, void* headerValue = nullptr)
      : functions_(functions), headers_(headers), headerValue_(headerValue) {}

 protected:
  const SoapMap* const* GetFunctionMap() override { return functions_; }
  const SoapMap* const* GetHeaderMap() override { return headers_; }
  void* GetHeaderValue() override { return headerValue_; }

 private:
  const SoapMap* const* functions_;
  const SoapMap* const* headers_;
  void* headerValue_;
};

// The ConfigCheckEx layer as the service client has it.
inline TestRootHandler configCheckExHandler() {
  return TestRootHandler(registration::kFunctionMaps, registration::kHeaderMaps);
}

inline com::ComPtr<IStream> bytesStream(std::string_view bytes) {
  return com::ComPtr<IStream>(
      SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size())));
}

// Writes the request for `record` with operation 0 of `handler`.
inline HRESULT writeRequest(CSoapRootHandler& handler, void* record, std::string& body) {
  CWriteStreamOnCString stream;
  HRESULT hr = handler.SetClientStruct(record, 0);
  if (SUCCEEDED(hr)) hr = handler.GenerateResponse(&stream);
  handler.Reset();
  body = stream.m_str;
  return hr;
}

// Reads `response` into `record` with operation 0 of `handler`, as the client does.
inline HRESULT readResponse(CSoapRootHandler& handler, void* record, std::string_view response) {
  HRESULT hr = handler.InitializeSOAP();
  if (SUCCEEDED(hr)) hr = handler.SetClientStruct(record, 0);
  if (SUCCEEDED(hr)) {
    auto stream = bytesStream(response);
    hr = handler.BeginParse(stream.get());
  }
  handler.Reset();
  return hr;
}

inline std::u16string text(BSTR value) { return value ? std::u16string(value, SysStringLen(value)) : std::u16string(); }

// COM for the test's thread.
class ComThread {
 public:
  ComThread() { CoInitialize(nullptr); }
  ~ComThread() { CoUninitialize(); }
};

}  // namespace nx::test
