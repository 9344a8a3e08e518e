// The Win32 calls on events and mutexes, over the objects of sync_objects.h.
#include "nxwin/errors.h"
#include "nxwin/sync.h"
#include "nxwin/text.h"
#include "sync_objects.h"

using namespace nx::kernel;

namespace {

// Shared by CreateEventW and CreateMutexW: a null or empty name makes an object of this
// process alone; a name opens or creates the machine-wide object.
template <class MakeLocal, class OpenNamed>
HANDLE createObject(LPCWSTR name, MakeLocal makeLocal, OpenNamed openNamed) {
  if (name == nullptr || *name == u'\0') {
    SetLastError(ERROR_SUCCESS);
    return insertHandle(makeLocal());
  }
  NamedOpen opened = openNamed(std::u16string_view(name, nx::text::length(name)));
  if (!opened.object) {
    SetLastError(opened.error);
    return nullptr;
  }
  const HANDLE handle = insertHandle(std::move(opened.object));
  SetLastError(opened.existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

template <class T>
std::shared_ptr<T> objectOr6(HANDLE handle) {
  auto object = lookupHandleAs<T>(handle);
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

}  // namespace

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  return createObject(
      name, [&] { return makeLocalEvent(manualReset != FALSE, initialState != FALSE); },
      [&](std::u16string_view n) { return openNamedEvent(n, manualReset != FALSE, initialState != FALSE); });
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
  return createObject(
      name, [&] { return makeLocalMutex(initialOwner != FALSE); },
      [&](std::u16string_view n) { return openNamedMutex(n, initialOwner != FALSE); });
}

BOOL SetEvent(HANDLE event) {
  const auto object = objectOr6<EventObject>(event);
  if (!object) return FALSE;
  object->set();
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  const auto object = objectOr6<EventObject>(event);
  if (!object) return FALSE;
  object->reset();
  return TRUE;
}

BOOL ReleaseMutex(HANDLE mutex) {
  const auto object = objectOr6<MutexObject>(mutex);
  if (!object) return FALSE;
  if (!object->release()) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  // The object stays alive for the whole wait even if another thread closes the handle.
  const auto object = objectOr6<Waitable>(handle);
  if (!object) return WAIT_FAILED;
  return object->wait(milliseconds);
}
