// CoCreateInstance: classes of this process, and in-process servers registered in the machine.
#include <gtest/gtest.h>

#include <fstream>

#include "ComTestServer.h"
#include "TempMachine.h"
#include "nxwin/com.h"
#include "nxwin/errors.h"
#include "nxwin/machine.h"
#include "nxwin/registry.h"

namespace {

using nx::test::kTestServerClass;
constexpr CLSID kServerClass = kTestServerClass;
constexpr IID kAnswerInterface = nx::test::kTestAnswerInterface;
// kLocalClass exists only while a test registers it in this process; TearDown removes it.
constexpr CLSID kLocalClass = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};

using IAnswer = nx::test::ITestAnswer;

class ClassCreationTest : public nx::test::MachineTest {
 protected:
  // Each test starts with COM initialised on its thread. TearDown balances that and drops
  // kLocalClass's registration so it does not reach the next test.
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
  void TearDown() override {
    CoUninitialize();
    nx::com::unregisterClass(kLocalClass);
  }

  // Registers kServerClass with `windowsPath` as its InprocServer32 library.
  void registerServer(const std::u16string& windowsPath) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{8D5C2E10-1A2B-4C3D-9E8F-0A1B2C3D4E5F}\\InprocServer32",
                              0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The default value (null name) holds the path, and its size is given in bytes including the
    // terminator.
    ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(windowsPath.c_str()),
                             static_cast<DWORD>((windowsPath.size() + 1) * sizeof(char16_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  static std::u16string serverLibrary() {
    // The registry holds Windows paths, so the host path of the built server library is converted
    // first.
    return nx::machine::windowsPath(nx::test::binaryDir() / "tests" / "nx_com_test_server.so");
  }
};

TEST_F(ClassCreationTest, LoadsARegisteredServerAndCallsItThroughItsSlots) {
  registerServer(serverLibrary());
  nx::com::ComPtr<IAnswer> answer;
  ASSERT_EQ(CoCreateInstance(kServerClass, nullptr, CLSCTX_ALL, kAnswerInterface, answer.putVoid()), S_OK);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Answer(), 42);
  nx::com::ComPtr<IUnknown> unknown;
  EXPECT_EQ(answer->QueryInterface(IID_IUnknown, unknown.putVoid()), S_OK);

  // object starts non-null so the test can see a failed CoCreateInstance reset it to null.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(kServerClass, nullptr, CLSCTX_ALL, IID_IDispatch, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  // Passing an outer unknown asks for aggregation, which this server refuses.
  EXPECT_EQ(CoCreateInstance(kServerClass, unknown.get(), CLSCTX_ALL, kAnswerInterface, &object),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(CoCreateInstance(kServerClass, nullptr, CLSCTX_LOCAL_SERVER, kAnswerInterface, &object),
            REGDB_E_CLASSNOTREG);  // no local servers here
}

// Each step rewrites the same InprocServer32 value. Each failure gets its own HRESULT: no
// registration, a missing file, a file that is not a loadable library, and a library that loads
// but offers no class factory.
TEST_F(ClassCreationTest, ReportsWhatWindowsReportsForClassesThatCannotBeLoaded) {
  void* object = nullptr;
  EXPECT_EQ(CoCreateInstance(kServerClass, nullptr, CLSCTX_ALL, kAnswerInterface, &object), REGDB_E_CLASSNOTREG);

  registerServer(u"C:\\Program Files\\Norvex\\missing.dll");
  EXPECT_EQ(CoCreateInstance(kServerClass, nullptr, CLSCTX_ALL, kAnswerInterface, &object),
            HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));

  // driveC() is the host folder behind C:, so the registered C:\notalibrary.dll path names this
  // file.
  std::ofstream(machine_.driveC() / "notalibrary.dll") << "MZ but not really";
  registerServer(u"C:\\notalibrary.dll");
  EXPECT_EQ(CoCreateInstance(kServerClass, nullptr, CLSCTX_ALL, kAnswerInterface, &object),
            HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT));

  // A library that loads but is no COM server.
  registerServer(u"Z:\\lib\\x86_64-linux-gnu\\libm.so.6");
  EXPECT_EQ(CoCreateInstance(kServerClass, nullptr, CLSCTX_ALL, kAnswerInterface, &object), CO_E_ERRORINDLL);
  EXPECT_EQ(object, nullptr);
}

TEST_F(ClassCreationTest, ClassesOfThisProcessComeFirstAndNeedAnInitialisedThread) {
  bool called = false;
  // The factory records that it ran and refuses every interface.
  nx::com::registerClass(kLocalClass, [&](IUnknown*, REFIID, void** out) {
    called = true;
    *out = nullptr;
    return E_NOINTERFACE;
  });
  void* object = nullptr;
  // The factory's E_NOINTERFACE reaches the caller, showing the process's own class was used.
  EXPECT_EQ(CoCreateInstance(kLocalClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), E_NOINTERFACE);
  EXPECT_TRUE(called);

  CoUninitialize();
  // With the thread uninitialised, creation reports CO_E_NOTINITIALIZED, and a null output pointer
  // is refused with E_POINTER.
  EXPECT_EQ(CoCreateInstance(kLocalClass, nullptr, CLSCTX_ALL, IID_IUnknown, &object), CO_E_NOTINITIALIZED);
  EXPECT_EQ(CoCreateInstance(kLocalClass, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr), E_POINTER);
  // Re-initialising keeps TearDown's CoUninitialize balanced.
  CoInitialize(nullptr);
}

}  // namespace
