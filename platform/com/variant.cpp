// VARIANT lifetime and type conversion. Conversions go through one intermediate number (signed,
// unsigned or floating) so that every pair of numeric types, booleans and decimal text is
// handled by the same range checks, as OLE Automation does.
#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>

#include "nxwin/errors.h"
#include "nxwin/oleauto.h"

namespace nx::com {
HRESULT copySafeArray(SAFEARRAY* source, SAFEARRAY** copy);
}

namespace {

bool isKnownScalar(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_UNKNOWN:
    case VT_DECIMAL:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
      return true;
    default:
      return false;
  }
}

// Checks only the type tag, never the payload: any VT_BYREF tag passes, and VT_ARRAY passes for a
// known scalar or VT_VARIANT element. VariantClear, VariantCopy and VariantChangeType refuse
// anything else with DISP_E_BADVARTYPE.
bool isValidType(VARTYPE vt) {
  if (vt & VT_BYREF) return true;  // points at storage the VARIANT does not own
  if (vt & VT_ARRAY) return isKnownScalar(vt & VT_TYPEMASK) || (vt & VT_TYPEMASK) == VT_VARIANT;
  return isKnownScalar(vt);
}

// The intermediate value of a conversion. Only the field named by kind is meaningful, and the
// three makers below zero the other two; the VT_BOOL case in convert relies on this when it tests
// i and u together.
struct Number {
  enum Kind { Signed, Unsigned, Real } kind = Signed;
  LONGLONG i = 0;
  ULONGLONG u = 0;
  double d = 0;
};

Number signedNumber(LONGLONG v) { return Number{Number::Signed, v, 0, 0}; }
Number unsignedNumber(ULONGLONG v) { return Number{Number::Unsigned, 0, v, 0}; }
Number realNumber(double v) { return Number{Number::Real, 0, 0, v}; }

bool isSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Decimal text with optional blanks around it, a sign, a fraction and an exponent.
std::optional<Number> parseNumber(BSTR text) {
  std::u16string_view s(text ? text : u"", SysStringLen(text));
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  // Empty text and text over 400 characters are rejected outright, whatever digits they hold.
  if (s.empty() || s.size() > 400) return std::nullopt;
  std::string narrow;
  bool integral = true;
  // Each character must be a digit, a sign, a point or e/E, so letters, commas, hex prefixes and
  // non-ASCII text all fail here. Narrowing each accepted character to char keeps its value.
  for (std::size_t k = 0; k < s.size(); ++k) {
    const char16_t c = s[k];
    const bool sign = (c == u'+' || c == u'-');
    if (!(c >= u'0' && c <= u'9') && !sign && c != u'.' && c != u'e' && c != u'E') return std::nullopt;
    if (c == u'.' || c == u'e' || c == u'E') integral = false;
    narrow.push_back(static_cast<char>(c));
  }
  char* end = nullptr;
  errno = 0;
  // Text without a point or exponent is tried as a 64-bit integer first, so it keeps full
  // precision: "-5" becomes Signed -5 and "300" Unsigned 300. On overflow or an early stop, errno
  // is reset and strtod takes over, so "18446744073709551616" becomes Real 1.8446744073709552e19
  // and overflows later in any integer target.
  if (integral) {
    if (narrow[0] == '-') {
      const long long v = std::strtoll(narrow.c_str(), &end, 10);
      if (*end == '\0' && errno == 0) return signedNumber(v);
    } else {
      const unsigned long long v = std::strtoull(narrow.c_str(), &end, 10);
      if (*end == '\0' && errno == 0 && narrow.find('-') == std::string::npos) return unsignedNumber(v);
    }
    errno = 0;
  }
  // Reached for fractions, exponents and failed integers. Text that strtod does not consume
  // completely, such as "1e" or "1.2.3", is rejected.
  const double v = std::strtod(narrow.c_str(), &end);
  if (end == narrow.c_str() || *end != '\0' || std::isnan(v)) return std::nullopt;
  return realNumber(v);  // out of range values arrive as infinities and overflow later
}

