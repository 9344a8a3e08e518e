// A read-only ISequentialStream over UTF-16 text in memory, led by a little-endian byte
// order mark, for documents handed to the reader as a BSTR. Lives on the caller's stack.
#pragma once


#include "nxwin/errors.h"
#include "nxwin/stream.h"

namespace nx::xml {

class Utf16TextStream final : public ISequentialStream {
 public:
  Utf16TextStream(const char16_t* text, UINT length) : text_(text), length_(length) {}

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ISequentialStream) {
      *object = static_cast<ISequentialStream*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }

  HRESULT Read(void* buffer, ULONG size, ULONG* read) override {
    auto* out = static_cast<unsigned char*>(buffer);
    ULONG done = 0;
    while (done < size && position_ < total()) {
      out[done++] = byteAt(position_++);
    }
    if (read) *read = done;
    return S_OK;
  }
  HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }

 private:
  std::size_t total() const { return 2 + 2 * static_cast<std::size_t>(length_); }
  unsigned char byteAt(std::size_t i) const {
    if (i < 2) return i == 0 ? 0xFF : 0xFE;
    const char16_t unit = text_[(i - 2) / 2];
    return static_cast<unsigned char>((i % 2 == 0) ? (unit & 0xFF) : (unit >> 8));
  }

  const char16_t* text_;
  UINT length_;
  std::size_t position_ = 0;
};

}  // namespace nx::xml
