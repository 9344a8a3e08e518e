// SHCreateMemStream: an IStream over bytes in memory, the way documents reach the SAX reader
// when they are not read from the network.
#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

#include "nxwin/errors.h"
#include "nxwin/stream.h"

namespace {

// The stream owns its own copy of the bytes and a position. Seek may move the position past the
// end. A Read from there gives zero bytes, and a Write from there extends the data.
class MemoryStream final : public nx::com::RefCounted<IStream> {
 public:
  // Null data gives an empty stream whatever `size` says. Otherwise `size` bytes are copied at
  // once, so later changes to the caller's buffer never reach the stream.
  MemoryStream(const BYTE* data, UINT size) : bytes_(data ? data : nullptr, data ? data + size : nullptr) {}

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream) {
      *object = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }

  HRESULT Read(void* buffer, ULONG size, ULONG* read) override {
    if (!buffer && size) return E_POINTER;
    // When a Seek has put the position past the end, nothing is available. Read then returns S_OK
    // with *read set to 0, and it copies nothing.
    const std::size_t available = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    const std::size_t n = std::min<std::size_t>(size, available);
    std::copy_n(bytes_.data() + position_, n, static_cast<BYTE*>(buffer));
    position_ += n;
    if (read) *read = static_cast<ULONG>(n);
    return S_OK;
  }
  HRESULT Write(const void* buffer, ULONG size, ULONG* written) override {
    if (!buffer && size) return E_POINTER;
    try {
      // A write past the end zero-fills the gap. For example, with 4 bytes held, a Seek to 10 and
      // a 2-byte write leave 12 bytes, of which bytes 4 to 9 are zero.
      if (bytes_.size() < position_ + size) bytes_.resize(position_ + size);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    std::copy_n(static_cast<const BYTE*>(buffer), size, bytes_.data() + position_);
    position_ += size;
    if (written) *written = size;
    return S_OK;
  }
  HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) override {
    LONGLONG base = 0;
    if (origin == STREAM_SEEK_CUR) base = static_cast<LONGLONG>(position_);
    else if (origin == STREAM_SEEK_END) base = static_cast<LONGLONG>(bytes_.size());
    else if (origin != STREAM_SEEK_SET) return E_INVALIDARG;
    // Only a position below zero is refused. Any position at or past the end is accepted.
    if (base + move < 0) return E_INVALIDARG;
    position_ = static_cast<std::size_t>(base + move);
    if (newPosition) *newPosition = position_;
    return S_OK;
  }
  // The position stays where it is, even when the new size cuts the data below it.
  HRESULT SetSize(ULONGLONG size) override {
    try {
      bytes_.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  HRESULT CopyTo(IStream*, ULONGLONG, ULONGLONG*, ULONGLONG*) override { return E_NOTIMPL; }
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(ULONGLONG, ULONGLONG, DWORD) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(ULONGLONG, ULONGLONG, DWORD) override { return E_NOTIMPL; }
  HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }

 private:
  // With the destructor private, no outside code can delete a stream directly or create one on the
  // stack.
  ~MemoryStream() = default;

  std::vector<BYTE> bytes_;
  std::size_t position_ = 0;
};

}  // namespace

// On allocation failure the result is null instead of an exception.
IStream* SHCreateMemStream(const BYTE* data, UINT size) {
  try {
    return new MemoryStream(data, size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
