// Code-page conversions: MultiByteToWideChar and WideCharToMultiByte.
#pragma once

#include <string>
#include <string_view>

#include "nxwin/types.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_THREAD_ACP = 3;
constexpr UINT CP_UTF8 = 65001;

constexpr DWORD MB_ERR_INVALID_CHARS = 0x08;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x80;
constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x400;

// The machine's ANSI code page (its OS profile; 1252 by default).
UINT GetACP();

// Windows semantics: cbMultiByte/cchWideChar of -1 means NUL-terminated input whose
// terminator is converted and counted; an output size of 0 asks for the size needed;
// a short output buffer fails with ERROR_INSUFFICIENT_BUFFER; characters that the code
// page cannot hold become the default character '?' and set *lpUsedDefaultChar.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int cbMultiByte, LPWSTR dst,
                        int cchWideChar);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int cchWideChar, LPSTR dst,
                        int cbMultiByte, LPCSTR defaultChar, BOOL* usedDefaultChar);

// Whole-string conversions for callers that hold strings rather than buffers: the two
// calls above in their usual two passes (the size, then the text), written once.
namespace nx::codepage {

// Appends the UTF-16 form of `bytes` (in `codePage`) to `out`. ERROR_SUCCESS, or the
// conversion's error code with `out` as it was. Empty input converts to nothing.
DWORD appendWide(UINT codePage, std::string_view bytes, std::u16string& out);
// Appends `text` in `codePage` to `out`; characters the page lacks become '?'.
DWORD appendNarrow(UINT codePage, std::u16string_view text, std::string& out);

// True when every ASCII character converts to itself in `codePage`, both ways, as in
// every ANSI code page Windows ships. Lets callers skip converting ASCII-only text.
bool keepsAscii(UINT codePage);

// The converted text; empty when the conversion fails.
std::u16string toWide(UINT codePage, std::string_view bytes);
std::string toNarrow(UINT codePage, std::u16string_view text);

}  // namespace nx::codepage
