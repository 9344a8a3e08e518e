// CLogging: initialisation, settings, reference count.
#include "CLogging.h"

#include <new>
#include <vector>

#include "LogIni.h"
#include "WideFormat.h"
#include "nxwin/errors.h"
#include "nxwin/known_folders.h"
#include "nxwin/modules.h"
#include "nxwin/sync.h"

namespace ETWLogging {

namespace {

constexpr const char16_t* kMutexNamePart = u"CAD0E02E86CD4436B6318C111B9092AC";
constexpr DWORD kFolderChars = MAX_PATH;

// The full file name of a module (null: the executable); empty when it cannot be had.
std::u16string moduleFileName(HMODULE module) {
  std::vector<char16_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return std::u16string(buffer.data(), n);
    // A return equal to the buffer size means the name was cut, so the buffer doubles (260, 520,
    // 1040, ...) and the call repeats until the name fits with room to spare.
    buffer.resize(buffer.size() * 2);
  }
}

// Splits "...\name.ext" into the file name and the name up to its last "."; false when
// the path has no backslash.
bool splitModulePath(const std::u16string& path, std::u16string& fileName, std::u16string& baseName) {
  // Only the last backslash counts: "C:\apps\tool.v2.exe" gives the file name "tool.v2.exe" and
  // the base name "tool.v2". A name without a dot is its own base.
  const std::size_t slash = path.rfind(u'\\');
  if (slash == std::u16string::npos) return false;
  fileName = path.substr(slash + 1);
  const std::size_t dot = fileName.rfind(u'.');
  baseName = dot == std::u16string::npos ? fileName : fileName.substr(0, dot);
  return true;
}

}  // namespace

CLogging::CLogging() = default;

CLogging::~CLogging() {
  Reset();
  // The handle is swapped out atomically so it is closed exactly once, after Reset has closed any
  // open log file.
  if (HANDLE mutex = m_hMutex.exchange(nullptr)) CloseHandle(mutex);
}

HANDLE CLogging::AcquireMutex() {
  HANDLE mutex = m_hMutex.load();
  if (!mutex) return nullptr;
  const DWORD wait = WaitForSingleObject(mutex, kMutexWaitMs);
  // An abandoned mutex, left by an owner that ended while holding it, is still owned by this
  // thread afterwards and so counts as acquired. A time-out after kMutexWaitMs, or a failure,
  // returns null.
  return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED ? mutex : nullptr;
}

void CLogging::ReleaseMutexIfOwned(HANDLE owned) {
  if (owned) ReleaseMutex(owned);
}

// Waits for the named mutex before taking the process lock, the same order LogText and Uninit use.
// A failed init returns every setting to its default, and the listener argument is never used.
DWORD CLogging::Init(LPCWSTR group, HMODULE module, LPCWSTR host, LoggingConfigListenerIf*) {
  HANDLE owned = AcquireMutex();
  DWORD result = kErrorAlreadyInitialised;
  HANDLE newMutex = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_bInitialised) {
      try {
        result = RunInit(group, module, host, newMutex);
      } catch (const std::bad_alloc&) {
        result = ERROR_OUTOFMEMORY;
      }
      if (result != ERROR_SUCCESS) Reset();
    }
    // A logger initialised again after Uninit keeps one mutex handle, that of its module.
    if (newMutex) newMutex = m_hMutex.exchange(newMutex);
  }
  ReleaseMutexIfOwned(owned);
  if (newMutex) CloseHandle(newMutex);  // the one replaced
  return result;
}

DWORD CLogging::RunInit(LPCWSTR group, HMODULE module, LPCWSTR host, HANDLE& newMutex) {
  m_bInitialised = false;
  // Empty strings are refused but null is allowed: a null group or host just leaves that part out
  // of the folder and file names.
  if ((group && !*group) || (host && !*host)) return ERROR_INVALID_PARAMETER;
  m_bHasGroup = group != nullptr;
  if (group) m_sGroup = group;

  // The executable's file name is kept for the records, and its base name becomes the module base
  // unless `module` names another module, whose base name then replaces it. A path that cannot be
  // read or has no backslash fails with ERROR_OUTOFMEMORY.
  if (!splitModulePath(moduleFileName(nullptr), m_sExecutable, m_sModuleBase)) return ERROR_OUTOFMEMORY;
  if (module) {
    std::u16string ignored;
    if (!splitModulePath(moduleFileName(module), ignored, m_sModuleBase)) return ERROR_OUTOFMEMORY;
  }

  const std::u16string mutexName =
      nx::format::format(u"%s_%s", m_sModuleBase.c_str(), kMutexNamePart);
  // When another process already created a mutex of this name, this opens the same one. The handle
  // goes back to Init, which installs it even if a later step fails.
  newMutex = CreateMutexW(nullptr, FALSE, mutexName.c_str());
  if (!newMutex) return GetLastError();

  m_bHasHost = host != nullptr;
  if (host) m_sHost = host;

  const DWORD paths = BuildPaths();
  if (paths != ERROR_SUCCESS) return paths;
  // Values found in the ini files override the defaults Reset left; a missing file or key keeps
  // the default.
  ReadConfiguration();
  m_processId = GetCurrentProcessId();
  // Set last, so every early return above leaves the logger uninitialised.
  m_bInitialised = true;
  return ERROR_SUCCESS;
}

