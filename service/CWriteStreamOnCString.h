// The byte sink that the request writer writes into, and the one that keeps the request
// body in a growable narrow string, sent in one piece by the transport.
#pragma once

#include <string>

#include "nxwin/types.h"

struct IWriteStream {
  // Appends `count` bytes of `bytes`; a negative count writes up to the terminating zero.
  // *written (when given) receives the bytes written.
  virtual HRESULT WriteStream(const char* bytes, int count, DWORD* written) = 0;
  virtual HRESULT FlushStream() = 0;

 protected:
  ~IWriteStream() = default;
};

class CWriteStreamOnCString : public IWriteStream {
 public:
  // E_FAIL for null bytes, E_OUTOFMEMORY when the string can't grow.
  HRESULT WriteStream(const char* bytes, int count, DWORD* written) override;
  HRESULT FlushStream() override { return 0; }
  void Cleanup() { m_str.clear(); }

  std::string m_str;
};
