// SAFEARRAY: a descriptor with one bound per dimension (stored last dimension first), and the
// elements in one block. The element type is kept in front of the descriptor, where Windows
// keeps it for arrays created with a type (FADF_HAVEVARTYPE).
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "nxwin/errors.h"
#include "nxwin/oleauto.h"

namespace {

// Arrays bigger than this are refused as out of memory; nothing the tool exchanges comes near.
constexpr std::size_t kMaxDataBytes = std::size_t{1} << 31;
// Sits in front of the descriptor in the same allocation; the element type lives in its last four
// bytes, where typeSlot looks.
constexpr std::size_t kTypePrefix = 16;  // keeps the descriptor 16-byte aligned

// Bytes per element for each supported type; 0 marks a type that SafeArrayCreate refuses.
ULONG elementSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
      return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
      return 8;
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH:
      return sizeof(void*);
    case VT_VARIANT:
      return sizeof(VARIANT);
    default:
      return 0;
  }
}

// Element types that own resources get a feature flag, which decides how their elements are freed
// and copied.
USHORT featuresOf(VARTYPE vt) {
  switch (vt) {
    case VT_BSTR:
      return FADF_BSTR;
    case VT_UNKNOWN:
      return FADF_UNKNOWN;
    case VT_DISPATCH:
      return FADF_DISPATCH;
    case VT_VARIANT:
      return FADF_VARIANT;
    default:
      return 0;
  }
}

VARTYPE* typeSlot(SAFEARRAY* array) {
  // The last DWORD of the 16-byte prefix, just before the descriptor; only arrays made by
  // SafeArrayCreate have it.
  return reinterpret_cast<VARTYPE*>(reinterpret_cast<char*>(array) - sizeof(DWORD));
}

std::size_t elementCount(const SAFEARRAY* array) {
  std::size_t n = 1;
  // A dimension with zero elements makes the count 0, so nothing is released or copied.
  for (USHORT d = 0; d < array->cDims; ++d) n *= array->rgsabound[d].cElements;
  return n;
}

// The offset of the element at `indices` (leftmost dimension first), or false out of bounds.
bool offsetOf(const SAFEARRAY* array, const LONG* indices, std::size_t& offset) {
  std::size_t index = 0;
  // rgsabound[cDims - 1] describes the leftmost dimension; the leftmost index varies fastest.
  for (USHORT i = array->cDims; i-- > 0;) {
    // Index i counts from the left while bounds are stored from the right: with two dimensions,
    // index 1 pairs with rgsabound[0].
    const SAFEARRAYBOUND& bound = array->rgsabound[array->cDims - 1 - i];
    // The relative index is computed in 64 bits so a bound near the LONG limits cannot wrap.
    const LONGLONG relative = LONGLONG{indices[i]} - bound.lLbound;
    if (relative < 0 || relative >= LONGLONG{bound.cElements}) return false;
    // Example: a 2 by 3 array with lower bounds 0 and indices {1, 2} gives 2 * 2 + 1 = 5, so a
    // VT_I4 element sits 20 bytes in.
    index = index * bound.cElements + static_cast<std::size_t>(relative);
  }
  offset = index * array->cbElements;
  return true;
}

