// The response body as an IStream for the SAX reader: reads from a WinInet request handle
// piece by piece, and fails once the body runs past a size limit (64 MiB unless set), so a
// hostile or broken service cannot make the client collect without end.
#pragma once

#include "nxwin/stream.h"
#include "nxwin/wininet.h"

class CReadStreamOnInet : public IStream {
 public:
  static constexpr ULONGLONG kDefaultLimit = 64ull * 1024 * 1024;

  void Init(HINTERNET request) {
    m_hFile = request;
    m_total = 0;
  }
  void SetLimit(ULONGLONG bytes) { m_limit = bytes; }
  ULONGLONG BytesRead() const { return m_total; }

  // Lives inside the transport: references do not decide its lifetime.
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }

  // E_FAIL when the handle's read fails or the body passes the limit.
  HRESULT Read(void* buffer, ULONG size, ULONG* read) override;
  HRESULT Write(const void*, ULONG, ULONG*) override;
  HRESULT Seek(LONGLONG, DWORD, ULONGLONG*) override;
  HRESULT SetSize(ULONGLONG) override;
  HRESULT CopyTo(IStream*, ULONGLONG, ULONGLONG*, ULONGLONG*) override;
  HRESULT Commit(DWORD) override;
  HRESULT Revert() override;
  HRESULT LockRegion(ULONGLONG, ULONGLONG, DWORD) override;
  HRESULT UnlockRegion(ULONGLONG, ULONGLONG, DWORD) override;
  HRESULT Stat(STATSTG*, DWORD) override;
  HRESULT Clone(IStream**) override;

 private:
  HINTERNET m_hFile = nullptr;
  ULONGLONG m_total = 0;
  ULONGLONG m_limit = kDefaultLimit;
};
