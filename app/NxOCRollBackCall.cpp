/*
 * Process entry for the rollback. It narrows the DLL search path, sets the logging parameters,
 * initialises COM and uses a named event so that only one instance runs at a time. It then hands a
 * single rollback to callRollBack, which builds CNxOCRollback and logs its outcome. Exceptions are
 * caught at both levels, so the exit code only tells whether another instance was found.
 */
#include "NxOCRollBackCall.h"

#include "LogRecord.h"
#include "NxOCRollBack.h"
#include "NxUtilLog.h"
#include "ProcessLogger.h"
#include "nxwin/com.h"
#include "nxwin/errors.h"
#include "nxwin/modules.h"
#include "nxwin/sync.h"

namespace {

using ETWLogging::LogRecord;

constexpr const char16_t* kFile = u"NxOCRollBackCall";

// Closes the instance event when the run leaves wmain, also while unwinding.
class EventOwner {
 public:
  explicit EventOwner(HANDLE handle) : handle_(handle) {}
  ~EventOwner() { close(); }
  EventOwner(const EventOwner&) = delete;
  EventOwner& operator=(const EventOwner&) = delete;
  void close() {
    if (handle_ != nullptr) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_;
};

using SetDefaultDllDirectoriesFn = BOOL (*)(DWORD);

// Modules are looked up in System32 only, where the system offers the call at all.
void restrictDllSearchPath() {
  HMODULE kernel = GetModuleHandleW(u"kernel32.dll");
  // Without kernel32 or without the export, the default search order is left as it is.
  if (kernel == nullptr) return;
  if (const auto setDirectories = procAs<SetDefaultDllDirectoriesFn>(
          GetProcAddress(kernel, "SetDefaultDllDirectories")))
    setDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void setLoggingParameters() {
  ETWLogging::sessionName = nullptr;
  ETWLogging::group = u"VaDirEzaveRev";
  ETWLogging::host = nullptr;
  HMODULE self = nullptr;
  // Passing the address of a function in this module yields this module's own handle; the
  // unchanged-refcount flag means it needs no release.
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                             GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&restrictDllSearchPath), &self))
    ETWLogging::module = self;
  ETWLogging::mechanism = 0;
}

}  // namespace

int wmain(int /*argc*/, char16_t* /*argv*/[]) {
  return RunRollbackProcess(RollbackCollaborators::real());
}

int RunRollbackProcess(const RollbackCollaborators& collaborators) {
  restrictDllSearchPath();
  try {
    setLoggingParameters();
    // COM stays initialised for the life of the process.
    CoInitialize(nullptr);
    LogRecord(ETWLogging::LOG_ALWAYS, 90, u"wmain", kFile)
        << u"OOBE v3 Rollback - START -------------------------------------";

    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, kRollbackInstanceEvent);
    // GetLastError is read right after CreateEventW, before anything else can overwrite it. A
    // failed creation (null) is not taken for another instance, so the run goes on without a
    // guard.
    const bool anotherInstance = event != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
    EventOwner owner(event);
    if (anotherInstance) {
      owner.close();
      LogFormattedIfEnabled(ETWLogging::LOG_NORMAL, 95, u"wmain", kFile,
                            u"Another instance running");
      return 1;
    }

    callRollBack(collaborators);
    LogRecord(ETWLogging::LOG_INFORMATION, 102, u"wmain", kFile)
        << u"OOBE v3 Rollback - End  -------------------------------------";
    owner.close();
    return 0;
  } catch (...) {
    // Nothing can be reported any more; the scheduler only needs to know that this run
    // was not refused.
    return 0;
  }
}

void callRollBack() { callRollBack(RollbackCollaborators::real()); }

void callRollBack(const RollbackCollaborators& collaborators) {
  // Catches whatever the construction or the run throws, such as the _com_error the flags walk can
  // raise, so RunRollbackProcess only sees throws from its own steps.
  try {
    CNxOCRollback rollback(collaborators);
    OpResult result;
    rollback.ExecuteRollBack(result);
    if (result.succeeded)
      LogRecord(ETWLogging::LOG_NORMAL, 17, u"callRollBack", kFile) << u"Rollback status success";
    else
      LogRecord(ETWLogging::LOG_INFORMATION, 20, u"callRollBack", kFile)
          << u"Roll back error: " << result.errorCode;
  } catch (...) {
    LogRecord(ETWLogging::LOG_ERROR, 25, u"callRollBack", kFile) << u"Roll back EXCEPTION";
  }
}
