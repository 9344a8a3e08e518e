/*
 * Tests the reg tool's import and export of .reg scripts against a temporary machine. Each test
 * writes a script or sets up keys, runs reg as a command, then checks the exit code, the printed
 * text, the stored types and bytes, or whole exported files. A round trip is judged by byte-equal
 * files, so export must reproduce the script's key order, value order, escapes and line wrapping
 * exactly. Failure tests compare full registry snapshots from before and after, so an import that
 * fails part way must leave nothing behind.
 */
#include <gtest/gtest.h>

#include "RegToolHelpers.h"
#include "TempMachine.h"
#include "nxwin/text.h"

using nx::test::bytesOf;
using nx::test::readBytes;
using nx::test::reg;
using nx::test::registrySnapshot;
using nx::test::storedKeyExists;
using nx::test::storedValue;
using nx::test::writeBytes;
using nx::tools::regFileBytes;

namespace {

class RegImportExportTest : public nx::test::MachineTest {
 protected:
  // Scripts and exports sit beside the machine's root folder, not inside it, so they are never
  // part of the registry being tested.
  std::filesystem::path file(const std::string& name) const {
    return machine_.root().parent_path() / name;
  }
  std::string path(const std::string& name) const { return file(name).string(); }

  // regFileBytes turns the script text into the bytes of a .reg file; the byte-equal export checks
  // compare against exactly these bytes.
  void writeScript(const std::string& name, std::u16string_view text) const {
    writeBytes(file(name), regFileBytes(text));
  }
};

// Every value type as regedit writes it: escapes, non-ASCII text, wrapped hex, hex(1) for a
// string that would break its line, nested and empty keys.
constexpr std::u16string_view kEveryType =
    u"Windows Registry Editor Version 5.00\r\n"
    u"\r\n"
    u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\NxTest]\r\n"
    u"@=\"top default\"\r\n"
    u"\"Str\"=\"say \\\"hi\\\" to C:\\\\Temp \u2013 caf\u00e9 \u65e5\u672c \U0001F600\"\r\n"
    u"\"Path\\\\Name \\\"q\\\"\"=\"\"\r\n"
    u"\"Expand\"=hex(2):25,00,53,00,79,00,73,00,74,00,65,00,6d,00,52,00,6f,00,6f,00,74,\\\r\n"
    u"  00,25,00,5c,00,78,00,00,00\r\n"
    u"\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
    u"\"Dword\"=dword:0000000a\r\n"
    u"\"Qword\"=hex(b):88,77,66,55,44,33,22,11\r\n"
    u"\"Binary\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\r\n"
    u"  16,17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27,28,29,2a,2b,2c,2d,2e,\\\r\n"
    u"  2f,30,31,32,33,34,35,36,37,38,39,3a,3b\r\n"
    u"\"None\"=hex(0):de,ad\r\n"
    u"\"EmptyNone\"=hex(0):\r\n"
    u"\"Lines\"=hex(1):61,00,0a,00,62,00,00,00\r\n"
    u"\"Big\"=hex(20000):01\r\n"
    u"\r\n"
    u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\NxTest\\Child]\r\n"
    u"@=\"child default\"\r\n"
    u"\r\n"
    u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\NxTest\\Child\\Grand]\r\n"
    u"\"Deep\"=dword:ffffffff\r\n"
    u"\r\n"
    u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\NxTest\\Cl\u00e9]\r\n"
    u"\r\n"
    u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\NxTest\\Empty]\r\n"
    u"\r\n";

