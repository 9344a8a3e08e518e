// VarBstrCmp: BSTRs compared by UTF-16 code unit, optionally folding the case of ASCII and
// Latin-1 letters. The tool compares element names and ids for equality only, where a
// linguistic order would give the same answer.
#include <algorithm>
#include <string_view>

#include "nxwin/oleauto.h"

HRESULT VarBstrCmp(BSTR left, BSTR right, LCID /*lcid*/, ULONG flags) {
  const std::u16string_view a(left ? left : u"", SysStringLen(left));
  const std::u16string_view b(right ? right : u"", SysStringLen(right));
  auto fold = [&](char16_t c) -> char16_t {
    if (!(flags & NORM_IGNORECASE)) return c;
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<char16_t>(c + 32);
    return c;
  };
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t k = 0; k < n; ++k) {
    const char16_t x = fold(a[k]);
    const char16_t y = fold(b[k]);
    if (x != y) return x < y ? VARCMP_LT : VARCMP_GT;
  }
  if (a.size() == b.size()) return VARCMP_EQ;
  return a.size() < b.size() ? VARCMP_LT : VARCMP_GT;
}
