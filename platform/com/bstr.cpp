// BSTR: a 32-bit byte count, the characters, and a two-byte terminator, handed out as a
// pointer to the first character. The terminator lets a BSTR pass as a C string; the count
// lets it carry embedded zeros.
#include <cstdlib>
#include <cstring>
#include <limits>

#include "nxwin/errors.h"
#include "nxwin/oleauto.h"

namespace {

constexpr std::size_t kPrefix = sizeof(std::uint32_t);
// Windows refuses lengths whose byte count would not fit the prefix with room to spare.
constexpr std::size_t kMaxBytes = std::numeric_limits<std::uint32_t>::max() - kPrefix - sizeof(OLECHAR);

std::uint32_t* prefixOf(BSTR text) {
  return reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(text) - kPrefix);
}

// A BSTR of `bytes` bytes copied from `source` (zeros when null), or null.
BSTR allocate(const void* source, std::size_t bytes) {
  if (bytes > kMaxBytes) return nullptr;
  // Rounded up to whole characters so the terminator is always aligned.
  const std::size_t body = (bytes + 1) & ~std::size_t{1};
  auto* block = static_cast<char*>(std::malloc(kPrefix + body + sizeof(OLECHAR)));
  if (block == nullptr) return nullptr;
  const auto count = static_cast<std::uint32_t>(bytes);
  std::memcpy(block, &count, kPrefix);
  char* chars = block + kPrefix;
  if (source != nullptr) {
    std::memcpy(chars, source, bytes);
  } else {
    std::memset(chars, 0, bytes);
  }
  std::memset(chars + bytes, 0, body - bytes + sizeof(OLECHAR));
  return reinterpret_cast<BSTR>(chars);
}

std::size_t lengthOf(LPCOLESTR text) { return std::char_traits<char16_t>::length(text); }

}  // namespace

BSTR SysAllocString(LPCOLESTR text) {
  if (text == nullptr) return nullptr;
  return allocate(text, lengthOf(text) * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  if (length > kMaxBytes / sizeof(OLECHAR)) return nullptr;
  return allocate(text, std::size_t{length} * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(LPCSTR bytes, UINT length) { return allocate(bytes, length); }

INT SysReAllocString(BSTR* target, LPCOLESTR text) {
  if (target == nullptr) return FALSE;
  BSTR fresh = text == nullptr ? nullptr : SysAllocString(text);
  if (text != nullptr && fresh == nullptr) return FALSE;
  SysFreeString(*target);
  *target = fresh;
  return TRUE;
}

void SysFreeString(BSTR text) {
  if (text != nullptr) std::free(prefixOf(text));
}

UINT SysStringByteLen(BSTR text) { return text == nullptr ? 0 : *prefixOf(text); }

UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

// ---- The compiler-support classes -------------------------------------------------------------

void _com_issue_error(HRESULT hr) { throw _com_error(hr); }

namespace {

BSTR copyOrThrow(const OLECHAR* text, std::size_t length) {
  if (length > kMaxBytes / sizeof(OLECHAR)) _com_issue_error(E_OUTOFMEMORY);
  BSTR b = SysAllocStringLen(text, static_cast<UINT>(length));
  if (b == nullptr) _com_issue_error(E_OUTOFMEMORY);
  return b;
}

}  // namespace

_bstr_t::_bstr_t(const OLECHAR* text) : b_(text ? copyOrThrow(text, lengthOf(text)) : nullptr) {}

_bstr_t::_bstr_t(std::u16string_view text) : b_(copyOrThrow(text.data(), text.size())) {}

_bstr_t::_bstr_t(const _bstr_t& other)
    : b_(other.b_ ? copyOrThrow(other.b_, SysStringLen(other.b_)) : nullptr) {}

_bstr_t& _bstr_t::operator=(const _bstr_t& other) {
  if (this != &other) {
    BSTR fresh = other.b_ ? copyOrThrow(other.b_, SysStringLen(other.b_)) : nullptr;
    SysFreeString(b_);
    b_ = fresh;
  }
  return *this;
}

_bstr_t::_bstr_t(_bstr_t&& other) noexcept : b_(other.b_) { other.b_ = nullptr; }

_bstr_t& _bstr_t::operator=(_bstr_t&& other) noexcept {
  if (this != &other) {
    SysFreeString(b_);
    b_ = other.b_;
    other.b_ = nullptr;
  }
  return *this;
}

_bstr_t::~_bstr_t() { SysFreeString(b_); }

BSTR _bstr_t::Detach() {
  BSTR b = b_;
  b_ = nullptr;
  return b;
}

BSTR* _bstr_t::GetAddress() {
  SysFreeString(b_);
  b_ = nullptr;
  return &b_;
}
