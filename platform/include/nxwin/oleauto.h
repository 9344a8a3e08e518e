// OLE Automation: BSTR, VARIANT, SAFEARRAY, string comparison, and the COM error exception.
// Layouts are Windows x64's, so that in-process servers built against these declarations
// exchange them with the tool as on Windows.
#pragma once

#include <string_view>

#include "nxwin/com.h"
#include "nxwin/types.h"

using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
// Length-prefixed UTF-16 text: a 32-bit byte count stands before the first character and a
// terminator after the last. A null BSTR is the empty text for every function here.
using BSTR = OLECHAR*;

using VARTYPE = USHORT;
using VARIANT_BOOL = SHORT;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0FFF,
};

// ---- BSTR -------------------------------------------------------------------------------------

// Null when `text` is null or memory runs out.
BSTR SysAllocString(LPCOLESTR text);
// `length` characters from `text` (uninitialised, but terminated, when `text` is null).
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
// `length` bytes from `bytes`, for byte strings carried in a BSTR.
BSTR SysAllocStringByteLen(LPCSTR bytes, UINT length);
// FALSE (and *target untouched) when memory runs out.
INT SysReAllocString(BSTR* target, LPCOLESTR text);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);      // characters, 0 for null
UINT SysStringByteLen(BSTR text);  // bytes, 0 for null

// ---- SAFEARRAY --------------------------------------------------------------------------------

struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};

constexpr USHORT FADF_AUTO = 0x1;
constexpr USHORT FADF_STATIC = 0x2;
constexpr USHORT FADF_EMBEDDED = 0x4;
constexpr USHORT FADF_FIXEDSIZE = 0x10;
constexpr USHORT FADF_HAVEVARTYPE = 0x80;
constexpr USHORT FADF_BSTR = 0x100;
constexpr USHORT FADF_UNKNOWN = 0x200;
constexpr USHORT FADF_DISPATCH = 0x400;
constexpr USHORT FADF_VARIANT = 0x800;

// Bounds are stored with the last dimension first, as on Windows.
struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  PVOID pvData;
  SAFEARRAYBOUND rgsabound[1];
};
using LPSAFEARRAY = SAFEARRAY*;

// Arrays of VT_I1/UI1/I2/UI2/I4/UI4/INT/UINT/I8/UI8/R4/R8/BOOL/ERROR/BSTR/VARIANT/UNKNOWN/
// DISPATCH elements; null for another type or a dimension count of 0.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements);
// Frees the elements (BSTRs, VARIANTs, interface references) and the array;
// DISP_E_ARRAYISLOCKED while data access is held.
HRESULT SafeArrayDestroy(SAFEARRAY* array);
UINT SafeArrayGetDim(SAFEARRAY* array);
UINT SafeArrayGetElemsize(SAFEARRAY* array);
HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt);
// `dim` counts from 1 (the first, leftmost dimension); DISP_E_BADINDEX outside 1..cDims.
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound);
HRESULT SafeArrayLock(SAFEARRAY* array);
HRESULT SafeArrayUnlock(SAFEARRAY* array);
// Locks the array and hands out its data; each success needs SafeArrayUnaccessData.
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
// Copies in and out as Windows does: BSTRs and VARIANTs are copied, interfaces AddRef'ed.
// `indices` has one entry per dimension, leftmost first.
HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* indices, void* value);
HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* value);

// ---- VARIANT ----------------------------------------------------------------------------------

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    DOUBLE date;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    SAFEARRAY* parray;
    CHAR cVal;
    USHORT uiVal;
    ULONG ulVal;
    ULONGLONG ullVal;
    INT intVal;
    UINT uintVal;
    VARIANT* pvarVal;
    PVOID byref;
    struct {
      PVOID pvRecord;
      PVOID pRecInfo;
    } record;
  };
};
using VARIANTARG = VARIANT;
static_assert(sizeof(VARIANT) == 24, "VARIANT has Windows x64's size");

constexpr USHORT VARIANT_NOVALUEPROP = 0x1;
constexpr USHORT VARIANT_ALPHABOOL = 0x2;

void VariantInit(VARIANT* v);
// Frees what the VARIANT owns (BSTR, interface reference, array) and leaves VT_EMPTY;
// DISP_E_BADVARTYPE for a type it does not know (the VARIANT is left as it was).
HRESULT VariantClear(VARIANT* v);
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// Converts between the empty, integer, floating, boolean and BSTR types as OLE Automation
// does: numbers out of the target's range give DISP_E_OVERFLOW, text that is no number
// DISP_E_TYPEMISMATCH, a BSTR target the decimal text. `dest` may be `src`. On failure
// `dest` is left as it was.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt);

// ---- Text comparison --------------------------------------------------------------------------

constexpr HRESULT VARCMP_LT = 0;
constexpr HRESULT VARCMP_EQ = 1;
constexpr HRESULT VARCMP_GT = 2;
constexpr HRESULT VARCMP_NULL = 3;
constexpr ULONG NORM_IGNORECASE = 0x1;

// Compares two BSTRs (null is the empty text) by UTF-16 code unit; NORM_IGNORECASE folds
// ASCII and Latin-1 letters. The locale is accepted and not otherwise used.
HRESULT VarBstrCmp(BSTR left, BSTR right, LCID lcid, ULONG flags);

// ---- The COM error exception --------------------------------------------------------------------

// What the compiler's COM support raises for a failed HRESULT (out of memory while making a
// BSTR, a failed conversion).
class _com_error {
 public:
  explicit _com_error(HRESULT hr) : hr_(hr) {}
  HRESULT Error() const { return hr_; }

 private:
  HRESULT hr_;
};

[[noreturn]] void _com_issue_error(HRESULT hr);

// A BSTR owner in the manner of the compiler's _bstr_t: allocation failure raises
// _com_error(E_OUTOFMEMORY).
class _bstr_t {
 public:
  _bstr_t() = default;
  _bstr_t(const OLECHAR* text);  // NOLINT: converts as _bstr_t does
  _bstr_t(std::u16string_view text);
  _bstr_t(const _bstr_t& other);
  _bstr_t& operator=(const _bstr_t& other);
  _bstr_t(_bstr_t&& other) noexcept;
  _bstr_t& operator=(_bstr_t&& other) noexcept;
  ~_bstr_t();

  // The BSTR itself (still owned); null for an empty _bstr_t made without text.
  BSTR GetBSTR() const { return b_; }
  operator BSTR() const { return b_; }  // NOLINT
  UINT length() const { return SysStringLen(b_); }
  // Hands out ownership.
  BSTR Detach();
  // Releases what is held and hands out the slot, for out arguments.
  BSTR* GetAddress();

 private:
  BSTR b_ = nullptr;
};
