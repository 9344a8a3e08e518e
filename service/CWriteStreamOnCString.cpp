/*
 * Appends each write to a std::string that holds the request body until the transport sends it
 * whole. Allocation and length failures are reported as E_OUTOFMEMORY rather than thrown.
 */
#include "CWriteStreamOnCString.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include "nxwin/errors.h"

HRESULT CWriteStreamOnCString::WriteStream(const char* bytes, int count, DWORD* written) {
  if (!bytes) return E_FAIL;
  const std::size_t n = count < 0 ? std::strlen(bytes) : static_cast<std::size_t>(count);
  try {
    m_str.append(bytes, n);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::length_error&) {
    return E_OUTOFMEMORY;
  }
  // The count is reported only after the append has succeeded.
  if (written) *written = static_cast<DWORD>(n);
  return S_OK;
}
