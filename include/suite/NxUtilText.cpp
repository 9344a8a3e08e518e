/*
 * Parses a leading decimal number from UTF-16 text as the C runtime's _wtoi does, accumulating in
 * a long long so that overflow can be caught before narrowing to int.
 */
#include "NxUtilText.h"

#include <climits>

namespace nx::suite {

namespace {

bool isCrtSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

}  // namespace

int wtoi(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isCrtSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  long long value = 0;
  // The negative limit is 2147483648, one more than INT_MAX, so "-2147483648" yields INT_MIN.
  const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    if (value > limit) {
      value = limit;
      break;
    }
  }
  return static_cast<int>(negative ? -value : value);
}

}  // namespace nx::suite
