/*
 * Checks the emulated file and folder calls against a fresh machine whose C: drive is the host
 * folder machine_.driveC(), as the first test shows by writing f.txt through the host and finding
 * it as C:\ProgramData\F.TXT. The tests cover attributes, single and recursive directory creation,
 * and known-folder lookups through three calls. Names resolve without regard to case, and each
 * failing call is checked for its last error as well as its result.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "TempMachine.h"
#include "nxwin/errors.h"
#include "nxwin/files.h"
#include "nxwin/known_folders.h"

using nx::test::MachineTest;

TEST_F(MachineTest, AttributesTellFoldersFilesAndMissingNames) {
  std::ofstream(machine_.driveC() / "ProgramData" / "f.txt") << "x";
  // A folder reports FILE_ATTRIBUTE_DIRECTORY with no other bits; F.TXT finds f.txt without regard
  // to case.
  EXPECT_EQ(GetFileAttributesW(u"C:\\ProgramData"), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesW(u"C:\\ProgramData\\F.TXT") & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_NE(GetFileAttributesW(u"C:\\ProgramData\\F.TXT"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW(u"C:\\ProgramData\\none"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A missing leaf gives ERROR_FILE_NOT_FOUND; a missing folder on the way gives
  // ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(GetFileAttributesW(u"C:\\none\\none"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(MachineTest, CreateDirectoryNeedsItsParent) {
  EXPECT_TRUE(CreateDirectoryW(u"C:\\ProgramData\\A", nullptr));
  // "a" names the same folder as "A".
  EXPECT_FALSE(CreateDirectoryW(u"C:\\ProgramData\\a", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(CreateDirectoryW(u"C:\\ProgramData\\B\\C", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // DeleteFileW refuses a folder; only RemoveDirectoryW removes it.
  EXPECT_FALSE(DeleteFileW(u"C:\\ProgramData\\A"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(RemoveDirectoryW(u"C:\\ProgramData\\A"));
}

TEST_F(MachineTest, CreateDirectoryExBuildsEveryParent) {
  const auto root = machine_.driveC() / "ProgramData";
  std::ofstream(root / "blocker") << "file";
  struct Case {
    const char16_t* path;
    int result;
  };
  // Cases run in order: the second names the first's path in other case. blocker is a file, so it
  // cannot be a folder or a parent; relative paths and the unmapped Q: drive are refused.
  const Case cases[] = {
      {u"C:\\ProgramData\\Norvex\\NXLOGS\\Group\\module", ERROR_SUCCESS},
      {u"C:\\programdata\\NORVEX\\nxlogs\\group\\MODULE", ERROR_ALREADY_EXISTS},
      {u"C:\\ProgramData\\blocker", ERROR_FILE_EXISTS},
      {u"C:\\ProgramData\\blocker\\sub", ERROR_PATH_NOT_FOUND},
      {u"ProgramData\\relative", ERROR_BAD_PATHNAME},
      {u"Q:\\elsewhere", ERROR_PATH_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path)));
    EXPECT_EQ(SHCreateDirectoryExW(nullptr, c.path, nullptr), c.result);
    // SHCreateDirectoryExW returns its code and also sets the last error to it.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.result));
  }
  EXPECT_TRUE(std::filesystem::is_directory(root / "Norvex" / "NXLOGS" / "Group" / "module"));
  // The prefix plus a 260-character name is longer than MAX_PATH.
  const std::u16string tooLong = u"C:\\ProgramData\\" + std::u16string(260, u'x');
  EXPECT_EQ(SHCreateDirectoryExW(nullptr, tooLong.c_str(), nullptr), ERROR_FILENAME_EXCED_RANGE);
}

TEST_F(MachineTest, KnownFoldersAnswerInAllThreeForms) {
  struct Case {
    const KNOWNFOLDERID* id;
    int csidl;
    const char16_t* path;
  };
  const Case cases[] = {
      {&FOLDERID_System, CSIDL_SYSTEM, u"C:\\Windows\\System32"},
      {&FOLDERID_ProgramData, CSIDL_COMMON_APPDATA, u"C:\\ProgramData"},
      {&FOLDERID_ProgramFiles, CSIDL_PROGRAM_FILES, u"C:\\Program Files"},
      {&FOLDERID_ProgramFilesX86, CSIDL_PROGRAM_FILESX86, u"C:\\Program Files (x86)"},
      {&FOLDERID_ProgramFilesCommon, CSIDL_PROGRAM_FILES_COMMON, u"C:\\Program Files\\Common Files"},
      {&FOLDERID_ProgramFilesCommonX86, CSIDL_PROGRAM_FILES_COMMONX86,
       u"C:\\Program Files (x86)\\Common Files"},
  };
  for (const auto& c : cases) {
    PWSTR known = nullptr;
    ASSERT_EQ(SHGetKnownFolderPath(*c.id, 0, nullptr, &known), S_OK);
    EXPECT_EQ(std::u16string(known), c.path);
    // SHGetKnownFolderPath allocates the string, so CoTaskMemFree releases it.
    CoTaskMemFree(known);
    char16_t buffer[MAX_PATH];
    EXPECT_EQ(SHGetFolderPathW(nullptr, c.csidl, nullptr, SHGFP_TYPE_CURRENT, buffer), S_OK);
    EXPECT_EQ(std::u16string(buffer), c.path);
    EXPECT_TRUE(SHGetSpecialFolderPathW(nullptr, buffer, c.csidl, FALSE));
    EXPECT_EQ(std::u16string(buffer), c.path);
  }
  const GUID unknown{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  // Starting non-null shows that a failing call resets the output to nullptr.
  PWSTR none = reinterpret_cast<PWSTR>(1);
  EXPECT_EQ(SHGetKnownFolderPath(unknown, 0, nullptr, &none), E_INVALIDARG);
  EXPECT_EQ(none, nullptr);
  char16_t buffer[MAX_PATH];
  // A CSIDL outside the table is refused.
  EXPECT_EQ(SHGetFolderPathW(nullptr, 99, nullptr, SHGFP_TYPE_CURRENT, buffer), E_INVALIDARG);
}

TEST_F(MachineTest, MissingKnownFolderIsCreatedOnlyWhenAsked) {
  std::filesystem::remove_all(machine_.driveC() / "ProgramData");
  PWSTR path = nullptr;
  // Without a creation flag, a missing folder is reported as ERROR_FILE_NOT_FOUND wrapped in an
  // HRESULT, and no string is returned.
  EXPECT_EQ(SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &path),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(path, nullptr);
  char16_t buffer[MAX_PATH];
  EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, buffer, CSIDL_COMMON_APPDATA, FALSE));
  // SHGetFolderPathW answers S_FALSE for the missing folder rather than a failure code.
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, buffer), S_FALSE);

  // KF_FLAG_CREATE makes the folder before answering.
  ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_ProgramData, KF_FLAG_CREATE, nullptr, &path), S_OK);
  CoTaskMemFree(path);
  EXPECT_TRUE(std::filesystem::is_directory(machine_.driveC() / "ProgramData"));
}
