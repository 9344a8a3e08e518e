// The modules of this process: the executable, the emulated system modules (always
// loaded) and the stand-in modules of the suite that LoadLibraryW finds on the machine.
#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

#include "nxwin/errors.h"
#include "nxwin/machine.h"
#include "nxwin/modules.h"
#include "nxwin/text.h"
#include "system_modules.h"

namespace fs = std::filesystem;

namespace nx::modules {

namespace {

struct StandIn {
  std::u16string fileName;     // as it is on the machine, e.g. "NxRtMui.dll"
  std::u16string windowsPath;  // where it was loaded from
  // Shared with the registration that was current at load time, so registering the same name again
  // later does not change the exports of a copy that is already loaded.
  std::shared_ptr<const Exports> exports;
  // Starts at one for the LoadLibraryExW call that creates the entry. Each further load, or each
  // counting GetModuleHandleExW call, adds one, and FreeLibrary takes one away.
  unsigned references = 1;
  // Set by GetModuleHandleExW with the pin flag. After that FreeLibrary no longer lowers the
  // count, so the entry stays until resetProcessState.
  bool pinned = false;
};

// Process-wide module state; every field is read and written only while mutex is held.
struct ProcessModules {
  std::mutex mutex;
  // Registered stand-ins by lower-case file name.
  std::map<std::u16string, std::shared_ptr<const Exports>> registered;
  // Loaded stand-ins; a module's handle is the address of its entry.
  std::list<std::unique_ptr<StandIn>> loaded;
  // The bits given to SetDefaultDllDirectories; searchFolders uses them only when a call's own
  // flags name no search folder.
  DWORD defaultDirectories = 0;  // 0: the classic search order
};

// Allocated and never deleted, so a module call made from another static destructor still finds a
// live object.
ProcessModules& modules() {
  static auto* m = new ProcessModules;  // modules may be freed during static destruction
  return *m;
}

// Resolved once from /proc/self/exe. When the link cannot be read, the path stays empty.
const fs::path& executablePath() {
  static const fs::path path = [] {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec);
  }();
  return path;
}

// The executable's handle is its load address, as on Windows.
HMODULE executableHandle() {
  // GetModuleHandleW is defined in this file, so the base address that dladdr reports for it is
  // the executable's. If dladdr fails the handle is null, and GetModuleHandleW(nullptr) then
  // returns null as well.
  static const HMODULE handle = [] {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&GetModuleHandleW), &info) == 0) return HMODULE{};
    return static_cast<HMODULE>(info.dli_fbase);
  }();
  return handle;
}

std::u16string_view viewOf(LPCWSTR text) { return {text, nx::text::length(text)}; }

// A backslash, slash or drive colon marks the name as a path, which is then matched against full
// Windows paths instead of file names.
bool hasDirectory(std::u16string_view name) {
  return name.find_first_of(u"\\/:") != std::u16string_view::npos;
}

// The file part of a module name, with ".dll" added when it has no extension; a
// trailing dot means "no extension" and is dropped, as LoadLibrary does.
std::u16string moduleFileName(std::u16string_view name) {
  const auto slash = name.find_last_of(u"\\/");
  std::u16string file(slash == std::u16string_view::npos ? name : name.substr(slash + 1));
  // Examples: "C:\\x\\Foo" gives "Foo.dll", "Foo." gives "Foo", and "Foo.ocx" stays as it is.
  if (!file.empty() && file.back() == u'.') {
    file.pop_back();
    return file;
  }
  if (file.find(u'.') == std::u16string::npos) file += u".dll";
  return file;
}

// A linear scan comparing each entry's address with the handle; a handle of a freed or unknown
// module matches none and gives null.
StandIn* standInOf(ProcessModules& m, HMODULE module) {
  for (const auto& s : m.loaded)
    if (reinterpret_cast<HMODULE>(s.get()) == module) return s.get();
  return nullptr;
}

StandIn* findLoaded(ProcessModules& m, std::u16string_view name) {
  // A name with a directory must equal a loaded entry's full Windows path, case ignored. A bare
  // name is compared by its file part with ".dll" added, so "NxRtMui" finds "NxRtMui.dll".
  const bool byPath = hasDirectory(name);
  const std::u16string file = moduleFileName(name);
  for (const auto& s : m.loaded) {
    if (byPath ? nx::text::equalsNoCase(s->windowsPath, name) : nx::text::equalsNoCase(s->fileName, file))
      return s.get();
  }
  return nullptr;
}

// Finds a module by name among those loaded, without touching reference counts.
HMODULE findModule(ProcessModules& m, std::u16string_view name) {
  const std::u16string file = moduleFileName(name);
  if (const SystemModule* system = findSystemModule(file)) return handleOf(*system);
  if (StandIn* s = findLoaded(m, name)) return reinterpret_cast<HMODULE>(s);
  if (!hasDirectory(name) && nx::text::equalsNoCase(name, executablePath().filename().u16string()))
    return executableHandle();
  return nullptr;
}