void releaseElements(SAFEARRAY* array) {
  auto* data = static_cast<char*>(array->pvData);
  if (data == nullptr) return;
  const std::size_t n = elementCount(array);
  for (std::size_t i = 0; i < n; ++i) {
    void* element = data + i * array->cbElements;
    // Each element is released according to the array's feature flag; plain number types need
    // nothing.
    if (array->fFeatures & FADF_BSTR) {
      SysFreeString(*static_cast<BSTR*>(element));
    } else if (array->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
      if (auto* unknown = *static_cast<IUnknown**>(element)) unknown->Release();
    } else if (array->fFeatures & FADF_VARIANT) {
      VariantClear(static_cast<VARIANT*>(element));
    }
  }
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds) {
  const ULONG size = elementSize(vt);
  if (size == 0 || dims == 0 || dims > 0xFFFF || bounds == nullptr) return nullptr;
  std::size_t count = 1;
  for (UINT d = 0; d < dims; ++d) {
    const std::size_t n = bounds[d].cElements;
    // Refuses before multiplying, keeping count * size at or under 2^31 bytes; for VT_I4 that is
    // at most 2^29 elements.
    if (n != 0 && count > kMaxDataBytes / size / n) return nullptr;
    count *= n;
  }
  // SAFEARRAY already holds one bound, so each further dimension adds one SAFEARRAYBOUND.
  const std::size_t descriptor = sizeof(SAFEARRAY) + (dims - 1) * sizeof(SAFEARRAYBOUND);
  // calloc leaves cLocks at 0 and the type prefix zeroed before vt is written into it.
  auto* block = static_cast<char*>(std::calloc(1, kTypePrefix + descriptor));
  if (block == nullptr) return nullptr;
  auto* array = reinterpret_cast<SAFEARRAY*>(block + kTypePrefix);
  array->cDims = static_cast<USHORT>(dims);
  array->fFeatures = static_cast<USHORT>(FADF_HAVEVARTYPE | featuresOf(vt));
  array->cbElements = size;
  // The caller gives bounds leftmost first; they are stored reversed, so bounds[0] ends in
  // rgsabound[dims - 1].
  for (UINT d = 0; d < dims; ++d) array->rgsabound[dims - 1 - d] = bounds[d];
  *typeSlot(array) = vt;
  // A zero-element array still gets a one-element block, so pvData is set on success; the zeroed
  // elements read as null BSTRs and pointers and VT_EMPTY variants, so destroying a fresh array
  // frees nothing extra.
  array->pvData = std::calloc(count ? count : 1, size);
  if (array->pvData == nullptr) {
    std::free(block);
    return nullptr;
  }
  return array;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements) {
  SAFEARRAYBOUND bound{elements, lowerBound};
  return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
  if (array == nullptr) return S_OK;
  // A locked array is left intact; every SafeArrayLock or SafeArrayAccessData needs its matching
  // unlock before destruction.
  if (array->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  releaseElements(array);
  std::free(array->pvData);
  // The descriptor pointer sits kTypePrefix bytes into its block, so the block is freed from
  // there.
  std::free(reinterpret_cast<char*>(array) - kTypePrefix);
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* array) { return array == nullptr ? 0 : array->cDims; }

UINT SafeArrayGetElemsize(SAFEARRAY* array) { return array == nullptr ? 0 : array->cbElements; }

HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt) {
  if (array == nullptr || vt == nullptr) return E_INVALIDARG;
  *vt = *typeSlot(array);
  return S_OK;
}

namespace {

HRESULT boundOf(SAFEARRAY* array, UINT dim, LONG* result, bool upper) {
  if (array == nullptr || result == nullptr) return E_INVALIDARG;
  if (dim < 1 || dim > array->cDims) return DISP_E_BADINDEX;
  // dim is 1-based from the left, so dim 1 reads rgsabound[cDims - 1]; the upper bound is computed
  // in 64 bits: lower bound 1 with 3 elements gives 3, with 0 elements gives 0.
  const SAFEARRAYBOUND& bound = array->rgsabound[array->cDims - dim];
  *result = upper ? static_cast<LONG>(LONGLONG{bound.lLbound} + bound.cElements - 1) : bound.lLbound;
  return S_OK;
}

}  // namespace

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound) { return boundOf(array, dim, bound, false); }

HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound) { return boundOf(array, dim, bound, true); }

HRESULT SafeArrayLock(SAFEARRAY* array) {
  if (array == nullptr) return E_INVALIDARG;
  // The lock count stops at its maximum with an error rather than wrapping to zero.
  if (array->cLocks == std::numeric_limits<ULONG>::max()) return E_UNEXPECTED;
  ++array->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* array) {
  if (array == nullptr) return E_INVALIDARG;
  if (array->cLocks == 0) return E_UNEXPECTED;
  --array->cLocks;
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
  if (array == nullptr || data == nullptr) return E_INVALIDARG;
  // Access takes a lock, so SafeArrayDestroy refuses the array until SafeArrayUnaccessData
  // releases it.
  const HRESULT hr = SafeArrayLock(array);
  if (FAILED(hr)) return hr;
  *data = array->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) { return SafeArrayUnlock(array); }

HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* indices, void* value) {
  if (array == nullptr || indices == nullptr) return E_INVALIDARG;
  std::size_t offset = 0;
  if (!offsetOf(array, indices, offset)) return DISP_E_BADINDEX;
  void* element = static_cast<char*>(array->pvData) + offset;
  if (array->fFeatures & FADF_BSTR) {
    const auto source = static_cast<BSTR>(value);
    BSTR copy = nullptr;
    if (source != nullptr) {
      // The copy is made by byte length so embedded zeros survive, and before the old string is
      // freed, so a failed allocation leaves the element unchanged.
      copy = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(source), SysStringByteLen(source));
      if (copy == nullptr) return E_OUTOFMEMORY;
    }
    SysFreeString(*static_cast<BSTR*>(element));
    *static_cast<BSTR*>(element) = copy;
  } else if (array->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
    auto* fresh = static_cast<IUnknown*>(value);
    // AddRef before Release keeps the object alive when the same pointer is stored again.
    if (fresh != nullptr) fresh->AddRef();
    if (auto* old = *static_cast<IUnknown**>(element)) old->Release();
    *static_cast<IUnknown**>(element) = fresh;
  } else if (array->fFeatures & FADF_VARIANT) {
    if (value == nullptr) return E_INVALIDARG;
    return VariantCopy(static_cast<VARIANT*>(element), static_cast<const VARIANT*>(value));
  } else {
    if (value == nullptr) return E_INVALIDARG;
    // value must point at cbElements bytes of the element type.
    std::memcpy(element, value, array->cbElements);
  }
  return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* value) {
  if (array == nullptr || indices == nullptr || value == nullptr) return E_INVALIDARG;
  std::size_t offset = 0;
  if (!offsetOf(array, indices, offset)) return DISP_E_BADINDEX;
  void* element = static_cast<char*>(array->pvData) + offset;
  // Every branch hands the caller its own copy or reference, which the caller must free or
  // release.
  if (array->fFeatures & FADF_BSTR) {
    const BSTR source = *static_cast<BSTR*>(element);
    BSTR copy = nullptr;
    if (source != nullptr) {
      copy = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(source), SysStringByteLen(source));
      if (copy == nullptr) return E_OUTOFMEMORY;
    }
    *static_cast<BSTR*>(value) = copy;
  } else if (array->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
    IUnknown* held = *static_cast<IUnknown**>(element);
    if (held != nullptr) held->AddRef();
    *static_cast<IUnknown**>(value) = held;
  } else if (array->fFeatures & FADF_VARIANT) {
    auto* out = static_cast<VARIANT*>(value);
    // The caller's VARIANT is initialised first; whatever it held before is overwritten without
    // being cleared.
    VariantInit(out);
    return VariantCopy(out, static_cast<const VARIANT*>(element));
  } else {
    std::memcpy(value, element, array->cbElements);
  }
  return S_OK;
}

namespace nx::com {

// A deep copy for VariantCopy: elements copied as SafeArrayPutElement copies them.
HRESULT copySafeArray(SAFEARRAY* source, SAFEARRAY** copy) {
  *copy = nullptr;
  if (source == nullptr) return S_OK;
  VARTYPE vt = VT_EMPTY;
  // Only arrays carrying a type slot, which SafeArrayCreate writes, can be copied.
  if (FAILED(SafeArrayGetVartype(source, &vt))) return E_INVALIDARG;
  const UINT dims = source->cDims;
  std::vector<SAFEARRAYBOUND> bounds(dims);
  // Bounds are put back in leftmost-first order, because SafeArrayCreate reverses them again.
  for (UINT d = 0; d < dims; ++d) bounds[d] = source->rgsabound[dims - 1 - d];
  SAFEARRAY* fresh = SafeArrayCreate(vt, dims, bounds.data());
  if (fresh == nullptr) return E_OUTOFMEMORY;
  const std::size_t n = elementCount(source);
  auto* from = static_cast<char*>(source->pvData);
  auto* to = static_cast<char*>(fresh->pvData);
  // Both arrays share layout and element size, so elements are copied pairwise in storage order.
  for (std::size_t i = 0; i < n; ++i) {
    void* src = from + i * source->cbElements;
    void* dst = to + i * source->cbElements;
    if (source->fFeatures & FADF_BSTR) {
      const BSTR b = *static_cast<BSTR*>(src);
      if (b != nullptr) {
        *static_cast<BSTR*>(dst) = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(b), SysStringByteLen(b));
        if (*static_cast<BSTR*>(dst) == nullptr) {
          // Destroying the partial copy frees what was copied so far; the elements not yet reached
          // are still zero.
          SafeArrayDestroy(fresh);
          return E_OUTOFMEMORY;
        }
      }
    } else if (source->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
      IUnknown* held = *static_cast<IUnknown**>(src);
      // Copied interface pointers share the same objects with one more reference each, not new
      // objects.
      if (held != nullptr) held->AddRef();
      *static_cast<IUnknown**>(dst) = held;
    } else if (source->fFeatures & FADF_VARIANT) {
      const HRESULT hr = VariantCopy(static_cast<VARIANT*>(dst), static_cast<const VARIANT*>(src));
      if (FAILED(hr)) {
        SafeArrayDestroy(fresh);
        return hr;
      }
    } else {
      std::memcpy(dst, src, source->cbElements);
    }
  }
  *copy = fresh;
  return S_OK;
}

}  // namespace nx::com