bool equalsIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    auto lower = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; };
    if (lower(a[k]) != lower(b[k])) return false;
  }
  return true;
}

// The value a VARIANT holds (by value or by reference) as a number.
HRESULT toNumber(const VARIANT& v, Number& n) {
  // For VT_BYREF the value is read through byref as the type of the member that would hold it
  // directly, so a VT_I2 reference reads a SHORT.
  const bool byref = (v.vt & VT_BYREF) != 0;
  const VARTYPE vt = v.vt & ~VT_BYREF;
  if (byref && v.byref == nullptr) return E_INVALIDARG;
  auto get = [&](auto member) {
    using T = std::remove_reference_t<decltype(v.*member)>;
    return byref ? *static_cast<const T*>(v.byref) : v.*member;
  };
  switch (vt) {
    case VT_EMPTY: n = signedNumber(0); return S_OK;
    case VT_I1: n = signedNumber(get(&VARIANT::cVal)); return S_OK;
    case VT_UI1: n = unsignedNumber(get(&VARIANT::bVal)); return S_OK;
    case VT_I2: n = signedNumber(get(&VARIANT::iVal)); return S_OK;
    case VT_UI2: n = unsignedNumber(get(&VARIANT::uiVal)); return S_OK;
    case VT_I4: n = signedNumber(get(&VARIANT::lVal)); return S_OK;
    case VT_UI4: n = unsignedNumber(get(&VARIANT::ulVal)); return S_OK;
    case VT_INT: n = signedNumber(get(&VARIANT::intVal)); return S_OK;
    case VT_UINT: n = unsignedNumber(get(&VARIANT::uintVal)); return S_OK;
    case VT_I8: n = signedNumber(get(&VARIANT::llVal)); return S_OK;
    case VT_UI8: n = unsignedNumber(get(&VARIANT::ullVal)); return S_OK;
    case VT_R4: n = realNumber(get(&VARIANT::fltVal)); return S_OK;
    case VT_R8: n = realNumber(get(&VARIANT::dblVal)); return S_OK;
    case VT_DATE: n = realNumber(get(&VARIANT::date)); return S_OK;
    // VT_CY is a 64-bit count of ten-thousandths read through llVal, so a stored 123456 becomes
    // 12.3456.
    case VT_CY: n = realNumber(static_cast<double>(get(&VARIANT::llVal)) / 10000.0); return S_OK;
    // Any nonzero VARIANT_BOOL counts as true and yields -1, the value of VARIANT_TRUE, so true
    // fits every signed type but overflows every unsigned one.
    case VT_BOOL: n = signedNumber(get(&VARIANT::boolVal) ? -1 : 0); return S_OK;
    case VT_BSTR: {
      const BSTR text = get(&VARIANT::bstrVal);
      std::u16string_view s(text ? text : u"", SysStringLen(text));
      // The keywords are matched ignoring ASCII case before numeric parsing, so "TRUE" gives -1.
      // Text that is neither a keyword nor a number gives DISP_E_TYPEMISMATCH.
      if (equalsIgnoringCase(s, u"True")) {
        n = signedNumber(-1);
        return S_OK;
      }
      if (equalsIgnoringCase(s, u"False")) {
        n = signedNumber(0);
        return S_OK;
      }
      const auto parsed = parseNumber(text);
      if (!parsed) return DISP_E_TYPEMISMATCH;
      n = *parsed;
      return S_OK;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// Fits n into [lo, hi]. Every caller passes a negative lo, so an Unsigned value needs only the
// upper check. Reals are rounded with nearbyint, which in the default rounding mode goes to the
// nearest integer with ties to even. For VT_I1, -128.4 gives -128, 2.5 gives 2, and 127.5 rounds
// to 128 and overflows.
HRESULT toSigned(const Number& n, LONGLONG lo, LONGLONG hi, LONGLONG& out) {
  switch (n.kind) {
    case Number::Signed:
      if (n.i < lo || n.i > hi) return DISP_E_OVERFLOW;
      out = n.i;
      return S_OK;
    case Number::Unsigned:
      if (n.u > static_cast<ULONGLONG>(hi)) return DISP_E_OVERFLOW;
      out = static_cast<LONGLONG>(n.u);
      return S_OK;
    case Number::Real: {
      if (std::isnan(n.d)) return DISP_E_OVERFLOW;
      const double r = std::nearbyint(n.d);
      // 2^63 is the first double beyond LONGLONG's range.
      if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) return DISP_E_OVERFLOW;
      // The range test comes first because casting a double outside LONGLONG's range is undefined
      // behaviour.
      const auto v = static_cast<LONGLONG>(r);
      if (v < lo || v > hi) return DISP_E_OVERFLOW;
      out = v;
      return S_OK;
    }
  }
  return DISP_E_OVERFLOW;
}

// Works like toSigned with a floor of zero. A Real just below zero rounds to -0.0, which is not
// below 0, so -0.4 gives 0 while -0.6 rounds to -1 and overflows. 2^64 is the first double past
// ULONGLONG's range.
HRESULT toUnsigned(const Number& n, ULONGLONG hi, ULONGLONG& out) {
  switch (n.kind) {
    case Number::Signed:
      if (n.i < 0 || static_cast<ULONGLONG>(n.i) > hi) return DISP_E_OVERFLOW;
      out = static_cast<ULONGLONG>(n.i);
      return S_OK;
    case Number::Unsigned:
      if (n.u > hi) return DISP_E_OVERFLOW;
      out = n.u;
      return S_OK;
    case Number::Real: {
      if (std::isnan(n.d)) return DISP_E_OVERFLOW;
      const double r = std::nearbyint(n.d);
      if (r < 0 || r >= 18446744073709551616.0) return DISP_E_OVERFLOW;
      const auto v = static_cast<ULONGLONG>(r);
      if (v > hi) return DISP_E_OVERFLOW;
      out = v;
      return S_OK;
    }
  }
  return DISP_E_OVERFLOW;
}

double toReal(const Number& n) {
  switch (n.kind) {
    case Number::Signed: return static_cast<double>(n.i);
    case Number::Unsigned: return static_cast<double>(n.u);
    case Number::Real: return n.d;
  }
  return 0;
}

BSTR textOf(const std::string& s) {
  std::u16string wide(s.begin(), s.end());
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

// VT_BOOL sources read n.i, which toNumber sets to -1 or 0, and VARIANT_ALPHABOOL chooses the
// words over the numbers. Reals print with 7 significant digits for VT_R4 and 15 otherwise, and %G
// drops trailing zeros. A float 0.1 therefore prints "0.1", and 1e20 prints "1E+20".
HRESULT numberToText(const Number& n, VARTYPE sourceType, USHORT flags, BSTR& out) {
  std::string s;
  if (sourceType == VT_BOOL) {
    const bool value = n.i != 0;
    s = (flags & VARIANT_ALPHABOOL) ? (value ? "True" : "False") : (value ? "-1" : "0");
  } else if (n.kind == Number::Signed) {
    s = std::to_string(n.i);
  } else if (n.kind == Number::Unsigned) {
    s = std::to_string(n.u);
  } else {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*G", sourceType == VT_R4 ? 7 : 15, n.d);
    s = buffer;
  }
  out = textOf(s);
  return out ? S_OK : E_OUTOFMEMORY;
}

// Converts `src` into a fresh VARIANT `result` of type `vt`.
HRESULT convert(const VARIANT& src, USHORT flags, VARTYPE vt, VARIANT& result) {
  // The result starts empty, so every failure path below leaves it VT_EMPTY with nothing to free.
  VariantInit(&result);
  const VARTYPE from = src.vt & ~VT_BYREF;
  if ((src.vt & VT_BYREF) && from == VT_VARIANT) {
    if (src.pvarVal == nullptr) return E_INVALIDARG;
    return convert(*src.pvarVal, flags, vt, result);
  }
  // The same type by value is a deep copy. The same type by reference falls through to the
  // conversions below, which read through the pointer.
  if (vt == from && !(src.vt & VT_BYREF)) return VariantCopy(&result, &src);
  if (vt == VT_EMPTY) return S_OK;
  if (vt == VT_NULL || from == VT_NULL) return DISP_E_TYPEMISMATCH;
  if ((vt & ~VT_TYPEMASK) || (from & VT_ARRAY)) return DISP_E_TYPEMISMATCH;

  if (vt == VT_BSTR) {
    // By value this case was copied above, so here the source is a BSTR by reference. Its bytes
    // are duplicated so the result owns its own string, and a null string becomes an empty one.
    if (from == VT_BSTR) {  // by reference
      const BSTR text = *static_cast<BSTR*>(src.byref);
      result.bstrVal = text ? SysAllocStringByteLen(reinterpret_cast<LPCSTR>(text), SysStringByteLen(text))
                            : SysAllocString(u"");
      if (result.bstrVal == nullptr) return E_OUTOFMEMORY;
      result.vt = VT_BSTR;
      return S_OK;
    }
    if (from == VT_EMPTY) {
      result.bstrVal = SysAllocString(u"");
      if (result.bstrVal == nullptr) return E_OUTOFMEMORY;
      result.vt = VT_BSTR;
      return S_OK;
    }
    Number n;
    if (const HRESULT hr = toNumber(src, n); FAILED(hr)) return hr;
    BSTR text = nullptr;
    if (const HRESULT hr = numberToText(n, from, flags, text); FAILED(hr)) return hr;
    result.vt = VT_BSTR;
    result.bstrVal = text;
    return S_OK;
  }

  Number n;
  if (const HRESULT hr = toNumber(src, n); FAILED(hr)) return hr;
  LONGLONG s = 0;
  ULONGLONG u = 0;
  HRESULT hr = S_OK;
  // Each integer target is range-checked in the widest signed or unsigned form before narrowing,
  // so 300 to VT_UI1 or -1 to VT_UI4 fails with DISP_E_OVERFLOW. VT_DATE, VT_CY, VT_DECIMAL and
  // interface targets reach default and fail unless the source already had that type.
  switch (vt) {
    case VT_I1: hr = toSigned(n, INT8_MIN, INT8_MAX, s); result.cVal = static_cast<CHAR>(s); break;
    case VT_I2: hr = toSigned(n, INT16_MIN, INT16_MAX, s); result.iVal = static_cast<SHORT>(s); break;
    case VT_I4: hr = toSigned(n, INT32_MIN, INT32_MAX, s); result.lVal = static_cast<LONG>(s); break;
    case VT_INT: hr = toSigned(n, INT32_MIN, INT32_MAX, s); result.intVal = static_cast<INT>(s); break;
    case VT_I8: hr = toSigned(n, INT64_MIN, INT64_MAX, s); result.llVal = s; break;
    case VT_UI1: hr = toUnsigned(n, UINT8_MAX, u); result.bVal = static_cast<BYTE>(u); break;
    case VT_UI2: hr = toUnsigned(n, UINT16_MAX, u); result.uiVal = static_cast<USHORT>(u); break;
    case VT_UI4: hr = toUnsigned(n, UINT32_MAX, u); result.ulVal = static_cast<ULONG>(u); break;
    case VT_UINT: hr = toUnsigned(n, UINT32_MAX, u); result.uintVal = static_cast<UINT>(u); break;
    case VT_UI8: hr = toUnsigned(n, UINT64_MAX, u); result.ullVal = u; break;
    // Infinities from out-of-range text, such as "1e400", fail here and are not stored.
    case VT_R8: result.dblVal = toReal(n); hr = std::isfinite(result.dblVal) ? S_OK : DISP_E_OVERFLOW; break;
    case VT_R4: {
      const double d = toReal(n);
      hr = (std::isfinite(d) && std::fabs(d) <= FLT_MAX) ? S_OK : DISP_E_OVERFLOW;
      result.fltVal = static_cast<FLOAT>(d);
      break;
    }
    case VT_BOOL:
      // Any nonzero value, including 0.5, gives VARIANT_TRUE. ORing i and u works because only the
      // field of the current kind can be nonzero.
      result.boolVal = (n.kind == Number::Real ? n.d != 0 : (n.i != 0 || n.u != 0)) ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    default:
      return DISP_E_TYPEMISMATCH;
  }
  // fltVal may already hold a value, so the result is reset before the error returns.
  if (FAILED(hr)) {
    VariantInit(&result);
    return hr;
  }
  result.vt = vt;
  return S_OK;
}

}  // namespace

// Zeroes the whole union, not just the tag. A null argument is ignored.
void VariantInit(VARIANT* v) {
  if (v == nullptr) return;
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

// Frees only what a by-value VARIANT owns: the array, the string, or one reference on an
// interface. A reference is dropped without touching its target. If destroying the array fails,
// the error is returned and the VARIANT is left as it was.
HRESULT VariantClear(VARIANT* v) {
  if (v == nullptr) return E_INVALIDARG;
  if (!isValidType(v->vt)) return DISP_E_BADVARTYPE;
  if (!(v->vt & VT_BYREF)) {
    if (v->vt & VT_ARRAY) {
      const HRESULT hr = SafeArrayDestroy(v->parray);
      if (FAILED(hr)) return hr;
    } else if (v->vt == VT_BSTR) {
      SysFreeString(v->bstrVal);
    } else if ((v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH) && v->punkVal != nullptr) {
      v->punkVal->Release();
    }
  }
  VariantInit(v);
  return S_OK;
}

// Resources are duplicated into a local before dest is cleared, so a failure at either step leaves
// dest unchanged. A by-reference VARIANT is copied as the pointer alone.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (dest == nullptr || src == nullptr) return E_INVALIDARG;
  if (!isValidType(src->vt)) return DISP_E_BADVARTYPE;
  if (dest == src) return S_OK;
  VARIANT copy = *src;
  if (!(src->vt & VT_BYREF)) {
    if (src->vt & VT_ARRAY) {
      if (const HRESULT hr = nx::com::copySafeArray(src->parray, &copy.parray); FAILED(hr)) return hr;
    } else if (src->vt == VT_BSTR && src->bstrVal != nullptr) {
      copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(src->bstrVal), SysStringByteLen(src->bstrVal));
      if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
    } else if ((src->vt == VT_UNKNOWN || src->vt == VT_DISPATCH) && src->punkVal != nullptr) {
      src->punkVal->AddRef();
    }
  }
  if (const HRESULT hr = VariantClear(dest); FAILED(hr)) {
    VARIANT undo = copy;
    VariantClear(&undo);
    return hr;
  }
  *dest = copy;
  return S_OK;
}

// Converts into a temporary before clearing dest, so dest may be the same VARIANT as src, and dest
// is untouched when conversion fails. Flags matter only for VARIANT_ALPHABOOL with a VT_BSTR
// target.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt) {
  if (dest == nullptr || src == nullptr) return E_INVALIDARG;
  if (!isValidType(src->vt)) return DISP_E_BADVARTYPE;
  VARIANT result;
  const HRESULT hr = convert(*src, flags, vt, result);
  if (FAILED(hr)) return hr;
  if (const HRESULT cleared = VariantClear(dest); FAILED(cleared)) {
    VariantClear(&result);
    return cleared;
  }
  *dest = result;
  return S_OK;
}