// The folders that a bare file name is looked for in: what the call's flags ask for,
// else what SetDefaultDllDirectories set, else the application folder then System32 and
// the Windows folder.
std::vector<std::u16string> searchFolders(DWORD flags, DWORD defaults) {
  constexpr DWORD kSearchFlags = LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS |
                                 LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
  // Any search flag in the call replaces the defaults entirely. For example,
  // LOAD_LIBRARY_SEARCH_SYSTEM32 in the call, with defaults naming the application folder,
  // searches System32 alone.
  DWORD search = flags & kSearchFlags;
  if (search == 0) search = defaults;
  // DEFAULT_DIRS stands for the application folder, the user folders and System32 together.
  if (search & LOAD_LIBRARY_SEARCH_DEFAULT_DIRS)
    search |= LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS | LOAD_LIBRARY_SEARCH_SYSTEM32;
  const std::u16string appFolder = nx::machine::windowsPath(executablePath().parent_path());
  if (search == 0) return {appFolder, u"C:\\Windows\\System32", u"C:\\Windows"};
  std::vector<std::u16string> folders;
  if (search & LOAD_LIBRARY_SEARCH_APPLICATION_DIR) folders.push_back(appFolder);
  if (search & LOAD_LIBRARY_SEARCH_SYSTEM32) folders.push_back(u"C:\\Windows\\System32");
  return folders;  // no folders are ever added with AddDllDirectory
}

// Maps a Windows path onto the host file system. It gives nothing when the mapping fails or the
// target is not a regular file, so folders and missing files are both passed over.
std::optional<fs::path> existingFile(std::u16string_view windowsPath) {
  const auto host = nx::machine::hostPath(windowsPath);
  std::error_code ec;
  if (!host || !fs::is_regular_file(*host, ec)) return std::nullopt;
  return host;
}

std::optional<fs::path> locateStandIn(std::u16string_view name, const std::u16string& file, DWORD flags,
                                      DWORD defaults) {
  // A name with a directory is tried at that one place only and is not searched for.
  if (hasDirectory(name)) return existingFile(name);
  for (const auto& folder : searchFolders(flags, defaults))
    if (auto found = existingFile(folder + u"\\" + file)) return found;
  return std::nullopt;
}

HMODULE fail(DWORD error) {
  SetLastError(error);
  return nullptr;
}

}  // namespace

// The key is the ASCII lower-cased file name, so registering "NxRtMui.dll" and loading "NXRTMUI"
// meet. A second registration under the same name replaces the first.
void registerStandIn(std::u16string_view fileName, Exports exports) {
  auto& m = modules();
  std::lock_guard<std::mutex> lock(m.mutex);
  m.registered[nx::text::toLowerAscii(fileName)] = std::make_shared<const Exports>(std::move(exports));
}

void resetProcessState() {
  auto& m = modules();
  std::lock_guard<std::mutex> lock(m.mutex);
  m.loaded.clear();
  m.defaultDirectories = 0;
}

}  // namespace nx::modules

using namespace nx::modules;

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
  if (moduleName == nullptr) return executableHandle();
  auto& m = modules();
  std::lock_guard<std::mutex> lock(m.mutex);
  const HMODULE found = findModule(m, viewOf(moduleName));
  // Unlike GetModuleHandleExW, this never changes a reference count.
  if (!found) SetLastError(ERROR_MOD_NOT_FOUND);
  return found;
}

BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleNameOrAddress, HMODULE* module) {
  constexpr DWORD kKnownFlags = GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT |
                                GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS;
  // Cleared first, so every failing path leaves the caller's handle null.
  if (module) *module = nullptr;
  if (!module || (flags & ~kKnownFlags) ||
      ((flags & GET_MODULE_HANDLE_EX_FLAG_PIN) && (flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto& m = modules();
  std::lock_guard<std::mutex> lock(m.mutex);
  HMODULE found = nullptr;
  if (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
    // Every function of the program, stand-in exports included, lives in the executable.
    Dl_info info{};
    // An address resolves only when it lies in the executable's image; an address in any other
    // shared object gives ERROR_MOD_NOT_FOUND.
    if (moduleNameOrAddress && ::dladdr(moduleNameOrAddress, &info) != 0 &&
        static_cast<HMODULE>(info.dli_fbase) == executableHandle())
      found = executableHandle();
  } else {
    found = moduleNameOrAddress ? findModule(m, viewOf(moduleNameOrAddress)) : executableHandle();
  }
  if (!found) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  if (StandIn* s = standInOf(m, found)) {
    if (flags & GET_MODULE_HANDLE_EX_FLAG_PIN) s->pinned = true;
    else if (!(flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT)) ++s->references;
  }
  *module = found;
  return TRUE;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
  std::u16string path;
  {
    auto& m = modules();
    std::lock_guard<std::mutex> lock(m.mutex);
    if (module == nullptr || module == executableHandle()) {
      path = nx::machine::windowsPath(executablePath());
    } else if (const SystemModule* system = systemModuleOf(module)) {
      // For example, "C:\\Windows\\System32\\kernel32.dll".
      path = u"C:\\Windows\\System32\\" + std::u16string(system->name) + u".dll";
    } else if (const StandIn* s = standInOf(m, module)) {
      path = s->windowsPath;
    } else {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
  }
  // The module is resolved before the buffer is checked, so an unknown module gives
  // ERROR_MOD_NOT_FOUND even with a bad buffer. The lock is released before the caller's memory is
  // written.
  if (size > 0 && fileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // A path that does not fit is cut to size - 1 characters and still terminated; the
  // result is then `size` with ERROR_INSUFFICIENT_BUFFER (the rule since Vista).
  if (path.size() >= size) {
    // For example, a 10-character path with size 5 copies 4 characters plus the terminator and
    // returns 5.
    std::copy_n(path.data(), size - 1, fileName);
    fileName[size - 1] = u'\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  // The result counts characters without the terminator, so a 10-character path needs size 11 or
  // more and returns 10.
  std::copy(path.begin(), path.end(), fileName);
  fileName[path.size()] = u'\0';
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(path.size());
}

HMODULE LoadLibraryW(LPCWSTR fileName) { return LoadLibraryExW(fileName, nullptr, 0); }

HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE reserved, DWORD flags) {
  if (fileName == nullptr || *fileName == u'\0' || reserved != nullptr) return fail(ERROR_INVALID_PARAMETER);
  const std::u16string_view name = viewOf(fileName);
  const std::u16string file = moduleFileName(name);
  // System modules are always loaded and carry no count, so they are returned at once, without the
  // lock or a file search.
  if (const SystemModule* system = findSystemModule(file)) return handleOf(*system);

  auto& m = modules();
  std::lock_guard<std::mutex> lock(m.mutex);
  const auto registration = m.registered.find(nx::text::toLowerAscii(file));
  if (registration == m.registered.end()) return fail(ERROR_MOD_NOT_FOUND);
  const auto host = locateStandIn(name, file, flags, m.defaultDirectories);
  if (!host) return fail(ERROR_MOD_NOT_FOUND);
  const std::u16string windowsPath = nx::machine::windowsPath(*host);
  // Identity is the resolved Windows path. Two names that reach the same file share one entry and
  // one count, while the same file name in two folders is loaded twice.
  for (const auto& s : m.loaded) {
    if (nx::text::equalsNoCase(s->windowsPath, windowsPath)) {
      ++s->references;
      return reinterpret_cast<HMODULE>(s.get());
    }
  }
  auto standIn = std::make_unique<StandIn>();
  // Takes the case of the file found on disk, not the case the caller used.
  standIn->fileName = host->filename().u16string();
  standIn->windowsPath = windowsPath;
  standIn->exports = registration->second;
  m.loaded.push_back(std::move(standIn));
  return reinterpret_cast<HMODULE>(m.loaded.back().get());
}

BOOL FreeLibrary(HMODULE module) {
  if (module == executableHandle() || systemModuleOf(module)) return TRUE;  // never unloaded
  auto& m = modules();
  std::lock_guard<std::mutex> lock(m.mutex);
  StandIn* s = standInOf(m, module);
  if (!s) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  // The entry is destroyed when its count reaches zero, and its handle then matches nothing.
  if (!s->pinned && --s->references == 0)
    m.loaded.remove_if([s](const std::unique_ptr<StandIn>& entry) { return entry.get() == s; });
  return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  // Values below 0x10000 are ordinals; no emulated module exports by ordinal.
  const bool byOrdinal = reinterpret_cast<std::uintptr_t>(procName) <= 0xFFFF;
  auto& m = modules();
  std::lock_guard<std::mutex> lock(m.mutex);
  const SystemModule* system = systemModuleOf(module);
  const StandIn* standIn = system ? nullptr : standInOf(m, module);
  // A null handle and the executable's handle pass this check, find no export below, and end with
  // ERROR_PROC_NOT_FOUND.
  if (!system && !standIn && module != nullptr && module != executableHandle()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  FARPROC found = nullptr;
  if (!byOrdinal) {
    const std::string_view function(procName);
    if (system) {
      // The machine's OS profile can hide a system export, so the same name can resolve on one
      // emulated machine and not on another.
      if (!nx::machine::profile().lacksExport(nx::text::toUtf8(system->name), function))
        found = systemExport(*system, function);
    } else if (standIn) {
      if (const auto it = standIn->exports->find(function); it != standIn->exports->end()) found = it->second;
    }
  }
  if (!found) SetLastError(ERROR_PROC_NOT_FOUND);  // the executable exports nothing
  return found;
}

BOOL SetDefaultDllDirectories(DWORD directoryFlags) {
  constexpr DWORD kAllowed = LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS |
                             LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
  // Zero, or any bit outside the four search flags, is refused, and the previous setting stays in
  // place.
  if (directoryFlags == 0 || (directoryFlags & ~kAllowed)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto& m = modules();
  std::lock_guard<std::mutex> lock(m.mutex);
  m.defaultDirectories = directoryFlags;
  return TRUE;
}
