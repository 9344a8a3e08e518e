#include "CReadStreamOnInet.h"

#include <algorithm>

#include "nxwin/errors.h"

HRESULT CReadStreamOnInet::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream) {
    *object = static_cast<IStream*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT CReadStreamOnInet::Read(void* buffer, ULONG size, ULONG* read) {
  if (read) *read = 0;
  if (!m_hFile || (!buffer && size)) return E_FAIL;
  // Ask for one byte more than the limit allows, so that a body of exactly the limit
  // passes and a longer one is seen.
  const ULONGLONG allowed = m_limit - std::min(m_total, m_limit) + 1;
  const DWORD ask = static_cast<DWORD>(std::min<ULONGLONG>(size, allowed));
  DWORD got = 0;
  if (!InternetReadFile(m_hFile, buffer, ask, &got)) return E_FAIL;
  m_total += got;
  if (m_total > m_limit) return E_FAIL;
  if (read) *read = got;
  return S_OK;
}

HRESULT CReadStreamOnInet::Write(const void*, ULONG, ULONG*) { return E_NOTIMPL; }
HRESULT CReadStreamOnInet::Seek(LONGLONG, DWORD, ULONGLONG*) { return E_NOTIMPL; }
HRESULT CReadStreamOnInet::SetSize(ULONGLONG) { return E_NOTIMPL; }
HRESULT CReadStreamOnInet::CopyTo(IStream*, ULONGLONG, ULONGLONG*, ULONGLONG*) { return E_NOTIMPL; }
HRESULT CReadStreamOnInet::Commit(DWORD) { return E_NOTIMPL; }
HRESULT CReadStreamOnInet::Revert() { return E_NOTIMPL; }
HRESULT CReadStreamOnInet::LockRegion(ULONGLONG, ULONGLONG, DWORD) { return E_NOTIMPL; }
HRESULT CReadStreamOnInet::UnlockRegion(ULONGLONG, ULONGLONG, DWORD) { return E_NOTIMPL; }
HRESULT CReadStreamOnInet::Stat(STATSTG*, DWORD) { return E_NOTIMPL; }
HRESULT CReadStreamOnInet::Clone(IStream**) { return E_NOTIMPL; }
