// The process's kernel handle table. Events, mutexes, files and processes are kernel
// objects behind HANDLE values; CloseHandle releases any of them.
#pragma once

#include <memory>

#include "nxwin/types.h"

namespace nx::kernel {

class KernelObject {
 public:
  virtual ~KernelObject() = default;
};

// Adds an object and returns its new handle (never null or INVALID_HANDLE_VALUE).
HANDLE insertHandle(std::shared_ptr<KernelObject> object);
// The object behind a handle, or null for a handle that is not open.
std::shared_ptr<KernelObject> lookupHandle(HANDLE handle);
template <class T>
std::shared_ptr<T> lookupHandleAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(lookupHandle(handle));
}
// Removes a handle; false when it was not open. The object dies with its last reference.
bool removeHandle(HANDLE handle);

}  // namespace nx::kernel

// ERROR_INVALID_HANDLE for a handle that is not open.
BOOL CloseHandle(HANDLE handle);