// Whole-file equality after export means every escape, hex(n) form, wrapped hex line and empty key
// in kEveryType is written back in the same order and layout as it was read.
TEST_F(RegImportExportTest, EveryValueTypeSurvivesImportAndExportByteForByte) {
  writeScript("in.reg", kEveryType);
  auto r = reg({"import", path("in.reg")});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out, "The operation completed successfully.\n");

  r = reg({"export", "HKLM\\SOFTWARE\\NxTest", path("out.reg")});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(readBytes(file("out.reg")), readBytes(file("in.reg")));

  // The data landed with its types, not only as text that happens to come back.
  const auto str = storedValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\NxTest", u"Str");
  EXPECT_EQ(str.type, REG_SZ);
  EXPECT_EQ(nx::tools::utf16Text(str.data),
            std::u16string(u"say \"hi\" to C:\\Temp \u2013 caf\u00e9 \u65e5\u672c \U0001F600") +
                u'\0');
  const auto dword = storedValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\NxTest", u"Dword");
  EXPECT_EQ(dword.type, REG_DWORD);
  // dword:0000000a is stored little-endian, so 10 becomes the bytes 0a,00,00,00.
  EXPECT_EQ(dword.data, (std::vector<BYTE>{10, 0, 0, 0}));
  // The script's quoted name carries escaped backslash and quotes; only the unescaped name
  // Path\Name "q" finds the value.
  EXPECT_EQ(storedValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\NxTest", u"Path\\Name \"q\"").type, REG_SZ);
  // The digits in hex(20000) are the type in hex, so the value's type is 0x20000 and not a known
  // REG_ constant.
  EXPECT_EQ(storedValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\NxTest", u"Big").type, 0x20000u);
  EXPECT_EQ(storedValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\NxTest\\Child\\Grand", u"Deep").data,
            (std::vector<BYTE>{0xFF, 0xFF, 0xFF, 0xFF}));
}

// Without /y an existing file is kept: the prompt text appears on stdout, the exit code is 1 and
// the old bytes stay.
TEST_F(RegImportExportTest, ExportRefusesToOverwriteWithoutConsentAndMissingKeysFail) {
  writeScript("in.reg", kEveryType);
  ASSERT_EQ(reg({"import", path("in.reg")}).rc, 0);
  writeBytes(file("old.reg"), bytesOf("keep me"));

  auto r = reg({"export", "HKLM\\SOFTWARE\\NxTest", path("old.reg")});
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.out.find("already exists. Overwrite (Yes/No)?"), std::string::npos);
  EXPECT_EQ(readBytes(file("old.reg")), bytesOf("keep me"));

  r = reg({"export", "HKLM\\SOFTWARE\\NxTest", path("old.reg"), "/y"});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(readBytes(file("old.reg")), readBytes(file("in.reg")));

  // A missing key fails before any file is opened, so none.reg must not exist afterwards.
  r = reg({"export", "HKLM\\SOFTWARE\\NoSuchKey", path("none.reg")});
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.err, "ERROR: The system was unable to find the specified registry key or value.\n");
  EXPECT_FALSE(std::filesystem::exists(file("none.reg")));
}

