/*
 * Checks CreateFileW and the handle calls built on it on a fresh machine: every creation
 * disposition on a missing and an existing file, errors for bad paths, the file pointer and end of
 * file, access rights and sharing, and case-blind names. The helpers open with read/write access
 * and read/write sharing by default, write with the full byte count asserted, and read a file back
 * whole, giving "<missing>" when it cannot be opened.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "TempMachine.h"
#include "nxwin/errors.h"
#include "nxwin/files.h"

using nx::test::MachineTest;

namespace {

constexpr const char16_t* kFile = u"C:\\ProgramData\\data.bin";
constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
// No FILE_SHARE_DELETE, so any open handle blocks deletion.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;

HANDLE open(const char16_t* path, DWORD disposition, DWORD access = kReadWrite,
            DWORD share = kShareAll) {
  return CreateFileW(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void put(HANDLE h, const std::string& bytes) {
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
  ASSERT_EQ(written, bytes.size());
}

std::string readAll(const char16_t* path) {
  HANDLE h = open(path, OPEN_EXISTING, GENERIC_READ);
  if (h == INVALID_HANDLE_VALUE) return "<missing>";
  // GetFileSize sizes the buffer; the resize keeps only the bytes ReadFile reports.
  std::string out(GetFileSize(h, nullptr), '\0');
  DWORD read = 0;
  ReadFile(h, out.data(), static_cast<DWORD>(out.size()), &read, nullptr);
  CloseHandle(h);
  out.resize(read);
  return out;
}

}  // namespace

// Each disposition on a missing and on an existing file: outcome, last error, content.
TEST_F(MachineTest, DispositionsFollowWindowsRules) {
  struct Case {
    DWORD disposition;
    bool existing;
    bool opens;
    DWORD lastError;
    const char* contentAfter;  // after opening (and closing) the file that held "old"
  };
  const Case cases[] = {
      {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
      {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "<missing>"},
      {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
      {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "<missing>"},
      {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "disposition " << c.disposition << " existing " << c.existing);
    // Starts with no file; the result is ignored because the file may already be absent.
    DeleteFileW(kFile);
    if (c.existing) {
      HANDLE h = open(kFile, CREATE_NEW);
      put(h, "old");
      CloseHandle(h);
    }
    // Seeds the last error with a value no case expects, so an expected ERROR_SUCCESS proves
    // CreateFileW set it.
    SetLastError(12345);
    HANDLE h = open(kFile, c.disposition);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
    EXPECT_EQ(GetLastError(), c.lastError);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    // Example: CREATE_ALWAYS on "old" opens, reports ERROR_ALREADY_EXISTS and leaves the file
    // empty.
    EXPECT_EQ(readAll(kFile), c.contentAfter);
  }
}

TEST_F(MachineTest, MissingFolderAndFolderAsFileAreReported) {
  EXPECT_EQ(open(u"C:\\NoSuchFolder\\x.txt", OPEN_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // A folder opened as a file is refused with ERROR_ACCESS_DENIED.
  EXPECT_EQ(open(u"C:\\ProgramData", OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(open(u"Q:\\x.txt", OPEN_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // TRUNCATE_EXISTING without GENERIC_WRITE is refused as a bad parameter.
  EXPECT_EQ(CreateFileW(kFile, GENERIC_READ, 0, nullptr, TRUNCATE_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(MachineTest, FilePointerSizeAndEndOfFile) {
  HANDLE h = open(kFile, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  put(h, "0123456789");
  EXPECT_EQ(GetFileSize(h, nullptr), 10u);

  // Writing "ab" at 4 gives "0123ab6789" and leaves the pointer at 6.
  EXPECT_EQ(SetFilePointer(h, 4, nullptr, FILE_BEGIN), 4u);
  put(h, "ab");
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 6u);
  // 3 bytes back from the end of 10 is 7.
  EXPECT_EQ(SetFilePointer(h, -3, nullptr, FILE_END), 7u);
  // Cuts the file at the pointer, leaving "0123ab6".
  EXPECT_TRUE(SetEndOfFile(h));
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_END), 7u);

  // A seek before the start fails and leaves the pointer where it was.
  EXPECT_EQ(SetFilePointer(h, -100, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 7u);

  LONG high = 1;  // 4 GiB + 2: the high part carries the upper bits
  // Only the low 32 bits come back; the high part is written back through high.
  EXPECT_EQ(SetFilePointer(h, 2, &high, FILE_BEGIN), 2u);
  EXPECT_EQ(high, 1);
  EXPECT_TRUE(FlushFileBuffers(h));
  CloseHandle(h);
  // The seek beyond the end wrote nothing, so the file keeps its 7 bytes.
  EXPECT_EQ(readAll(kFile), "0123ab6");
}

TEST_F(MachineTest, AccessRightsAndSharingAreEnforced) {
  HANDLE reader = open(kFile, CREATE_ALWAYS, GENERIC_READ, FILE_SHARE_READ);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  DWORD written = 7;
  // A handle opened for reading only cannot write, and written is reset from 7 to 0.
  EXPECT_FALSE(WriteFile(reader, "x", 1, &written, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(written, 0u);

  // The reader shares reading only: a writer is refused, another reader is admitted.
  EXPECT_EQ(open(kFile, OPEN_EXISTING, GENERIC_WRITE, kShareAll), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  // The second reader shares everything and the first reader shares reading, so it is admitted.
  HANDLE second = open(kFile, OPEN_EXISTING, GENERIC_READ, kShareAll);
  EXPECT_NE(second, INVALID_HANDLE_VALUE);
  // Without FILE_SHARE_DELETE an open file cannot be deleted.
  EXPECT_FALSE(DeleteFileW(kFile));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  CloseHandle(second);
  CloseHandle(reader);

  HANDLE writer = open(kFile, OPEN_EXISTING, GENERIC_WRITE, kShareAll);
  EXPECT_NE(writer, INVALID_HANDLE_VALUE);
  CloseHandle(writer);
  // Deletion succeeds once every handle is closed.
  EXPECT_TRUE(DeleteFileW(kFile));
  // The writer handle is already closed, so closing it again fails.
  EXPECT_FALSE(CloseHandle(writer));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(MachineTest, NamesMatchWithoutRegardToCase) {
  HANDLE h = open(u"C:\\programdata\\Data.BIN", CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  put(h, "x");
  CloseHandle(h);
  EXPECT_EQ(readAll(u"c:\\PROGRAMDATA\\DATA.bin"), "x");
  // On the host the file keeps the case used when it was created.
  EXPECT_TRUE(std::filesystem::exists(machine_.driveC() / "ProgramData" / "Data.BIN"));
}
