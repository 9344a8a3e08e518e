/*
 * Formats printf-style UTF-16 format strings into a caller's fixed buffer or a std::u16string.
 * formatInto walks the format once: literal runs go straight to the Sink, and each % directive is
 * parsed into a Conversion (flags, width, precision, size prefix) before its letter picks an
 * emitter that takes its argument from the va_list. Integers, characters and text are laid out
 * through emitField, while floating-point values go to snprintf and are widened byte for byte. The
 * public functions format a copy of the va_list, and the fixed-buffer forms return the full
 * untruncated length, so a result of at least `size` means the output was cut.
 */
#include "WideFormat.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace nx::format {

namespace {

// Where formatted characters go: a caller's fixed buffer (excess counted, not written) or
// a growable string.
class Sink {
 public:
  // A size of zero leaves no room even for the terminator, so the buffer is dropped and only the
  // length is counted; otherwise one slot is held back for the terminator that finish writes.
  Sink(char16_t* buffer, std::size_t size)
      : buffer_(size ? buffer : nullptr), limit_(size ? size - 1 : 0) {}
  explicit Sink(std::u16string& out) : string_(&out) {}

  // Characters past limit_ are dropped but still counted, so length_ always holds the untruncated
  // output length.
  void put(char16_t c) {
    if (string_) {
      string_->push_back(c);
    } else if (buffer_ && length_ < limit_) {
      buffer_[length_] = c;
    }
    ++length_;
  }
  void put(std::u16string_view text) {
    if (string_) {
      string_->append(text);
    } else if (buffer_ && length_ < limit_) {
      // Copies only what fits: with limit_ 9, length_ 7 and a 5-character text, 2 characters are
      // written and length_ becomes 12.
      const std::size_t n = std::min(text.size(), limit_ - length_);
      text.copy(buffer_ + length_, n);
    }
    length_ += text.size();
  }
  void fill(char16_t c, std::size_t count) {
    if (string_) {
      string_->append(count, c);
      length_ += count;
    } else {
      // Goes through put one character at a time so that the same truncation rule applies.
      for (std::size_t i = 0; i < count; ++i) put(c);
    }
  }
  // Terminates a fixed buffer; returns the length of the whole output.
  std::size_t finish() {
    // The terminator goes right after the output or, when the output was cut, into the slot the
    // constructor held back.
    if (buffer_) buffer_[std::min(length_, limit_)] = u'\0';
    return length_;
  }