TEST_F(RegImportExportTest, ScriptsDeleteKeysAndValues) {
  // Gone gets a subkey Deep, so deleting [-...\Gone] has to remove a whole tree and not just an
  // empty key.
  ASSERT_EQ(reg({"add", "HKLM\\SOFTWARE\\Gone\\Deep", "/v", "x", "/d", "1", "/f"}).rc, 0);
  ASSERT_EQ(reg({"add", "HKLM\\SOFTWARE\\Kept", "/v", "drop", "/d", "1", "/f"}).rc, 0);
  ASSERT_EQ(reg({"add", "HKLM\\SOFTWARE\\Kept", "/ve", "/d", "def", "/f"}).rc, 0);
  ASSERT_EQ(reg({"add", "HKLM\\SOFTWARE\\Kept", "/v", "stay", "/d", "1", "/f"}).rc, 0);
  // A key line starting with a minus deletes that key, and "name"=- or @=- deletes one value;
  // NeverThere and notThere do not exist, yet the import still has to succeed.
  writeScript("del.reg",
              u"Windows Registry Editor Version 5.00\r\n\r\n"
              u"[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Gone]\r\n\r\n"
              u"[-HKEY_LOCAL_MACHINE\\SOFTWARE\\NeverThere]\r\n\r\n"
              u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kept]\r\n"
              u"\"drop\"=-\r\n"
              u"@=-\r\n"
              u"\"notThere\"=-\r\n");
  const auto r = reg({"import", path("del.reg")});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_FALSE(storedKeyExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Gone"));
  // The deleted values read back with type 0xFFFFFFFF, unlike stay, which keeps its REG_SZ.
  EXPECT_EQ(storedValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kept", u"drop").type, 0xFFFFFFFFu);
  EXPECT_EQ(storedValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kept", u"").type, 0xFFFFFFFFu);
  EXPECT_EQ(storedValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kept", u"stay").type, REG_SZ);
}

TEST_F(RegImportExportTest, Regedit4ScriptsAreReadInTheAnsiCodePage) {
  // "café" in code page 1252, as a string and as REGEDIT4's ANSI hex(2) and hex(7) data;
  // LF line ends, comments, blanks and a continuation with trailing spaces.
  writeBytes(file("old.reg"),
             bytesOf("REGEDIT4\n"
                     "; written by hand\n"
                     "\n"
                     "  [HKEY_CURRENT_USER\\Software\\Caf\xe9]  \n"
                     "\"Name\" = \"caf\xe9\"\n"
                     "\"Exp\"=hex(2):25,41,25,e9,00\n"
                     "\"Multi\"=HEX(7):61,00,e9,00,\\   \n"
                     "    00\n"
                     "\"Num\"=DWORD:0000FF\n"));
  const auto r = reg({"import", path("old.reg")});
  ASSERT_EQ(r.rc, 0) << r.err;
  // Byte e9 in the key line is read in code page 1252, so the key is stored under a UTF-16 é.
  const std::u16string key = u"Software\\Caf\u00e9";
  const auto name = storedValue(HKEY_CURRENT_USER, key, u"Name");
  EXPECT_EQ(nx::tools::utf16Text(name.data), std::u16string(u"caf\u00e9") + u'\0');
  const auto exp = storedValue(HKEY_CURRENT_USER, key, u"Exp");
  EXPECT_EQ(exp.type, REG_EXPAND_SZ);
  // REGEDIT4 hex(2) data is single-byte text: 25,41,25,e9,00 is read as "%A%é" and stored widened
  // to UTF-16.
  EXPECT_EQ(exp.data, nx::tools::utf16Bytes(u"%A%\u00e9", true));
  const auto multi = storedValue(HKEY_CURRENT_USER, key, u"Multi");
  EXPECT_EQ(multi.type, REG_MULTI_SZ);
  // The explicit length 4 keeps both embedded nulls, so the expected data is "a", null, "é", null.
  EXPECT_EQ(multi.data, nx::tools::utf16Bytes(std::u16string(u"a\0\u00e9\0", 4), true));
  // DWORD: is matched without regard to case, and the six digits 0000FF still give 0xFF stored as
  // ff,00,00,00.
  EXPECT_EQ(storedValue(HKEY_CURRENT_USER, key, u"Num").data, (std::vector<BYTE>{0xFF, 0, 0, 0}));
}

// The body deletes Before and adds Bad, so an unchanged snapshot proves that a rejected header
// stops every line from running.
TEST_F(RegImportExportTest, FilesThatAreNoRegistryScriptFailAndChangeNothing) {
  ASSERT_EQ(reg({"add", "HKLM\\SOFTWARE\\Before", "/v", "v", "/d", "1", "/f"}).rc, 0);
  const std::u16string body =
      u"[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Before]\r\n"
      u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bad]\r\n"
      u"\"ok\"=dword:00000001\r\n";
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
  };
  // The header has to be the exact first line; near misses such as version 6.00, REGEDIT,
  // REGEDIT40 or a leading blank line are refused, as are an empty file and a big-endian UTF-16
  // byte-order mark.
  const Case cases[] = {
      {"no header", regFileBytes(body)},
      {"other version", regFileBytes(u"Windows Registry Editor Version 6.00\r\n" + body)},
      {"Windows 3.1 header", regFileBytes(u"REGEDIT\r\n" + body)},
      {"longer header word", regFileBytes(u"REGEDIT40\r\n" + body)},
      {"header not on the first line", regFileBytes(u"\r\nREGEDIT4\r\n" + body)},
      {"empty file", {}},
      {"big-endian UTF-16", {0xFE, 0xFF, 0x00, 0x57}},
  };
  // One snapshot taken before the loop is the reference for every case, so a change left by one
  // case would also fail the cases after it.
  const auto before = registrySnapshot();
  for (const auto& c : cases) {
    writeBytes(file("bad.reg"), c.bytes);
    const auto r = reg({"import", path("bad.reg")});
    EXPECT_EQ(r.rc, 1) << c.what;
    EXPECT_TRUE(r.err.starts_with("ERROR: Error accessing the registry.\n")) << c.what << r.err;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_TRUE(registrySnapshot() == before) << c.what;
  }

  // A file that cannot be opened gets its own message, distinct from the one for a file that is
  // not a script.
  const auto missing = reg({"import", path("missing.reg")});
  EXPECT_EQ(missing.rc, 1);
  EXPECT_EQ(missing.err,
            "ERROR: Error opening the file. There may be a disk or file system error.\n");
}

// "[HKEY_CLASSES_ROOT\k\k...]" with `n` components below the root.
std::u16string classesKeyLine(std::size_t n) {
  // For example, n = 2 gives "[HKEY_CLASSES_ROOT\k\k]\r\n".
  std::u16string line = u"[HKEY_CLASSES_ROOT";
  for (std::size_t i = 0; i < n; ++i) line += u"\\k";
  return line + u"]\r\n";
}

// The delete of Before and the add of Late run before the deep key fails; the unchanged snapshot
// shows that both are rolled back.
TEST_F(RegImportExportTest, ARegistryFailurePartWayLeavesTheRegistryAsItWas) {
  ASSERT_EQ(reg({"add", "HKLM\\SOFTWARE\\Before", "/v", "v", "/d", "1", "/f"}).rc, 0);
  const auto before = registrySnapshot();
  // HKEY_CLASSES_ROOT is HKLM\SOFTWARE\Classes: 511 levels below it are 513 below HKLM,
  // which the registry refuses after the earlier changes.
  writeScript("late.reg", u"Windows Registry Editor Version 5.00\r\n\r\n"
                          u"[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Before]\r\n"
                          u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Late]\r\n"
                          u"\"ok\"=dword:00000001\r\n" +
                              classesKeyLine(511));
  const auto r = reg({"import", path("late.reg")});
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.err, "ERROR: Error accessing the registry.\n");
  EXPECT_TRUE(registrySnapshot() == before);
}

