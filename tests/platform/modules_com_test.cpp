/*
 * Checks the COM entry points of the emulated system: per-thread CoInitialize counting, the
 * threading model fixed by a thread's first successful call, refusal of reserved arguments and
 * unknown flags, and GUIDs turned into their braced text form and read back. Each test balances
 * its own initialise and uninitialise calls on the thread it runs on. The GUID tests compare
 * results with sameGuid, field by field, against the single constant kGuid.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "nxwin/com.h"
#include "nxwin/errors.h"
#include "nxwin/text.h"

namespace {

// The first call gives S_OK and the second S_FALSE, so two uninitialise calls are owed. The
// RPC_E_CHANGED_MODE call adds nothing to the count, which is why the thread is still initialised
// after the first CoUninitialize below.
TEST(ComInitialisation, CountsPerThreadAndKeepsTheFirstModel) {
  EXPECT_FALSE(nx::com::isInitialized());
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE), S_FALSE);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);  // not counted
  // A new thread starts with no COM state, so it may take the multithreaded model while this
  // thread holds the apartment model.
  std::thread([] {
    EXPECT_FALSE(nx::com::isInitialized());
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);  // its own apartment
    CoUninitialize();
  }).join();
  CoUninitialize();
  EXPECT_TRUE(nx::com::isInitialized());
  CoUninitialize();
  EXPECT_FALSE(nx::com::isInitialized());
  CoUninitialize();  // one too many does no harm
  // Fully uninitialised, the thread may pick another model.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  CoUninitialize();
}

// Neither refused call may count as an initialisation, which the last check confirms.
TEST(ComInitialisation, RefusesReservedArgumentsAndUnknownFlags) {
  int reserved = 0;
  EXPECT_EQ(CoInitialize(&reserved), E_INVALIDARG);
  EXPECT_EQ(CoInitializeEx(nullptr, 0x100), E_INVALIDARG);
  EXPECT_FALSE(nx::com::isInitialized());
}

const GUID kGuid = {0x0696D115, 0xBE52, 0x46C3, {0xBF, 0xEE, 0xD7, 0x3A, 0x30, 0x5B, 0x65, 0x81}};

// Data4 is an eight-byte array, so std::equal walks exactly those bytes after the three scalar
// fields match.
bool sameGuid(const GUID& a, const GUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         std::equal(a.Data4, a.Data4 + 8, b.Data4);
}

// The braced form is 38 characters, so 39 counts the terminator. A buffer of exactly 39 is enough,
// while 38 gives 0 rather than a cut-off string.
TEST(GuidText, WritesTheBracedUpperCaseForm) {
  char16_t buffer[64];
  EXPECT_EQ(StringFromGUID2(kGuid, buffer, 64), 39);
  EXPECT_EQ(std::u16string(buffer), u"{0696D115-BE52-46C3-BFEE-D73A305B6581}");
  EXPECT_EQ(StringFromGUID2(kGuid, buffer, 39), 39);
  EXPECT_EQ(StringFromGUID2(kGuid, buffer, 38), 0);
}

TEST(GuidText, ReadsTheBracedFormInAnyCase) {
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromString(u"{0696d115-be52-46c3-bfee-d73a305b6581}", &clsid), S_OK);
  EXPECT_TRUE(sameGuid(clsid, kGuid));
  char16_t buffer[64];
  StringFromGUID2(kGuid, buffer, 64);
  EXPECT_EQ(CLSIDFromString(buffer, &clsid), S_OK);
  EXPECT_TRUE(sameGuid(clsid, kGuid));
}

TEST(GuidText, RefusesEveryOtherForm) {
  const char16_t* bad[] = {
      u"0696D115-BE52-46C3-BFEE-D73A305B6581",     // no braces
      u"{0696D115-BE52-46C3-BFEE-D73A305B6581",    // no closing brace
      u"{0696D115-BE52-46C3-BFEE-D73A305B6581}x",  // trailing text
      u"{0696D115-BE52-46C3-BFEE-D73A305B658}",    // a digit short
      u"{0696D115BE52-46C3-BFEE-D73A305B65811}",   // dash misplaced
      u"{0696D115-BE52-46C3-BFEE-D73A305B658G}",   // not hex
      u"{0696",                                    // cut short
      u"",
      u"Norvex.SubMgr",                            // a name, not a GUID
  };
  for (const char16_t* text : bad) {
    // The output starts as kGuid so that the check below proves a refused string resets it to a
    // value-initialised GUID rather than leaving it untouched.
    CLSID clsid = kGuid;
    EXPECT_EQ(CLSIDFromString(text, &clsid), CO_E_CLASSSTRING) << nx::text::toUtf8(text);
    EXPECT_TRUE(sameGuid(clsid, GUID{}));
  }
  // A null output pointer gives E_INVALIDARG even when the string is well formed.
  EXPECT_EQ(CLSIDFromString(u"{0696D115-BE52-46C3-BFEE-D73A305B6581}", nullptr), E_INVALIDARG);
}

}  // namespace
