/*
 * Exercises the emulated module table: how GetModuleHandleW, GetModuleHandleExW,
 * GetModuleFileNameW, GetProcAddress, LoadLibraryW, LoadLibraryExW and FreeLibrary resolve names,
 * addresses and exports. Built-in system modules are found by base name in any case and report
 * System32 paths. They export only what the current machine profile's system has, and they stay
 * loaded however often they are freed. Libraries given to nx::modules::registerStandIn load only
 * when a matching file exists at the path asked for, or in the folders the search flags select,
 * and are reference counted. TearDown calls resetProcessState so that state from one test does not
 * reach the next.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "TempMachine.h"
#include "nxwin/errors.h"
#include "nxwin/locale.h"
#include "nxwin/machine.h"
#include "nxwin/modules.h"
#include "nxwin/registry.h"
#include "nxwin/security.h"
#include "nxwin/text.h"
#include "nxwin/version.h"

namespace {

namespace fs = std::filesystem;

class ModulesTest : public nx::test::MachineTest {
 protected:
  void TearDown() override { nx::modules::resetProcessState(); }

  // Puts a file on drive C: (the stand-in's content does not matter).
  void placeFile(const fs::path& relative) {
    // Parent folders must exist before std::ofstream can create the file under the machine's drive
    // C folder.
    fs::create_directories((machine_.driveC() / relative).parent_path());
    std::ofstream(machine_.driveC() / relative) << "MZ";
  }
};

// GetModuleFileNameW returns the number of characters written and 0 on failure, so a failed lookup
// yields an empty string.
std::u16string moduleFileName(HMODULE module) {
  char16_t buffer[1024];
  const DWORD n = GetModuleFileNameW(module, buffer, 1024);
  return std::u16string(buffer, n);
}

TEST_F(ModulesTest, SystemModulesAreFoundByNameWithOrWithoutExtensionInAnyCase) {
  const HMODULE kernel32 = GetModuleHandleW(u"kernel32");
  ASSERT_NE(kernel32, nullptr);
  // The aliases differ in case and in whether .dll is present, and each must give the one kernel32
  // handle.
  for (const char16_t* alias : {u"KERNEL32.DLL", u"Kernel32.dll", u"kernel32"})
    EXPECT_EQ(GetModuleHandleW(alias), kernel32) << nx::text::toUtf8(alias);
  for (const char16_t* name : {u"advapi32", u"ole32", u"oleaut32", u"shell32", u"shlwapi", u"version", u"user32",
                               u"NTDLL.dll"}) {
    const HMODULE m = GetModuleHandleW(name);
    EXPECT_NE(m, nullptr) << nx::text::toUtf8(name);
    EXPECT_NE(m, kernel32);
  }
  // Only a missing extension implies .dll. Another extension, a bare trailing dot or an empty name
  // each fail with ERROR_MOD_NOT_FOUND.
  for (const char16_t* unknown : {u"nosuch", u"kernel33.dll", u"kernel32.exe", u"kernel32.", u""}) {
    SetLastError(0);
    EXPECT_EQ(GetModuleHandleW(unknown), nullptr) << nx::text::toUtf8(unknown);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  }
}

// Defined in the test executable so that their addresses lie inside its image, one in code and one
// in data.
void functionInsideTheProgram() {}
int dataInsideTheProgram = 0;

TEST_F(ModulesTest, AddressInsideTheProgramGivesTheExecutable) {
  const HMODULE exe = GetModuleHandleW(nullptr);
  ASSERT_NE(exe, nullptr);
  for (const void* address : {reinterpret_cast<const void*>(&functionInsideTheProgram),
                              static_cast<const void*>(&dataInsideTheProgram)}) {
    HMODULE found = nullptr;
    // FROM_ADDRESS makes the name argument be read as an address, hence the cast to LPCWSTR.
    // UNCHANGED_REFCOUNT keeps the lookup from counting as a load.
    EXPECT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   static_cast<LPCWSTR>(address), &found));
    EXPECT_EQ(found, exe);
  }
  // A host library is no module of the emulated system.
  HMODULE found = reinterpret_cast<HMODULE>(1);
  // found is preset to a non-null value so the check below proves that a failed lookup writes null
  // into it.
  EXPECT_FALSE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                  reinterpret_cast<LPCWSTR>(&std::fflush), &found));
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(found, nullptr);
  // PIN and UNCHANGED_REFCOUNT together are refused with ERROR_INVALID_PARAMETER even for a known
  // module name.
  EXPECT_FALSE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                  u"kernel32", &found));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(ModulesTest, ModuleFileNames) {
  // A null module means the executable. Its host path from /proc/self/exe comes back through
  // windowsPath, which here yields a drive Z: path.
  EXPECT_EQ(moduleFileName(nullptr), nx::machine::windowsPath(fs::read_symlink("/proc/self/exe")));
  EXPECT_EQ(moduleFileName(nullptr).substr(0, 3), u"Z:\\");
  EXPECT_EQ(moduleFileName(GetModuleHandleW(nullptr)), moduleFileName(nullptr));
  EXPECT_EQ(moduleFileName(GetModuleHandleW(u"ADVAPI32.DLL")), u"C:\\Windows\\System32\\advapi32.dll");
  SetLastError(0);
  char16_t buffer[8];
  // 0x1234 is no handle the table gave out, so the call fails with ERROR_MOD_NOT_FOUND.
  EXPECT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(0x1234), buffer, 8), 0u);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST_F(ModulesTest, ModuleFileNameTruncatesLikeWindows) {
  const HMODULE kernel32 = GetModuleHandleW(u"kernel32");
  const std::u16string full = u"C:\\Windows\\System32\\kernel32.dll";
  const DWORD length = static_cast<DWORD>(full.size());
  struct Case {
    DWORD size;
    DWORD result;
    DWORD error;
    std::u16string text;
  };
  const Case cases[] = {
      {length + 1, length, ERROR_SUCCESS, full},
      {length, length, ERROR_INSUFFICIENT_BUFFER, full.substr(0, length - 1)},
      {4, 4, ERROR_INSUFFICIENT_BUFFER, u"C:\\"},
      {1, 1, ERROR_INSUFFICIENT_BUFFER, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // Filling with '#' well past every size tried lets the check on buffer[c.size] catch any write
    // beyond the stated size.
    std::u16string buffer(64, u'#');
    // 12345 is preset so that the success case must actively set ERROR_SUCCESS rather than leave
    // an old value.
    SetLastError(12345);
    EXPECT_EQ(GetModuleFileNameW(kernel32, buffer.data(), c.size), c.result);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(std::u16string(buffer.c_str()), c.text);  // always terminated
    EXPECT_EQ(buffer[c.size], u'#');                    // nothing written past the buffer
  }
  SetLastError(0);
  // With no buffer at all, the call returns 0 and still reports ERROR_INSUFFICIENT_BUFFER.
  EXPECT_EQ(GetModuleFileNameW(kernel32, nullptr, 0), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST_F(ModulesTest, ExportsFollowTheMachinesProfile) {
  struct Case {
    const char* profile;
    const char16_t* module;
    const char* function;
    FARPROC expected;  // null: the profile's system lacks it
  };
  // Casts a function pointer to FARPROC so a case can hold the address GetProcAddress must return:
  // the same function this test links against directly.
  const auto fn = [](auto* f) { return reinterpret_cast<FARPROC>(f); };
  const Case cases[] = {
      {"win10", u"kernel32", "SetDefaultDllDirectories", fn(&SetDefaultDllDirectories)},
      {"win10", u"kernel32", "LCIDToLocaleName", fn(&LCIDToLocaleName)},
      {"win10", u"kernel32", "IsWow64Process", fn(&IsWow64Process)},
      {"win10", u"advapi32", "RegDeleteKeyExW", fn(&RegDeleteKeyExW)},
      {"win10", u"advapi32", "SetEntriesInAclW", fn(&SetEntriesInAclW)},
      {"win10", u"advapi32", "FreeSid", fn(&FreeSid)},
      {"win7sp1", u"kernel32", "SetDefaultDllDirectories", fn(&SetDefaultDllDirectories)},
      {"win7", u"kernel32", "SetDefaultDllDirectories", nullptr},
      {"xpsp3", u"kernel32", "LCIDToLocaleName", nullptr},
      {"xpsp3", u"advapi32", "RegDeleteKeyExW", nullptr},
      {"xpsp3", u"advapi32", "RegGetKeySecurity", fn(&RegGetKeySecurity)},
      {"win98", u"kernel32", "IsWow64Process", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.profile) + " " + c.function);
    // Each case makes its own TempMachine, which switches the current machine for its lifetime, so
    // the lookup sees that case's profile.
    nx::test::TempMachine machine(c.profile);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(GetModuleHandleW(c.module), c.function), c.expected);
    EXPECT_EQ(GetLastError(), c.expected ? ERROR_SUCCESS : ERROR_PROC_NOT_FOUND);
  }
}

TEST_F(ModulesTest, GetProcAddressRefusesWhatNoModuleExports) {
  const HMODULE kernel32 = GetModuleHandleW(u"kernel32");
  struct Case {
    HMODULE module;
    LPCSTR name;
    DWORD error;
  };
  // Each case fails for a different reason: unknown name, wrong case, an ordinal, an export that
  // belongs to another module, the executable, and an unknown handle. Only the last is a module
  // error.
  const Case cases[] = {
      {kernel32, "NoSuchFunction", ERROR_PROC_NOT_FOUND},
      {kernel32, "setdefaultdlldirectories", ERROR_PROC_NOT_FOUND},  // names are case-sensitive
      {kernel32, reinterpret_cast<LPCSTR>(std::uintptr_t{5}), ERROR_PROC_NOT_FOUND},  // ordinal
      {GetModuleHandleW(u"advapi32"), "SetDefaultDllDirectories", ERROR_PROC_NOT_FOUND},
      {GetModuleHandleW(nullptr), "SetDefaultDllDirectories", ERROR_PROC_NOT_FOUND},
      {reinterpret_cast<HMODULE>(0x1234), "SetDefaultDllDirectories", ERROR_MOD_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(c.module, c.name), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST_F(ModulesTest, SetDefaultDllDirectoriesAcceptsOnlySearchFlags) {
  for (DWORD ok : {LOAD_LIBRARY_SEARCH_SYSTEM32, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS,
                   LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS})
    EXPECT_TRUE(SetDefaultDllDirectories(ok)) << ok;
  // Zero and flags outside the search set are refused with ERROR_INVALID_PARAMETER, while the
  // search flags may be combined.
  for (DWORD bad : {0u, 0x1u, 0x800u | 0x8u}) {
    EXPECT_FALSE(SetDefaultDllDirectories(bad)) << bad;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

// Loading by full path in another case, loading by bare name with SYSTEM32 search, and a plain
// lookup all give one handle. Two FreeLibrary calls succeed yet leave the module in place, and a
// null name is an argument error.
TEST_F(ModulesTest, SystemModulesLoadAndNeverUnload) {
  const HMODULE shell32 = LoadLibraryW(u"C:\\Windows\\System32\\SHELL32.dll");
  EXPECT_EQ(shell32, GetModuleHandleW(u"shell32"));
  EXPECT_EQ(LoadLibraryExW(u"shell32", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32), shell32);
  EXPECT_TRUE(FreeLibrary(shell32));
  EXPECT_TRUE(FreeLibrary(shell32));
  EXPECT_EQ(GetModuleHandleW(u"shell32.dll"), shell32);
  EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Returned through the registered export so the test can tell that the pointer it got leads here.
DWORD mappedLocale() { return 1049; }

class StandInTest : public ModulesTest {
 protected:
  // Registers only a name and its export table. Loading still needs a matching file on the
  // machine, as the tests below show.
  void SetUp() override {
    nx::modules::registerStandIn(u"NxRtMui.dll",
                                 {{"RtMUIGetMappedLocale", reinterpret_cast<FARPROC>(&mappedLocale)}});
  }
  // The spelling GetModuleFileNameW must report, whatever case a load used.
  const std::u16string path_ = u"C:\\Program Files\\Norvex\\ZHQ\\NxRtMui.dll";
};

TEST_F(StandInTest, LoadsOnlyWhereTheFileExists) {
  SetLastError(0);
  // The name is registered but no file is placed yet, so loading fails.
  EXPECT_EQ(LoadLibraryW(path_.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  placeFile("Program Files/Norvex/ZHQ/NxRtMui.dll");
  placeFile("Program Files/Norvex/ZHQ/Unregistered.dll");
  EXPECT_EQ(LoadLibraryW(u"C:\\Program Files\\Norvex\\ZHQ\\Unregistered.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

  // This path differs from the placed file only in case, and it still matches.
  const HMODULE module = LoadLibraryW(u"c:\\program files\\norvex\\zhq\\NXRTMUI.DLL");
  ASSERT_NE(module, nullptr);
  const auto fn = procAs<DWORD (*)()>(GetProcAddress(module, "RtMUIGetMappedLocale"));
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn(), 1049u);
  EXPECT_EQ(GetProcAddress(module, "Other"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_EQ(moduleFileName(module), path_);  // the spelling on the machine
  EXPECT_EQ(GetModuleHandleW(u"nxrtmui"), module);
}

TEST_F(StandInTest, StaysLoadedUntilEveryLoadIsFreed) {
  placeFile("Program Files/Norvex/ZHQ/NxRtMui.dll");
  const HMODULE first = LoadLibraryW(path_.c_str());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(LoadLibraryW(path_.c_str()), first);
  // The two loads plus this counted GetModuleHandleExW make three references, so three FreeLibrary
  // calls are needed. GetModuleHandleW adds none, which is why the loop finds the module until the
  // last free.
  HMODULE counted = nullptr;
  EXPECT_TRUE(GetModuleHandleExW(0, u"NxRtMui.dll", &counted));
  EXPECT_EQ(counted, first);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(GetModuleHandleW(u"NxRtMui.dll"), first) << i;
    EXPECT_TRUE(FreeLibrary(first));
  }
  // After the third free the module is gone: the lookup, its export and a further free all fail.
  EXPECT_EQ(GetModuleHandleW(u"NxRtMui.dll"), nullptr);
  EXPECT_EQ(GetProcAddress(first, "RtMUIGetMappedLocale"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_FALSE(FreeLibrary(first));
}

TEST_F(StandInTest, BareNamesFollowTheSearchFolders) {
  placeFile("Windows/System32/NxRtMui.dll");
  // A bare name under the default search flags finds the file in System32.
  const HMODULE module = LoadLibraryW(u"NxRtMui.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(moduleFileName(module), u"C:\\Windows\\System32\\NxRtMui.dll");
  FreeLibrary(module);
  // Asked for the application folder only, System32 is not searched.
  EXPECT_EQ(LoadLibraryExW(u"NxRtMui.dll", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  // The default flags govern later plain LoadLibraryW calls. Application folder alone misses the
  // System32 file, and SYSTEM32 finds it again.
  EXPECT_TRUE(SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_APPLICATION_DIR));
  EXPECT_EQ(LoadLibraryW(u"NxRtMui"), nullptr);
  EXPECT_TRUE(SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32));
  EXPECT_NE(LoadLibraryW(u"NxRtMui"), nullptr);
}

TEST_F(StandInTest, FilesOutsideTheSearchFoldersNeedAPath) {
  placeFile("Program Files/Norvex/ZHQ/NxRtMui.dll");
  // The file lies only in a program folder that the bare-name search does not cover.
  EXPECT_EQ(LoadLibraryW(u"NxRtMui.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

}  // namespace