TEST_F(RegImportExportTest, NamesBeyondWindowsLimitsAreRefusedBeforeAnythingChanges) {
  const auto before = registrySnapshot();
  // A value name over 16,383 characters fails the whole script.
  writeScript("long.reg", u"Windows Registry Editor Version 5.00\r\n\r\n"
                          u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Early]\r\n"
                          u"\"ok\"=dword:00000001\r\n"
                          u"\"" + std::u16string(16384, u'n') + u"\"=dword:00000002\r\n");
  const auto longName = reg({"import", path("long.reg")});
  EXPECT_EQ(longName.rc, 1);
  EXPECT_EQ(longName.err,
            "ERROR: Invalid value name: value names are at most 16383 characters long.\n");
  EXPECT_TRUE(registrySnapshot() == before);
  // A key more than 512 levels deep (here 8,000) is a line that cannot be read: it and its
  // values are named and skipped, and no part of its path is created.
  std::u16string deep = u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Deep";
  // 8000 components of \k under SOFTWARE\Deep, far past the 512-level limit.
  for (int i = 0; i < 8000; ++i) deep += u"\\k";
  writeScript("deep.reg", u"Windows Registry Editor Version 5.00\r\n\r\n" + deep +
                              u"]\r\n\"v\"=dword:00000001\r\n");
  const auto tooDeep = reg({"import", path("deep.reg")});
  EXPECT_NE(tooDeep.err.find("line 3: invalid key name"), std::string::npos) << tooDeep.err;
  EXPECT_FALSE(storedKeyExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Deep"));
  EXPECT_TRUE(registrySnapshot() == before);
}