 private:
  char16_t* buffer_ = nullptr;
  std::size_t limit_ = 0;
  std::u16string* string_ = nullptr;
  std::size_t length_ = 0;
};

// Several prefixes share a value: "l" and "I32" give Long, "ll", "j" and "I64" give LongLong, and
// "z", "t" and a bare "I" give Pointer.
enum class Size { Default, Char, Short, Long, LongLong, Pointer, LongDouble, Wide };

struct Conversion {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alternate = false;
  bool zero = false;
  std::size_t width = 0;
  int precision = -1;  // -1: none
  Size size = Size::Default;
};

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Pads `body` (with a sign or prefix already split off) to the field width.
void emitField(Sink& sink, const Conversion& conv, std::u16string_view prefix, std::u16string_view body,
               bool zeroPad) {
  const std::size_t len = prefix.size() + body.size();
  const std::size_t pad = conv.width > len ? conv.width - len : 0;
  // Left justification is checked first, so it wins over zero padding.
  if (conv.left) {
    sink.put(prefix);
    sink.put(body);
    sink.fill(u' ', pad);
  } else if (zeroPad) {
    sink.put(prefix);
    sink.fill(u'0', pad);
    sink.put(body);
  } else {
    sink.fill(u' ', pad);
    sink.put(prefix);
    sink.put(body);
  }
}

void emitInteger(Sink& sink, const Conversion& conv, char16_t type, std::uint64_t magnitude,
                 bool negative) {
  unsigned base = 10;
  const char* digits = "0123456789abcdef";
  if (type == u'o') base = 8;
  if (type == u'x') base = 16;
  if (type == u'X') {
    base = 16;
    digits = "0123456789ABCDEF";
  }

  // Digits least significant first; a precision may ask for any number of leading zeros.
  std::u16string body;
  // A zero magnitude gives no digits here; minDigits then supplies a single "0", or nothing when
  // the precision is 0.
  for (std::uint64_t v = magnitude; v != 0; v /= base) body.push_back(char16_t(digits[v % base]));
  const std::size_t minDigits = conv.precision < 0 ? 1 : std::size_t(conv.precision);
  if (body.size() < minDigits) body.append(minDigits - body.size(), u'0');
  // The body is still reversed, so back() is the leading digit: %#o of 8 builds "01", appends a 0,
  // and prints "010".
  if (type == u'o' && conv.alternate && (body.empty() || body.back() != u'0')) body.push_back(u'0');
  std::reverse(body.begin(), body.end());

  std::u16string prefix;
  const bool isSigned = type == u'd' || type == u'i';
  if (isSigned) {
    if (negative)
      prefix = u"-";
    else if (conv.plus)
      prefix = u"+";
    else if (conv.space)
      prefix = u" ";
  }
  // The 0x prefix is added only for a nonzero value; it never meets a sign, since signs are added
  // only for d and i.
  if (conv.alternate && magnitude != 0) {
    if (type == u'x') prefix = u"0x";
    if (type == u'X') prefix = u"0X";
  }
  // A precision turns the zero flag off for integers, as in C.
  emitField(sink, conv, prefix, body, conv.zero && !conv.left && conv.precision < 0);
}

void emitText(Sink& sink, const Conversion& conv, std::u16string_view text) {
  if (conv.precision >= 0 && text.size() > std::size_t(conv.precision))
    text = text.substr(0, std::size_t(conv.precision));
  // For text the zero flag still pads with zeros, and no precision switches it off.
  emitField(sink, conv, {}, text, conv.zero && !conv.left);
}

std::u16string_view wideString(const char16_t* s, const Conversion& conv) {
  // "(null)" is still cut by emitText's precision: %.3s of a null pointer prints "(nu".
  if (!s) return u"(null)";
  // Never read past the precision: the argument need not be terminated within it.
  std::size_t n = 0;
  const std::size_t limit = conv.precision < 0 ? SIZE_MAX : std::size_t(conv.precision);
  while (n < limit && s[n]) ++n;
  return {s, n};
}

std::u16string narrowString(const char* s, const Conversion& conv) {
  if (!s) return u"(null)";
  std::u16string out;
  const std::size_t limit = conv.precision < 0 ? SIZE_MAX : std::size_t(conv.precision);
  // Each byte becomes the UTF-16 unit of the same value; no code page is applied.
  for (std::size_t n = 0; n < limit && s[n]; ++n) out.push_back(char16_t(static_cast<unsigned char>(s[n])));
  return out;
}

// Rebuilds a narrow format from the flags, with * for width and precision, so snprintf does all
// floating-point layout; at most 11 characters are written into `format`.
void emitFloat(Sink& sink, const Conversion& conv, char16_t type, va_list& args) {
  const double value =
      conv.size == Size::LongDouble ? double(va_arg(args, long double)) : va_arg(args, double);
  char format[32];
  char* f = format;
  *f++ = '%';
  if (conv.left) *f++ = '-';
  if (conv.plus) *f++ = '+';
  if (conv.space) *f++ = ' ';
  if (conv.alternate) *f++ = '#';
  if (conv.zero) *f++ = '0';
  *f++ = '*';
  *f++ = '.';
  *f++ = '*';
  *f++ = char(type);
  *f = '\0';
  // With no precision given, 6 is passed for every float conversion, %a included.
  const int precision = conv.precision < 0 ? 6 : conv.precision;
  const int needed = std::snprintf(nullptr, 0, format, int(conv.width), precision, value);
  // An encoding error or an empty result writes nothing.
  if (needed <= 0) return;
  // The extra character takes the terminator snprintf writes; the resize removes it.
  std::string text(std::size_t(needed) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, int(conv.width), precision, value);
  text.resize(std::size_t(needed));
  for (char c : text) sink.put(char16_t(static_cast<unsigned char>(c)));
}

std::uint64_t unsignedArgument(Size size, va_list& args) {
  switch (size) {
    case Size::Char:
      // Char and short arguments arrive promoted to int, so they are read as unsigned int and cut
      // back: %hhx of 0x1FF prints "ff".
      return static_cast<unsigned char>(va_arg(args, unsigned int));
    case Size::Short:
      return static_cast<unsigned short>(va_arg(args, unsigned int));
    case Size::LongLong:
      return va_arg(args, unsigned long long);
    case Size::Pointer:
      return va_arg(args, std::uintptr_t);
    default:  // no size, "l" and "I32" are 32-bit, as on Windows
      return va_arg(args, unsigned int);
  }
}

std::int64_t signedArgument(Size size, va_list& args) {
  switch (size) {
    case Size::Char:
      // Cut back the same way with sign: %hhd of 200 prints "-56".
      return static_cast<signed char>(va_arg(args, int));
    case Size::Short:
      return static_cast<short>(va_arg(args, int));
    case Size::LongLong:
      return va_arg(args, long long);
    case Size::Pointer:
      return va_arg(args, std::intptr_t);
    default:
      return va_arg(args, int);
  }
}

// Reads the size prefix at `p`; advances past it.
Size readSize(const char16_t*& p) {
  switch (*p) {
    case u'h':
      ++p;
      if (*p == u'h') {
        ++p;
        return Size::Char;
      }
      return Size::Short;
    case u'l':
      ++p;
      if (*p == u'l') {
        ++p;
        return Size::LongLong;
      }
      return Size::Long;
    // Wide only matters for c, C, s and S; the integer readers treat it like no prefix.
    case u'w':
      ++p;
      return Size::Wide;
    case u'L':
      ++p;
      return Size::LongDouble;
    case u'j':
      ++p;
      return Size::LongLong;
    case u'z':
    case u't':
      ++p;
      return Size::Pointer;
    case u'I':
      // The && stops at a terminator in p[1], so p[2] is never read past the end of the format.
      if (p[1] == u'6' && p[2] == u'4') {
        p += 3;
        return Size::LongLong;
      }
      if (p[1] == u'3' && p[2] == u'2') {
        p += 3;
        return Size::Long;
      }
      ++p;
      return Size::Pointer;
    default:
      return Size::Default;
  }
}

std::size_t formatInto(Sink& sink, const char16_t* format, va_list& args) {
  // A null format gives empty output, still terminated in a fixed buffer.
  if (!format) return sink.finish();
  const char16_t* p = format;
  while (*p) {
    if (*p != u'%') {
      const char16_t* run = p;
      while (*p && *p != u'%') ++p;
      sink.put(std::u16string_view(run, std::size_t(p - run)));
      continue;
    }
    const char16_t* start = p++;
    Conversion conv;
    // Flags may repeat and come in any order.
    for (;; ++p) {
      if (*p == u'-')
        conv.left = true;
      else if (*p == u'+')
        conv.plus = true;
      else if (*p == u' ')
        conv.space = true;
      else if (*p == u'#')
        conv.alternate = true;
      else if (*p == u'0')
        conv.zero = true;
      else
        break;
    }
    if (*p == u'*') {
      ++p;
      const int w = va_arg(args, int);
      // A negative * width means left justification with its magnitude; going through long long
      // keeps INT_MIN from overflowing.
      if (w < 0) {
        conv.left = true;
        conv.width = std::size_t(-static_cast<long long>(w));
      } else {
        conv.width = std::size_t(w);
      }
    } else {
      while (isDigit(*p)) conv.width = conv.width * 10 + std::size_t(*p++ - u'0');
    }
    if (*p == u'.') {
      ++p;
      if (*p == u'*') {
        ++p;
        const int prec = va_arg(args, int);
        // A negative * precision counts as no precision.
        conv.precision = prec < 0 ? -1 : prec;
      } else {
        int prec = 0;
        while (isDigit(*p)) prec = prec * 10 + (*p++ - u'0');
        // A "." with no digits gives precision 0.
        conv.precision = prec;
      }
    }
    conv.size = readSize(p);
    const char16_t type = *p;
    if (type == u'\0') {
      // A conversion cut off by the end of the format is printed as it stands.
      sink.put(std::u16string_view(start, std::size_t(p - start)));
      break;
    }
    ++p;
    switch (type) {
      case u'%':
        sink.put(u'%');
        break;
      case u'd':
      case u'i': {
        const std::int64_t v = signedArgument(conv.size, args);
        // Negating in unsigned arithmetic gives INT64_MIN the magnitude 2^63 without signed
        // overflow.
        const std::uint64_t magnitude =
            v < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(v) : std::uint64_t(v);
        emitInteger(sink, conv, type, magnitude, v < 0);
        break;
      }
      case u'u':
      case u'o':
      case u'x':
      case u'X':
        emitInteger(sink, conv, type, unsignedArgument(conv.size, args), false);
        break;
      case u'p': {
        Conversion pointer = conv;
        // Uppercase hex padded to two digits per pointer byte, 16 with 8-byte pointers, and never
        // a 0x prefix.
        pointer.precision = int(2 * sizeof(void*));
        pointer.alternate = false;
        emitInteger(sink, pointer, u'X', reinterpret_cast<std::uintptr_t>(va_arg(args, void*)),
                    false);
        break;
      }
      case u'c':
      case u'C': {
        // Wide unless "h" (or %C without "l"/"w"); a narrow character widens byte for byte.
        const bool narrow = conv.size == Size::Short || (type == u'C' && conv.size != Size::Long &&
                                                         conv.size != Size::Wide);
        // Characters arrive promoted to int; a wide one keeps the low 16 bits.
        const unsigned int raw = va_arg(args, unsigned int);
        const char16_t c =
            narrow ? char16_t(static_cast<unsigned char>(raw)) : char16_t(raw & 0xFFFFu);
        Conversion field = conv;
        // Precision is cleared so that %.0c still prints its character.
        field.precision = -1;
        emitText(sink, field, std::u16string_view(&c, 1));
        break;
      }
      case u's':
      case u'S': {
        // %s is wide unless "h" is given; %S is narrow unless "l" or "w" is given.
        const bool narrow = conv.size == Size::Short || (type == u'S' && conv.size != Size::Long &&
                                                         conv.size != Size::Wide);
        if (narrow) {
          emitText(sink, conv, narrowString(va_arg(args, const char*), conv));
        } else {
          emitText(sink, conv, wideString(va_arg(args, const char16_t*), conv));
        }
        break;
      }
      case u'e':
      case u'E':
      case u'f':
      case u'F':
      case u'g':
      case u'G':
      case u'a':
      case u'A':
        emitFloat(sink, conv, type, args);
        break;
      default:
        // Unknown conversions (including %n, which would write to memory) are printed as
        // they stand and consume no argument.
        sink.put(std::u16string_view(start, std::size_t(p - start)));
        break;
    }
  }
  return sink.finish();
}

}  // namespace

// Formats a copy, so the caller's args are not consumed; the length leaves out the terminator and
// counts characters that did not fit.
std::size_t vformatTo(char16_t* buffer, std::size_t size, const char16_t* format, va_list args) {
  Sink sink(buffer, size);
  va_list copy;
  va_copy(copy, args);
  const std::size_t length = formatInto(sink, format, copy);
  va_end(copy);
  return length;
}

std::size_t formatTo(char16_t* buffer, std::size_t size, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const std::size_t length = vformatTo(buffer, size, format, args);
  va_end(args);
  return length;
}

// Appends to `out` without clearing it first.
void vappend(std::u16string& out, const char16_t* format, va_list args) {
  Sink sink(out);
  va_list copy;
  va_copy(copy, args);
  formatInto(sink, format, copy);
  va_end(copy);
}

std::u16string vformat(const char16_t* format, va_list args) {
  std::u16string out;
  vappend(out, format, args);
  return out;
}

std::u16string format(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::u16string out = vformat(format, args);
  va_end(args);
  return out;
}

}  // namespace nx::format