DWORD CLogging::BuildPaths() {
  if ((m_bHasGroup && m_sGroup.empty()) || m_sModuleBase.empty()) return ERROR_INVALID_PARAMETER;
  char16_t base[kFolderChars];
  const DWORD baseResult = GetBaseFolder(base, kFolderChars);
  if (baseResult != ERROR_SUCCESS) return baseResult;
  const std::u16string root = internal::LogRoot(base);
  // The root alone must stay below MAX_PATH characters, or the paths built from it are refused.
  if (root.size() >= kFolderChars) return ERROR_INVALID_PARAMETER;
  m_sLogFolder = internal::LogFolder(root, m_bHasGroup ? m_sGroup.c_str() : nullptr, m_sModuleBase);
  m_sAppIni = internal::AppIniPath(m_sLogFolder);
  m_sGlobalIni = internal::GlobalIniPath(root);
  return ERROR_SUCCESS;
}

void CLogging::ReadConfiguration() {
  // The callback runs once per key found. MaxSize and MaxEntries go through the clamping setters,
  // while Severity and Options are stored exactly as read.
  internal::ReadLogIniSettings(m_sAppIni, m_sGlobalIni, [this](const internal::LogIniKey& key, DWORD value) {
    const std::u16string_view name = key.name;
    if (name == u"Enable")
      m_bEnabled = value != 0;
    else if (name == u"MaxSize")
      SetMaxSize(value);
    else if (name == u"MaxEntries")
      SetMaxEntries(value);
    else if (name == u"Severity")
      m_severity = value;  // 0 lets every record through
    else if (name == u"Options")
      m_options = value;
  });
}

DWORD CLogging::Uninit() {
  HANDLE owned = AcquireMutex();
  DWORD result = kErrorNotInitialised;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_bInitialised) {
      Reset();
      result = ERROR_SUCCESS;
    }
  }
  ReleaseMutexIfOwned(owned);
  return result;
}

// Returns every setting to its default, closes any open log file and sets the folder check back to
// pending, so a later Init starts from scratch. The mutex handle is left open for reuse.
void CLogging::Reset() {
  m_sGroup.clear();
  m_bHasGroup = false;
  m_sModuleBase.clear();
  m_sExecutable.clear();
  m_sHost.clear();
  m_bHasHost = false;
  m_sLogFolder.clear();
  m_folder = {};
  m_lastLogIndex.Detach();
  m_sFileName.clear();
  m_sGlobalIni.clear();
  m_sAppIni.clear();
  if (m_hFile) {
    CloseHandle(m_hFile);
    m_hFile = nullptr;
  }
  m_processId = 0;
  m_maxSize = kDefaultMaxSize;
  m_maxEntries = kDefaultMaxEntries;
  m_severity = kDefaultSeverity;
  m_options = kDefaultOptions;
  m_bEnabled = true;
  m_folderCheck = FolderCheck::Pending;
  m_refCount = 0;
  m_bInitialised = false;
}

void CLogging::SetMaxEntries(DWORD entries) {
  // Clamps to 2..100: a value of 1 becomes 2, 150 becomes 100, and 5 stays 5.
  m_maxEntries = entries < kMinMaxEntries ? kMinMaxEntries : entries > kMaxMaxEntries ? kMaxMaxEntries : entries;
}

void CLogging::SetMaxSize(DWORD bytes) {
  // The default size is also the minimum: 0x1000 becomes 0x40000, and 0x1000000 becomes 0xA00000.
  m_maxSize = bytes < kDefaultMaxSize ? kDefaultMaxSize : bytes > kMaxMaxSize ? kMaxMaxSize : bytes;
}

// Clamps to 1..6: a value of 0 becomes 1 and 9 becomes 6.
void CLogging::SetSeverity(DWORD severity) { m_severity = severity == 0 ? 1 : severity > 6 ? 6 : severity; }

DWORD CLogging::AddRef() { return ++m_refCount; }

DWORD CLogging::Release() {
  const DWORD count = --m_refCount;
  // The object is gone once the count reaches zero; only the returned value may be used after
  // that.
  if (count == 0) delete this;
  return count;
}

DWORD CLogging::GetBaseFolder(LPWSTR buffer, DWORD size) {
  if (!buffer || size == 0) return ERROR_INVALID_PARAMETER;
  PWSTR path = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_ProgramData, KF_FLAG_CREATE, nullptr, &path)) || !path) {
    CoTaskMemFree(path);
    return ERROR_INVALID_PARAMETER;
  }
  const std::u16string_view folder(path);
  // With `size` 10 and a 14-character folder, n is 9: nine characters and the terminator are
  // copied, and ERROR_FILE_EXISTS (80) reports the cut. A 9-character folder fits exactly.
  const std::size_t n = folder.size() < size ? folder.size() : size - 1;
  folder.copy(buffer, n);
  buffer[n] = u'\0';
  CoTaskMemFree(path);
  return n < folder.size() ? ERROR_FILE_EXISTS : ERROR_SUCCESS;
}

std::u16string CLogging::LogFileName(DWORD index) const {
  // The host part is left out when no host was given at Init.
  return internal::LogFilePath(m_sLogFolder, m_sModuleBase, m_bHasHost ? m_sHost.c_str() : nullptr, index);
}

}  // namespace ETWLogging