TEST_F(RegImportExportTest, UnpairedSurrogatesSurviveExportAndImport) {
  // Two value names and a key name that UTF-8 would all turn into "n\uFFFD".
  writeScript("s.reg", u"Windows Registry Editor Version 5.00\r\n\r\n"
                       u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\S\xDBFF]\r\n"
                       u"\"n\xDC00\"=dword:00000001\r\n"
                       u"\"n\xDC01\"=dword:00000002\r\n\r\n");
  ASSERT_EQ(reg({"import", path("s.reg")}).rc, 0);
  // The stored key name keeps the lone high surrogate as it is.
  const std::u16string key = u"SOFTWARE\\S\xDBFF";
  EXPECT_EQ(storedValue(HKEY_LOCAL_MACHINE, key, u"n\xDC00").data, (std::vector<BYTE>{1, 0, 0, 0}));
  EXPECT_EQ(storedValue(HKEY_LOCAL_MACHINE, key, u"n\xDC01").data, (std::vector<BYTE>{2, 0, 0, 0}));
  // These command-line bytes name the same key the script created, since the export succeeds and
  // matches s.reg byte for byte.
  ASSERT_EQ(reg({"export", "HKLM\\SOFTWARE\\S\xED\xAF\xBF", path("out.reg")}).rc, 0);
  EXPECT_EQ(readBytes(file("out.reg")), readBytes(file("s.reg")));
  // The key is deleted and out.reg imported again; reading n\xDC01 as 2 shows that the two names
  // stayed distinct through the exported file.
  ASSERT_EQ(reg({"delete", "HKLM\\SOFTWARE\\S\xED\xAF\xBF", "/f"}).rc, 0);
  ASSERT_EQ(reg({"import", path("out.reg")}).rc, 0);
  EXPECT_EQ(storedValue(HKEY_LOCAL_MACHINE, key, u"n\xDC01").data, (std::vector<BYTE>{2, 0, 0, 0}));
}

// The first export holds everything reg add can write plus raw values set through the API;
// importing it into a fresh machine and exporting again has to give the same bytes.
TEST_F(RegImportExportTest, AnExportImportedIntoAFreshMachineExportsTheSameBytes) {
  // Every type reg add can write, plus the REG_SZ forms that export shortens.
  const std::vector<std::vector<std::string>> adds = {
      {"/ve", "/d", "def"},
      {"/v", "Str", "/d", "say \"hi\" C:\\x"},
      {"/v", "Exp", "/t", "REG_EXPAND_SZ", "/d", "%PATH%"},
      {"/v", "Multi", "/t", "REG_MULTI_SZ", "/d", "a\\0b"},
      {"/v", "Dword", "/t", "REG_DWORD", "/d", "7"},
      {"/v", "Big", "/t", "REG_DWORD_BIG_ENDIAN", "/d", "7"},
      {"/v", "Qword", "/t", "REG_QWORD", "/d", "-1"},
      {"/v", "Bin", "/t", "REG_BINARY", "/d", std::string(200, 'a')},
      {"/v", "None", "/t", "REG_NONE", "/d", "x"},
  };
  // Each add names HKCU\Software\Trip, and the first one creates the key.
  for (const auto& a : adds) {
    std::vector<std::string> args = {"add", "HKCU\\Software\\Trip"};
    args.insert(args.end(), a.begin(), a.end());
    ASSERT_EQ(reg(args).rc, 0) << a[1];
  }
  ASSERT_EQ(reg({"add", "HKCU\\Software\\Trip\\Child", "/v", "c", "/d", "1"}).rc, 0);
  // RegSetValueExW writes values that reg add cannot: a zero-length REG_SZ, a REG_SZ with embedded
  // nulls, and an unknown type with an odd byte count.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Trip", 0, KEY_SET_VALUE, &key),
            ERROR_SUCCESS);
  const BYTE embedded[] = {'a', 0, 0, 0, 'b', 0, 0, 0};
  ASSERT_EQ(RegSetValueExW(key, u"Empty", 0, REG_SZ, embedded, 0), ERROR_SUCCESS);
  // The 8 bytes are the UTF-16 units 'a', 0, 'b', 0; export writes the string only up to the first
  // null, giving "a".
  ASSERT_EQ(RegSetValueExW(key, u"Embedded", 0, REG_SZ, embedded, sizeof embedded), ERROR_SUCCESS);
  // Only the first 3 bytes are stored under type 0x1234, and they come back as hex(1234):61,00,00.
  ASSERT_EQ(RegSetValueExW(key, u"Odd", 0, 0x1234, embedded, 3), ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_EQ(reg({"export", "HKCU\\Software\\Trip", path("first.reg")}).rc, 0);
  const auto text = nx::tools::utf16Text(readBytes(file("first.reg")));
  EXPECT_NE(text.find(u"\"Empty\"=\"\"\r\n"), std::u16string::npos);
  EXPECT_NE(text.find(u"\"Embedded\"=\"a\"\r\n"), std::u16string::npos);
  // REG_DWORD_BIG_ENDIAN is exported as hex(5) with the bytes as stored, not as dword:.
  EXPECT_NE(text.find(u"\"Big\"=hex(5):07,00,00,00\r\n"), std::u16string::npos);
  EXPECT_NE(text.find(u"\"Odd\"=hex(1234):61,00,00\r\n"), std::u16string::npos);

  {
    nx::test::TempMachine fresh;
    // The registry connection is reset before and after the fresh machine's scope, so a connection
    // opened for one machine is never used against the other.
    nx::registry::resetConnection();
    const auto r = reg({"import", path("first.reg")});
    ASSERT_EQ(r.rc, 0) << r.err;
    ASSERT_EQ(reg({"export", "HKCU\\Software\\Trip", path("second.reg")}).rc, 0);
    nx::registry::resetConnection();
  }
  EXPECT_EQ(readBytes(file("second.reg")), readBytes(file("first.reg")));
}

