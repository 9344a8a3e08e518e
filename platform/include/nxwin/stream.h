// Byte streams: ISequentialStream (read and write) and IStream (adds seeking and the rest of
// the structured-storage stream calls). The SAX reader parses from either.
#pragma once

#include "nxwin/com.h"
#include "nxwin/types.h"

inline constexpr IID IID_ISequentialStream{0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x07, 0x7A}};
inline constexpr IID IID_IStream{0x0000000C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};


struct ISequentialStream : IUnknown {
  // Reads up to `size` bytes; *read (when given) receives the count. A stream over a network
  // may give fewer bytes than asked before its end; S_OK with none means the end, a failure
  // code that the read failed.
  virtual HRESULT Read(void* buffer, ULONG size, ULONG* read) = 0;
  virtual HRESULT Write(const void* buffer, ULONG size, ULONG* written) = 0;

 protected:
  ~ISequentialStream() = default;
};

constexpr DWORD STREAM_SEEK_SET = 0;
constexpr DWORD STREAM_SEEK_CUR = 1;
constexpr DWORD STREAM_SEEK_END = 2;

struct STATSTG;

// The structured-storage stream. Streams of this layer that cannot seek answer E_NOTIMPL
// for the calls beyond ISequentialStream.
struct IStream : ISequentialStream {
  virtual HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) = 0;
  virtual HRESULT SetSize(ULONGLONG size) = 0;
  virtual HRESULT CopyTo(IStream* target, ULONGLONG size, ULONGLONG* read, ULONGLONG* written) = 0;
  virtual HRESULT Commit(DWORD flags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT LockRegion(ULONGLONG offset, ULONGLONG size, DWORD type) = 0;
  virtual HRESULT UnlockRegion(ULONGLONG offset, ULONGLONG size, DWORD type) = 0;
  virtual HRESULT Stat(STATSTG* stat, DWORD flags) = 0;
  virtual HRESULT Clone(IStream** copy) = 0;

 protected:
  ~IStream() = default;
};

// A stream over a copy of `size` bytes at `data` (none when null), as shlwapi's
// SHCreateMemStream: reads, writes (growing it), seeks; one reference for the caller. Null
// when memory runs out.
IStream* SHCreateMemStream(const BYTE* data, UINT size);
