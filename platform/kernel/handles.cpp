#include "nxwin/handles.h"

#include <mutex>
#include <unordered_map>

#include "nxwin/errors.h"

namespace nx::kernel {

namespace {

struct HandleTable {
  std::mutex mutex;
  std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects;
  std::uintptr_t next = 0x100;
};

HandleTable& table() {
  static auto* t = new HandleTable;  // outlives every static destructor that may close handles
  return *t;
}

}  // namespace

HANDLE insertHandle(std::shared_ptr<KernelObject> object) {
  auto& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  const std::uintptr_t value = t.next;
  t.next += 4;  // Windows handle values are multiples of four
  t.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> lookupHandle(HANDLE handle) {
  auto& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  const auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == t.objects.end() ? nullptr : it->second;
}

bool removeHandle(HANDLE handle) {
  std::shared_ptr<KernelObject> victim;  // destroyed outside the lock
  auto& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  const auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == t.objects.end()) return false;
  victim = std::move(it->second);
  t.objects.erase(it);
  return true;
}

}  // namespace nx::kernel

BOOL CloseHandle(HANDLE handle) {
  // The current process's pseudo handle (-1) is not in the table and closes quietly.
  if (handle == INVALID_HANDLE_VALUE) return TRUE;
  if (!nx::kernel::removeHandle(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
