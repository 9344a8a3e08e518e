// The two-pass string conversions over MultiByteToWideChar and WideCharToMultiByte.
#include <climits>

#include "nxwin/codepage.h"
#include "nxwin/errors.h"

namespace nx::codepage {

namespace {

// The calls count in int; longer input cannot be converted in one call.
bool fitsInt(std::size_t size) { return size <= static_cast<std::size_t>(INT_MAX); }

}  // namespace

// Appends the code page's bytes to out as UTF-16 and returns a Win32 error code; on any failure
// out is cut back to its earlier contents, so a partial conversion is never left behind.
DWORD appendWide(UINT codePage, std::string_view bytes, std::u16string& out) {
  if (bytes.empty()) return ERROR_SUCCESS;
  if (!fitsInt(bytes.size())) return ERROR_INVALID_PARAMETER;
  const int length = static_cast<int>(bytes.size());
  // First pass: a null buffer of size zero makes the call only count the UTF-16 units the whole
  // input needs; zero or less means failure, and the reason is taken from GetLastError.
  const int needed = MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
  if (needed <= 0) return GetLastError();
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(needed));
  // Second pass writes straight into the grown tail, starting at the old end; any count other than
  // needed is treated as failure.
  if (MultiByteToWideChar(codePage, 0, bytes.data(), length, out.data() + at, needed) != needed) {
    const DWORD error = GetLastError();
    out.resize(at);
    return error;
  }
  return ERROR_SUCCESS;
}

// Same two-pass scheme as appendWide in the other direction; the null default-character arguments
// leave unmappable characters to the API's own default.
DWORD appendNarrow(UINT codePage, std::u16string_view text, std::string& out) {
  if (text.empty()) return ERROR_SUCCESS;
  if (!fitsInt(text.size())) return ERROR_INVALID_PARAMETER;
  const int length = static_cast<int>(text.size());
  const int needed =
      WideCharToMultiByte(codePage, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return GetLastError();
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(needed));
  if (WideCharToMultiByte(codePage, 0, text.data(), length, out.data() + at, needed, nullptr,
                          nullptr) != needed) {
    const DWORD error = GetLastError();
    out.resize(at);
    return error;
  }
  return ERROR_SUCCESS;
}

std::u16string toWide(UINT codePage, std::string_view bytes) {
  std::u16string out;
  // A failed conversion returns an empty string, the same as empty input, so callers that need the
  // error must use the append forms.
  if (appendWide(codePage, bytes, out) != ERROR_SUCCESS) out.clear();
  return out;
}

std::string toNarrow(UINT codePage, std::u16string_view text) {
  std::string out;
  if (appendNarrow(codePage, text, out) != ERROR_SUCCESS) out.clear();
  return out;
}

}  // namespace nx::codepage
