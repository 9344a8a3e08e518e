// Granite::FileVersionInfo and SystemFileVersionInfo over files of a test machine.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "FileVersionInfo.h"
#include "TempMachine.h"
#include "nxwin/errors.h"
#include "nxwin/pe_image.h"

namespace fs = std::filesystem;
using Granite::FileVersionInfo;
using Granite::SystemFileVersionInfo;
using nx::version::ImageKind;
using nx::version::VersionResource;

namespace {

// Fixture on a MachineTest machine; write() plants a PE32+ image carrying a version resource under
// C:\Tools and hands back the Windows path that LoadVersionInfo expects.
class FileVersionInfoTest : public nx::test::MachineTest {
 protected:
  // Writes C:\Tools\<name> carrying `resource`; returns its Windows path.
  std::u16string write(const std::string& name, const VersionResource& resource) {
    // create_directories also succeeds when the folder already exists, so several writes in one
    // test share C:\Tools.
    fs::create_directories(machine_.driveC() / "Tools");
    // EXPECT and not ASSERT, as ASSERT cannot return from a function with a value; after a failed
    // write the path is still returned and the load that follows fails.
    EXPECT_TRUE(nx::version::writePeImage(machine_.driveC() / "Tools" / name, resource,
                                          ImageKind::Pe32Plus));
    // The name is widened one byte per character, which only fits ASCII names.
    return u"C:\\Tools\\" + std::u16string(name.begin(), name.end());
  }
};

TEST_F(FileVersionInfoTest, ReadsStringsOfTheFirstTranslationThatHasThem) {
  VersionResource r;
  r.stringTables.push_back({0x0407, 1252, {{u"FileDescription", u"Beschreibung"}}});
  r.stringTables.push_back(
      {0x0409, 1200, {{u"FileDescription", u"Description"}, {u"ProductVersion", u"7.2.0.15"}}});
  // The German table is listed first, so it is searched first: FileDescription comes from it,
  // while ProductVersion, absent there, falls through to the 0x0409/1200 table.
  r.translations = {{0x0407, 1252}, {0x0409, 1200}};
  FileVersionInfo info;
  ASSERT_TRUE(info.LoadVersionInfo(write("two.dll", r)));
  EXPECT_EQ(info.QueryStringValue(u"FileDescription"), u"Beschreibung");
  EXPECT_EQ(info.QueryStringValue(u"ProductVersion"), u"7.2.0.15");  // only the second has it
  // A name in no table gives empty text, not a failure.
  EXPECT_EQ(info.QueryStringValue(u"CompanyName"), u"");
}

TEST_F(FileVersionInfoTest, StringsWithoutATranslationTableAreNotFound) {
  // forModule builds string tables together with their translation list; clearing the list leaves
  // the strings present but unreachable.
  VersionResource r = VersionResource::forModule("1.0", "1.0");
  r.translations.clear();
  FileVersionInfo info;
  ASSERT_TRUE(info.LoadVersionInfo(write("untranslated.dll", r)));
  EXPECT_EQ(info.QueryStringValue(u"ProductVersion"), u"");
}

TEST_F(FileVersionInfoTest, FilesWithoutAResourceAnswerNothing) {
  std::ofstream(machine_.driveC() / "readme.txt") << "not an image";
  // A file that is not an image and a path that names nothing fail the same way.
  for (const char16_t* path : {u"C:\\readme.txt", u"C:\\missing.dll"}) {
    FileVersionInfo info;
    EXPECT_FALSE(info.LoadVersionInfo(path));
    EXPECT_EQ(info.QueryStringValue(u"ProductVersion"), u"");
    // A failed load leaves the object free to load another file.
    EXPECT_TRUE(info.LoadVersionInfo(write("later.dll", VersionResource::forModule("3.0", "3.1"))));
    // forModule's second argument is what ProductVersion reports, here "3.1".
    EXPECT_EQ(info.QueryStringValue(u"ProductVersion"), u"3.1");
  }
}

// After one successful load, every later load fails, even of the same file, and the first file's
// strings stay.
TEST_F(FileVersionInfoTest, AnObjectLoadsOnce) {
  FileVersionInfo info;
  ASSERT_TRUE(info.LoadVersionInfo(write("first.dll", VersionResource::forModule("1.0", "1.1"))));
  EXPECT_FALSE(info.LoadVersionInfo(write("second.dll", VersionResource::forModule("2.0", "2.1"))));
  EXPECT_FALSE(info.LoadVersionInfo(u"C:\\Tools\\first.dll"));
  EXPECT_EQ(info.QueryStringValue(u"ProductVersion"), u"1.1");
}

TEST_F(FileVersionInfoTest, SystemFilesComeFromTheSystemFolder) {
  SystemFileVersionInfo info;
  ASSERT_TRUE(info.LoadVersionInfo(u"kernel32.dll"));
  // The default SystemFileVersionInfo looks the bare name up in the machine's system folder, where
  // kernel32.dll reports 10.0.19041.1.
  EXPECT_EQ(info.QueryStringValue(u"ProductVersion"), u"10.0.19041.1");
  EXPECT_EQ(info.QueryStringValue(u"OriginalFilename"), u"kernel32.dll");
}

// A shell whose answers a test scripts; the strings it hands out are the task allocator's,
// as the caller frees them with CoTaskMemFree.
class ScriptedShell : public Granite::ShlObjAPI {
 public:
  // Answers are used in call order, indexed by calls; at() throws std::out_of_range once calls run
  // past the list.
  std::vector<std::u16string> answers;  // an empty answer is a failure
  int calls = 0;

  HRESULT GetKnownFolderPath(REFKNOWNFOLDERID folderId, DWORD flags, HANDLE token, PWSTR* path) override {
    // Only the system folder may be asked for, with no flags and no token.
    EXPECT_EQ(std::memcmp(&folderId, &FOLDERID_System, sizeof(GUID)), 0);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(token, nullptr);
    const std::u16string answer = answers.at(static_cast<std::size_t>(calls++));
    if (answer.empty()) {
      *path = nullptr;
      return E_FAIL;
    }
    *path = static_cast<PWSTR>(CoTaskMemAlloc((answer.size() + 1) * sizeof(char16_t)));
    std::memcpy(*path, answer.c_str(), (answer.size() + 1) * sizeof(char16_t));
    return S_OK;
  }
};

TEST_F(FileVersionInfoTest, SystemFolderIsAskedUntilFoundThenCached) {
  write("tool.dll", VersionResource::forModule("4.0", "4.2"));
  auto shell = std::make_shared<ScriptedShell>();
  // The first answer fails, the second names C:\Tools, where tool.dll was written.
  shell->answers = {u"", u"C:\\Tools"};
  SystemFileVersionInfo info(shell);
  // Without a system folder the path is "\tool.dll", which names no file.
  EXPECT_FALSE(info.LoadVersionInfo(u"tool.dll"));
  EXPECT_TRUE(info.LoadVersionInfo(u"tool.dll"));
  EXPECT_EQ(info.QueryStringValue(u"ProductVersion"), u"4.2");
  EXPECT_FALSE(info.LoadVersionInfo(u"tool.dll"));  // loaded already; the cached folder is used
  // Two calls: the failed answer was not kept, the second one was, so the third load never asked.
  EXPECT_EQ(shell->calls, 2);
}

}  // namespace