// Export takes the key and then the file as its first two arguments; an option before either of
// them, a missing file or an extra positional argument is a syntax error, and no file is written.
TEST_F(RegImportExportTest, ExportWantsTheKeyAndTheFileFirst) {
  ASSERT_EQ(reg({"add", "HKLM\\SOFTWARE\\E", "/v", "x", "/d", "1"}).rc, 0);
  const std::string syntax = "ERROR: Invalid syntax.\nType \"REG EXPORT /?\" for usage.\n";
  const std::vector<std::vector<std::string>> refused = {
      {"export", "/y", "HKLM\\SOFTWARE\\E", path("e.reg")},
      {"export", "HKLM\\SOFTWARE\\E", "/y", path("e.reg")},
      {"export", "/reg:64", "HKLM\\SOFTWARE\\E", path("e.reg")},
      {"export", "HKLM\\SOFTWARE\\E"},
      {"export", "HKLM\\SOFTWARE\\E", path("e.reg"), "extra"},
  };
  for (const auto& args : refused) {
    const auto r = reg(args);
    EXPECT_EQ(r.rc, 1) << args[1] << ' ' << args[2];
    EXPECT_EQ(r.err, syntax);
  }
  EXPECT_FALSE(std::filesystem::exists(file("e.reg")));
  // After the key and the file, /reg:64 and /y are accepted.
  EXPECT_EQ(reg({"export", "HKLM\\SOFTWARE\\E", path("e.reg"), "/reg:64", "/y"}).rc, 0);
}

TEST_F(RegImportExportTest, The32BitViewMapsScriptsUnderWow6432Node) {
  writeScript("v.reg", u"Windows Registry Editor Version 5.00\r\n\r\n"
                       u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor]\r\n"
                       u"\"Bits\"=dword:00000020\r\n\r\n");
  // With /reg:32, HKLM\SOFTWARE\Vendor from the script is stored under
  // SOFTWARE\WOW6432Node\Vendor.
  ASSERT_EQ(reg({"import", path("v.reg"), "/reg:32"}).rc, 0);
  EXPECT_EQ(storedValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\WOW6432Node\\Vendor", u"Bits").data,
            (std::vector<BYTE>{0x20, 0, 0, 0}));
  EXPECT_FALSE(storedKeyExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vendor"));

  // Exported from the same view, the script names the key as the 32-bit program sees it.
  ASSERT_EQ(reg({"export", "HKLM\\SOFTWARE\\Vendor", path("back.reg"), "/reg:32"}).rc, 0);
  EXPECT_EQ(readBytes(file("back.reg")), readBytes(file("v.reg")));
  // The 64-bit view has no SOFTWARE\Vendor, so the same export without the 32-bit view fails.
  EXPECT_EQ(reg({"export", "HKLM\\SOFTWARE\\Vendor", path("none.reg"), "/reg:64"}).rc, 1);
}

}  // namespace
