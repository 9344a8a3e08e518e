// Granite's OS version classification: from the machine's kernel32.dll and profile, and
// with a scripted VerifyVersionInfoW for the probes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "OSInfo.h"
#include "TempMachine.h"
#include "nxwin/pe_image.h"

namespace fs = std::filesystem;
using Granite::WindowsVersionCode;
using Granite::WinOSVersionAPI;
using Granite::internal::OSInfoProxy;

namespace {

// Replaces the machine's kernel32.dll by one with the given product version.
void setKernelVersion(const nx::test::TempMachine& machine, const std::string& productVersion) {
  // Writes one string as both the file and the product version of a PE32+ kernel32.dll in the
  // machine's system folder; ASSERT works here because the function returns void.
  ASSERT_TRUE(nx::version::writePeImage(
      machine.driveC() / "Windows" / "System32" / "kernel32.dll",
      nx::version::VersionResource::forModule(productVersion, productVersion),
      nx::version::ImageKind::Pe32Plus));
}

TEST(OSInfoKernelVersion, ProductVersionsClassify) {
  nx::test::TempMachine machine("win10");  // an NT machine without service pack
  const struct {
    const char* productVersion;
    DWORD code;        // what the proxy gives
    DWORD publicCode;  // what GetWindowsVersionCode gives
    DWORD flag;
    DWORD kernel[4];
  } cases[] = {
      {"6.1.7601.24214", 8, 8, 1, {6, 1, 7601, 24214}},
      {"6.0.6002.18005", 7, 7, 1, {6, 0, 6002, 18005}},
      {"10.0.19041.1", 11, 11, 1, {10, 0, 19041, 1}},
      {"10.5", 11, 11, 1, {10, 5, 0, 0}},
      {"11.0.1.1", 12, 0, 1, {11, 0, 1, 1}},
      {"7.0", 12, 0, 1, {7, 0, 0, 0}},
      {"6.3", 10, 10, 1, {6, 3, 0, 0}},
      {"6.4.1", 10, 10, 1, {6, 4, 1, 0}},
      {"6.2.9200.16384", 9, 9, 1, {6, 2, 9200, 16384}},
      {"5.1.2600.5512", 6, 6, 1, {5, 1, 2600, 5512}},
      {"5.2.3790", 6, 6, 1, {5, 2, 3790, 0}},
      {"5.0.2195", 4, 4, 0, {5, 0, 2195, 0}},
      {"4.0.1381", 3, 3, 0, {4, 0, 1381, 0}},
      {"6.1.7601.24214.99", 8, 8, 1, {6, 1, 7601, 24214}},  // a fifth part is not read
      {"6.1x.7601 (win7sp1)", 8, 8, 1, {6, 1, 7601, 0}},     // each part by its leading digits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.productVersion);
    setKernelVersion(machine, c.productVersion);
    // Built inside the loop, so each case starts from a proxy of its own.
    OSInfoProxy<WinOSVersionAPI> proxy;
    EXPECT_EQ(proxy.GetWindowsVersion(), c.code);
    EXPECT_EQ(proxy.GetLaterThan2000Flag(), c.flag);
    // Filled with 9 to show all four are written; parts the text lacks come back as 0, so "10.5"
    // gives {10, 5, 0, 0}.
    DWORD k[4] = {9, 9, 9, 9};
    EXPECT_TRUE(proxy.GetKernelVersion(k[0], k[1], k[2], k[3]));
    EXPECT_EQ(std::vector<DWORD>(k, k + 4), std::vector<DWORD>(c.kernel, c.kernel + 4));
    DWORD major = 9, minor = 9;
    WORD sp = 9;
    // For code 12 GetVersionNumbers fails and sets major to 0.
    EXPECT_EQ(proxy.GetVersionNumbers(major, minor, sp), c.code != 12);
    EXPECT_EQ(major, c.code != 12 ? c.kernel[0] : 0u);
    EXPECT_EQ(GetWindowsVersionCode(), c.publicCode);
    // The run's Windows 7 test.
    EXPECT_EQ(GetWindowsVersionCode() >= 8, c.publicCode >= 8);
  }
}

// "6..1" and "6." hold an empty part and "6.x.1" a part with no leading digit, each giving
// invalid_argument; 4294967296, one past the largest 32-bit value, gives out_of_range. Trailing
// text after digits, as in "6.1x", is not an error.
TEST(OSInfoKernelVersion, MalformedPartsThrowTheParseErrors) {
  nx::test::TempMachine machine;
  const struct {
    const char* productVersion;
    bool outOfRange;
    const char* what;
  } cases[] = {
      {"6..1", false, "invalid stoul argument"},
      {"6.x.1", false, "invalid stoul argument"},
      {"6.", false, "invalid stoul argument"},
      {"6.1.4294967296", true, "stoul argument out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.productVersion);
    setKernelVersion(machine, c.productVersion);
    OSInfoProxy<WinOSVersionAPI> proxy;
    // Which handler runs tells the error class; its what() text is compared too.
    try {
      proxy.GetWindowsVersion();
      ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
      EXPECT_TRUE(c.outOfRange);
      EXPECT_STREQ(e.what(), c.what);
    } catch (const std::invalid_argument& e) {
      EXPECT_FALSE(c.outOfRange);
      EXPECT_STREQ(e.what(), c.what);
    }
    // The next query tries again and meets the same error.
    EXPECT_ANY_THROW(proxy.GetWindowsVersion());
  }
  // An empty product version makes the query fail and return 0 without throwing.
  setKernelVersion(machine, "");  // an empty string is no version: a failure, not an error
  EXPECT_EQ(GetWindowsVersionCode(), 0u);
}

// Each profile builds its own machine; win98 is the only non-NT profile, reports 4.10 and flag 0.
TEST(OSInfoProfiles, EveryProfileGivesItsCode) {
  const struct {
    const char* profile;
    DWORD code, flag, major, minor;
    WORD servicePack;
    bool nt;
  } cases[] = {
      {"win10", 11, 1, 10, 0, 0, true},   {"win81", 10, 1, 6, 3, 0, true},
      {"win8", 9, 1, 6, 2, 0, true},      {"win7sp1", 8, 1, 6, 1, 1, true},
      {"win7", 8, 1, 6, 1, 0, true},      {"vistasp2", 7, 1, 6, 0, 2, true},
      {"xpsp3", 6, 1, 5, 1, 3, true},     {"win98", 2, 0, 4, 10, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.profile);
    nx::test::TempMachine machine(c.profile);
    OSInfoProxy<WinOSVersionAPI> proxy;
    DWORD code = 0, flag = 0;
    ASSERT_TRUE(proxy.GetWindowsVersionAndFlag(code, flag));
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(flag, c.flag);
    DWORD major = 0, minor = 0;
    WORD sp = 0;
    ASSERT_TRUE(proxy.GetVersionNumbers(major, minor, sp));
    EXPECT_EQ(major, c.major);
    EXPECT_EQ(minor, c.minor);
    EXPECT_EQ(sp, c.servicePack);
    EXPECT_EQ(proxy.IsNTPlatform(), c.nt);
    // No profile reports WOW64.
    EXPECT_FALSE(proxy.IsWow64());
    EXPECT_EQ(GetWindowsVersionCode(), c.code);
  }
}

TEST(OSInfoProfiles, WithoutKernel32NothingIsDeterminedAndOutputsStay) {
  nx::test::TempMachine machine;
  fs::remove(machine.driveC() / "Windows" / "System32" / "kernel32.dll");
  OSInfoProxy<WinOSVersionAPI> proxy;
  EXPECT_EQ(proxy.GetWindowsVersion(), 0u);
  // Flag 2 marks a version that could not be determined.
  EXPECT_EQ(proxy.GetLaterThan2000Flag(), 2u);
  DWORD code = 5, flag = 5;
  // On failure GetWindowsVersionAndFlag still writes code 0 and flag 2, while QueryWindowsVersion
  // below leaves both outputs untouched.
  EXPECT_FALSE(proxy.GetWindowsVersionAndFlag(code, flag));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(flag, 2u);
  WindowsVersionCode publicCode = Granite::WinXP;
  flag = 7;
  EXPECT_FALSE(QueryWindowsVersion(publicCode, flag));
  EXPECT_EQ(publicCode, Granite::WinXP);
  EXPECT_EQ(flag, 7u);
  EXPECT_EQ(GetWindowsVersionCode(), 0u);
  // The file comes back: the same proxy computes again.
  setKernelVersion(machine, "6.1.7601.24214");
  // A failed read is not kept, so the same proxy reads the restored file.
  EXPECT_EQ(proxy.GetWindowsVersion(), 8u);
}

TEST(OSInfoProfiles, AnUnlistedMajorVersionIsReportedAsZero) {
  nx::test::TempMachine machine;
  setKernelVersion(machine, "11.0.22000.1");
  WindowsVersionCode code = Granite::WinXP;
  DWORD flag = 7;
  // Here the version is determined but unlisted: the call fails yet sets code 0 and flag 1, unlike
  // the untouched outputs when nothing is determined.
  EXPECT_FALSE(QueryWindowsVersion(code, flag));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(flag, 1u);
}

// ---- Probes, with a scripted system and kernel version ----

struct Script {
  DWORD platformId = VER_PLATFORM_WIN32_NT;
  DWORD minor = 0;
  WORD servicePack = 0;
  // Counts every VerifyVersionInfo call, across all types.
  int calls = 0;
};
// ScriptedAPI holds no state of its own, so it reaches the fixture's script through this pointer,
// set in SetUp and cleared in TearDown.
Script* g_script = nullptr;

// Answers like VerifyVersionInfoW for the scripted system, and checks that every call
// carries a zeroed record with one field filled and a mask of one type.
struct ScriptedAPI {
  BOOL VerifyVersionInfo(OSVERSIONINFOEXW* info, DWORD type, DWORDLONG conditions) {
    ++g_script->calls;
    // A zeroed record with only its size set; copying in the one field for type makes memcmp fail
    // if any other field was filled.
    OSVERSIONINFOEXW expected{};
    expected.dwOSVersionInfoSize = sizeof expected;
    BYTE condition = 0;
    switch (type) {
      // Each type's three condition bits sit at their own shift, 9 for the platform, 0 for the
      // minor version and 15 for the service pack major.
      case VER_PLATFORMID: expected.dwPlatformId = info->dwPlatformId; condition = conditions >> 9 & 7; break;
      case VER_MINORVERSION: expected.dwMinorVersion = info->dwMinorVersion; condition = conditions & 7; break;
      case VER_SERVICEPACKMAJOR: expected.wServicePackMajor = info->wServicePackMajor; condition = conditions >> 15 & 7; break;
      default: ADD_FAILURE() << "unexpected type " << type; return FALSE;
    }
    EXPECT_EQ(std::memcmp(&expected, info, sizeof expected), 0);
    // Rebuilding the mask from that one condition proves no other type's bits are set.
    EXPECT_EQ(VerSetConditionMask(0, type, condition), conditions);
    if (type == VER_PLATFORMID) return condition == VER_EQUAL && info->dwPlatformId == g_script->platformId;
    if (type == VER_SERVICEPACKMAJOR) return condition == VER_EQUAL && info->wServicePackMajor == g_script->servicePack;
    // The minor version answers both less-than and equal tests, while platform and service pack
    // answer only equality.
    if (condition == VER_LESS) return g_script->minor < info->dwMinorVersion;
    if (condition == VER_EQUAL) return g_script->minor == info->dwMinorVersion;
    ADD_FAILURE() << "unexpected condition " << int(condition);
    return FALSE;
  }
};

using Proxy = OSInfoProxy<ScriptedAPI>;

// A kernel version read that the test controls: numbers, a failure, or an exception.
class ScriptedImpl : public Proxy::_Impl {
 public:
  ScriptedImpl() : Proxy::_Impl(ScriptedAPI{}) {}
  // The default 6.1.7601.0 classifies as code 8, Windows 7.
  DWORD numbers[4] = {6, 1, 7601, 0};
  int failuresLeft = 0;
  int throwsLeft = 0;
  // Atomic because the concurrency test reads through this object from several threads.
  std::atomic<int> reads{0};

  bool ReadKernelVersion(DWORD (&out)[4]) override {
    ++reads;
    // Throws are used up before failures, so a test with both sees the exception first.
    if (throwsLeft > 0) {
      --throwsLeft;
      throw std::invalid_argument("invalid stoul argument");
    }
    if (failuresLeft > 0) {
      --failuresLeft;
      return false;
    }
    for (int i = 0; i < 4; ++i) out[i] = numbers[i];
    return true;
  }
};

class OSInfoProbeTest : public ::testing::Test {
 protected:
  // Points the scripted API at this test's script for its duration.
  void SetUp() override { g_script = &script_; }
  void TearDown() override { g_script = nullptr; }
  Script script_;
};

// For the 9x family the minor version is probed: 0 gives code 1, 1 to 89 give 2, 90 to 99 give 5,
// and from 100 on nothing is determined (code 0, flag 2). A determined version reports major 4 and
// service pack 0.
TEST_F(OSInfoProbeTest, NineXMinorVersionIsFoundByProbing) {
  script_.platformId = VER_PLATFORM_WIN32_WINDOWS;
  const struct {
    DWORD minor;
    bool determined;
    DWORD code;
  } cases[] = {
      {0, true, 1},  {1, true, 2},  {7, true, 2},   {8, true, 2},   {10, true, 2},
      {89, true, 2}, {90, true, 5}, {95, true, 5},  {99, true, 5},  {100, false, 0},
      {103, false, 0}, {200, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.minor);
    script_.minor = c.minor;
    Proxy proxy(std::make_shared<ScriptedImpl>());
    DWORD code = 9, flag = 9;
    EXPECT_EQ(proxy.GetWindowsVersionAndFlag(code, flag), c.determined);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(flag, c.determined ? 0u : 2u);
    DWORD major = 0, minor = 0;
    WORD sp = 9;
    if (c.determined) {
      ASSERT_TRUE(proxy.GetVersionNumbers(major, minor, sp));
      EXPECT_EQ(major, 4u);
      EXPECT_EQ(minor, c.minor);
      EXPECT_EQ(sp, 0u);
    }
  }
}

// Probing starts at a highest pack per version and counts down: 4 for 5.0, 3 for 5.1, 2 for 6.0, 1
// for 6.1; 6.2, 10.0 and 4.0 are not probed and report 0. For 5.0 SP2 the probes are 4, 3 and 2,
// three calls; SP0 takes four and is reported when 1 fails.
TEST_F(OSInfoProbeTest, ServicePacksAreProbedFromTheHighestDown) {
  const struct {
    DWORD major, minor;
    WORD actual;
    WORD found;
    int probes;  // service-pack calls
  } cases[] = {
      {5, 0, 4, 4, 1}, {5, 0, 2, 2, 3}, {5, 0, 0, 0, 4}, {5, 1, 3, 3, 1}, {5, 1, 1, 1, 3},
      {6, 0, 2, 2, 1}, {6, 0, 0, 0, 2}, {6, 1, 1, 1, 1}, {6, 1, 2, 0, 1}, {6, 2, 1, 0, 0},
      {10, 0, 3, 0, 0}, {4, 0, 6, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.major << "." << c.minor << " SP" << c.actual);
    script_.servicePack = c.actual;
    script_.calls = 0;
    auto impl = std::make_shared<ScriptedImpl>();
    impl->numbers[0] = c.major;
    impl->numbers[1] = c.minor;
    Proxy proxy(impl);
    DWORD major = 0, minor = 0;
    WORD sp = 9;
    ASSERT_TRUE(proxy.GetVersionNumbers(major, minor, sp));
    EXPECT_EQ(sp, c.found);
    EXPECT_EQ(script_.calls, 2 + c.probes);  // two platform tests (9x, then NT) before
  }
}

TEST_F(OSInfoProbeTest, NeitherFamilyIsAFailure) {
  // Platform 0 matches neither the 9x nor the NT test.
  script_.platformId = 0;  // Win32s
  Proxy proxy(std::make_shared<ScriptedImpl>());
  EXPECT_EQ(proxy.GetWindowsVersion(), 0u);
  DWORD k[4];
  EXPECT_FALSE(proxy.GetKernelVersion(k[0], k[1], k[2], k[3]));
  // The failed kernel query still writes 0 into its outputs.
  EXPECT_EQ(k[0], 0u);
}

// The first read throws and the second fails, neither being kept; the third succeeds and is kept,
// so three reads in all.
TEST_F(OSInfoProbeTest, ComputesOnceAndRetriesAfterAFailureOrAnException) {
  auto impl = std::make_shared<ScriptedImpl>();
  impl->failuresLeft = 1;
  impl->throwsLeft = 1;
  Proxy proxy(impl);
  EXPECT_THROW(proxy.GetWindowsVersion(), std::invalid_argument);
  EXPECT_EQ(proxy.GetWindowsVersion(), 0u);  // the read fails
  EXPECT_EQ(proxy.GetWindowsVersion(), 8u);  // and now succeeds
  // The copy sees the kept result without reading again.
  Proxy copy = proxy;                        // copies share the result
  EXPECT_EQ(copy.GetLaterThan2000Flag(), 1u);
  EXPECT_EQ(proxy.GetWindowsVersion(), 8u);
  EXPECT_EQ(impl->reads.load(), 3);
}

// Eight threads copy the proxy before its first query; all see Windows 7 and the kernel is read
// once.
TEST_F(OSInfoProbeTest, ConcurrentFirstQueriesComputeOnce) {
  auto impl = std::make_shared<ScriptedImpl>();
  Proxy proxy(impl);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      Proxy mine = proxy;
      if (mine.GetWindowsVersion() != Granite::Win7) ++wrong;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(impl->reads.load(), 1);
}

// The copy is made before anything is computed and the original is then destroyed; the copy still
// computes on its own, and win7sp1 yields service pack 1.
TEST(OSInfoLifetime, ACopyOutlivesTheProxyThatMadeIt) {
  nx::test::TempMachine machine("win7sp1");
  auto original = std::make_unique<OSInfoProxy<WinOSVersionAPI>>();
  OSInfoProxy<WinOSVersionAPI> copy = *original;
  original.reset();
  // The first computation runs through the copy, after the original is gone.
  EXPECT_EQ(copy.GetWindowsVersion(), Granite::Win7);
  DWORD major = 0, minor = 0;
  WORD sp = 0;
  ASSERT_TRUE(copy.GetVersionNumbers(major, minor, sp));
  EXPECT_EQ(sp, 1u);
}

}  // namespace
