// Files opened and looked at through a folder mapped once: they must be the files that
// CreateFileW and the full mapping of each path would find.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "TempMachine.h"
#include "nxwin/errors.h"
#include "nxwin/files.h"
#include "nxwin/machine.h"
#include "nxwin/resolved_folder.h"

using nx::files::ResolvedFolder;
using nx::test::MachineTest;

namespace {

constexpr const char16_t* kFolder = u"C:\\ProgramData\\Logs";
constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;

class ResolvedFolderTest : public MachineTest {
 protected:
  void SetUp() override { std::filesystem::create_directories(host()); }
  std::filesystem::path host() const { return *nx::machine::hostPath(kFolder); }
  void place(const std::string& name, const std::string& bytes) {
    std::ofstream(host() / name, std::ios::binary) << bytes;
  }
  std::string contents(const std::string& name) const {
    std::ifstream in(host() / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(host()), {}));
  }
};

void put(HANDLE h, const std::string& bytes) {
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
}

}  // namespace

// The folder is matched without regard to case once; every disposition then behaves as
// CreateFileW on the whole path, including a file that exists in another spelling.
TEST_F(ResolvedFolderTest, DispositionsMatchCreateFileAlsoForAnotherSpelling) {
  struct Case {
    const char* what;
    const char* present;  // name on disk, or null
    DWORD disposition;
    bool opens;
    DWORD lastError;
    const char* after;  // the file's bytes afterwards (written: "w")
  };
  const Case cases[] = {
      {"open existing", "a.log", OPEN_EXISTING, true, ERROR_SUCCESS, "oldw"},
      {"open existing, other case", "A.LOG", OPEN_EXISTING, true, ERROR_SUCCESS, "oldw"},
      {"open missing", nullptr, OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, nullptr},
      {"create always on existing", "a.log", CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, "w"},
      {"create always, other case", "A.Log", CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, "w"},
      {"create always on missing", nullptr, CREATE_ALWAYS, true, ERROR_SUCCESS, "w"},
      {"create new on existing", "A.LOG", CREATE_NEW, false, ERROR_FILE_EXISTS, "old"},
      {"truncate existing", "a.log", TRUNCATE_EXISTING, true, ERROR_SUCCESS, "w"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(host());
    std::filesystem::create_directories(host());
    if (c.present) place(c.present, "old");
    // Mapped through another spelling of the folder, as a caller may write it.
    ResolvedFolder folder(u"c:\\programdata\\LOGS\\");
    ASSERT_FALSE(folder.empty());
    HANDLE h = folder.createFile(u"a.log", kReadWrite, kShareAll, c.disposition, FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(GetLastError(), c.lastError);
    ASSERT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
    if (h != INVALID_HANDLE_VALUE) {
      SetFilePointer(h, 0, nullptr, FILE_END);
      put(h, "w");
      CloseHandle(h);
    }
    EXPECT_EQ(entries(), c.present || c.after ? 1u : 0u);  // never a second spelling
    if (c.after) {
      EXPECT_EQ(contents(c.present ? c.present : "a.log"), c.after);
    }
  }
}

TEST_F(ResolvedFolderTest, RefusesWhatIsNotAFileOfTheFolder) {
  ResolvedFolder folder(kFolder);
  std::filesystem::create_directories(host() / "sub");
  for (const char16_t* name : {u"", u"..", u"sub\\a.log", u"../a.log"}) {
    EXPECT_EQ(folder.createFile(name, kReadWrite, kShareAll, CREATE_ALWAYS, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  }
  // A folder in place of the file fails as CreateFileW fails on it.
  EXPECT_EQ(CreateFileW(u"C:\\ProgramData\\Logs\\sub", kReadWrite, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  const DWORD byPath = GetLastError();
  EXPECT_EQ(folder.createFile(u"sub", kReadWrite, kShareAll, OPEN_EXISTING, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), byPath);
  EXPECT_EQ(folder.createFile(u"a.log", GENERIC_READ, kShareAll, TRUNCATE_EXISTING, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(ResolvedFolder(u"D:\\elsewhere").empty());
}

TEST_F(ResolvedFolderTest, FolderRemovedAfterMappingFailsAsAMissingPath) {
  ResolvedFolder folder(kFolder);
  std::filesystem::remove_all(host());
  EXPECT_EQ(folder.createFile(u"a.log", kReadWrite, kShareAll, CREATE_ALWAYS, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

// The sharing rules of the handles of this process hold for files opened either way.
TEST_F(ResolvedFolderTest, SharingModesMeetHandlesOpenedByWindowsPath) {
  place("a.log", "x");
  HANDLE exclusive = CreateFileW(u"C:\\ProgramData\\Logs\\a.log", kReadWrite, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  ResolvedFolder folder(kFolder);
  EXPECT_EQ(folder.createFile(u"a.log", kReadWrite, kShareAll, OPEN_EXISTING, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(exclusive);
}

TEST_F(ResolvedFolderTest, StampChangesWithEveryRewriteAndFindsAnotherSpelling) {
  ResolvedFolder folder(kFolder);
  EXPECT_FALSE(folder.stamp(u"log.ini"));
  place("LOG.INI", "[Config]\n");  // a new entry of the folder: the name is mapped again
  const auto first = folder.stamp(u"log.ini");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size, 9u);
  EXPECT_EQ(folder.stamp(u"log.ini"), first);  // nothing changed
  EXPECT_EQ(nx::files::stampOf(u"C:\\ProgramData\\Logs\\log.ini"), first);

  std::ofstream(host() / "LOG.INI", std::ios::binary | std::ios::app) << "A=1\n";  // in place, longer
  const auto grown = folder.stamp(u"log.ini");
  ASSERT_TRUE(grown);
  EXPECT_NE(grown, first);

  place("new.tmp", "[Config]\nA=2\n");  // replaced by rename, same size
  std::filesystem::rename(host() / "new.tmp", host() / "LOG.INI");
  const auto replaced = folder.stamp(u"log.ini");
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->size, grown->size);
  EXPECT_NE(replaced, grown);

  std::filesystem::remove(host() / "LOG.INI");
  EXPECT_FALSE(folder.stamp(u"log.ini"));
  std::filesystem::create_directories(host() / "log.ini");
  EXPECT_FALSE(folder.stamp(u"log.ini"));  // a folder is no file
  EXPECT_FALSE(nx::files::stampOf(u"C:\\ProgramData\\Logs\\log.ini"));
}
