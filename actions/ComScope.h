// Owners for what a COM walk acquires, so that every way out of it (an early return, an
// exception) releases them: the thread's COM initialisation, VARIANTs and array access.
#pragma once

#include "nxwin/com.h"
#include "nxwin/oleauto.h"

namespace nx::actions {

// One CoInitialize and its CoUninitialize; the result is not examined, as a nested
// initialisation on an initialised thread succeeds with S_FALSE.
class ComInitialization {
 public:
  ComInitialization() { CoInitialize(nullptr); }
  ~ComInitialization() { CoUninitialize(); }
  ComInitialization(const ComInitialization&) = delete;
  ComInitialization& operator=(const ComInitialization&) = delete;
};

// A VARIANT cleared when the scope ends.
class Variant {
 public:
  Variant() { VariantInit(&v_); }
  ~Variant() { VariantClear(&v_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  VARIANT* operator&() { return &v_; }  // NOLINT: used as the out argument it is
  VARIANT* operator->() { return &v_; }
  VARIANT& get() { return v_; }

 private:
  VARIANT v_;
};

// Access to the elements of a one-dimensional array of VARIANTs held in a VARIANT, or
// nothing when the VARIANT holds no such array.
class VariantArrayAccess {
 public:
  explicit VariantArrayAccess(const VARIANT& holder) {
    if ((holder.vt & VT_ARRAY) == 0 || (holder.vt & VT_BYREF) != 0 || holder.parray == nullptr) return;
    SAFEARRAY* array = holder.parray;
    VARTYPE elementType = VT_EMPTY;
    // Elements of another type would be read as VARIANTs beyond their memory.
    if (FAILED(SafeArrayGetVartype(array, &elementType)) || elementType != VT_VARIANT) return;
    if (SafeArrayGetDim(array) != 1) return;
    if (FAILED(SafeArrayGetLBound(array, 1, &lower_)) || FAILED(SafeArrayGetUBound(array, 1, &upper_))) return;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) return;
    array_ = array;
    if (data == nullptr) {
      release();
      return;
    }
    data_ = static_cast<VARIANT*>(data);
  }
  ~VariantArrayAccess() { release(); }
  VariantArrayAccess(const VariantArrayAccess&) = delete;
  VariantArrayAccess& operator=(const VariantArrayAccess&) = delete;

  explicit operator bool() const { return data_ != nullptr; }
  LONG lower() const { return lower_; }
  LONG upper() const { return upper_; }
  const VARIANT& at(LONG index) const { return data_[index - lower_]; }

 private:
  void release() {
    if (array_ != nullptr) SafeArrayUnaccessData(array_);
    array_ = nullptr;
    data_ = nullptr;
  }

  SAFEARRAY* array_ = nullptr;
  VARIANT* data_ = nullptr;
  LONG lower_ = 0;
  LONG upper_ = -1;
};

}  // namespace nx::actions
