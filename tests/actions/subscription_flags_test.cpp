// Marking the subscription manager's products and the Activate Product link: the walk, its
// records and results, and that every COM object and the thread's COM state are released
// on every path.
#include "ModuleTrust.h"
#include "NxSubMgr.h"
#include "RegistryHelpers.h"
#include "SubscriptionFlags.h"
#include "SubscriptionManager.h"
#include "SwitchFixture.h"
#include "nxwin/com.h"
#include "nxwin/errors.h"

namespace {

using nx::standins::committedProperties;
using nx::standins::kProductOptionsKey;
using nx::standins::kSubscriptionKey;
using nx::test::expectResult;
using nx::test::Record;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Properties = std::vector<std::pair<std::u16string, std::u16string>>;

// The one property every marked product commits, "flags" set to "1". An unmarked product commits
// nothing, which the tests check with IsEmpty.
const Properties kMarked = {{u"flags", u"1"}};

// Builds a record attributed to SetFlagsAttribute, so each expected record below gives only its
// severity, place and text.
Record flagsRecord(DWORD severity, DWORD line, const std::u16string& text) {
  return nx::test::switchRecord(severity, line, u"SetFlagsAttribute", text);
}

// These three records come after any skip records, in this order, whenever at least one product
// was marked and the Activate Product link was switched on. A run that marks nothing writes none
// of them.
const std::vector<Record> kLinkRecords = {
    nx::test::switchRecord(1, 658, u"SetActivateProductLink", u"SetActivateProductLink called with the param --> 1"),
    nx::test::switchRecord(1, 668, u"SetActivateProductLink",
                           u"CNxOCRollback::SetActivateProductLinkSuccess Writing Reg  value : "
                           u"software\\norvex\\zhq\\oem\\ProductSetup"),
    flagsRecord(1, 642, u"Show the Activate Product link successful")};

// SetUp registers the manager in this process. TearDown then requires that every subscription
// object was released and that COM is no longer initialised on the thread. A leaked reference or
// an unbalanced CoInitialize therefore fails the very test that caused it.
class SubscriptionFlagsTest : public nx::test::SwitchTest {
 protected:
  void SetUp() override {
    SwitchTest::SetUp();
    // The stand-in in this process, so that its live objects can be counted.
    nx::standins::registerSubscriptionManager();
  }
  void TearDown() override {
    // This also runs after a test has already unregistered the class itself, as
    // NoManagerRegisteredFails1631 does.
    nx::com::unregisterClass(CLSID_NxSubMgr);
    EXPECT_EQ(nx::standins::liveSubscriptionObjects(), 0) << "a COM reference was not released";
    EXPECT_FALSE(nx::com::isInitialized()) << "CoInitialize and CoUninitialize do not balance";
  }

  // The products key is deleted first, so ids left by an earlier call do not mix with the new
  // list.
  void products(const std::vector<std::u16string>& ids) {
    nx::standins::deleteTree(nx::standins::kProductsKey);
    nx::standins::setSubscriptionProducts(ids);
  }
  // The option is written under the product's own key, so only that product's calls are affected.
  // The tests use it to make one step fail for one product.
  void productOption(const std::u16string& id, const char16_t* name, DWORD value) {
    nx::standins::writeDword(std::u16string(kProductOptionsKey) + u"\\" + id, name, value);
  }

  // The log is cleared first, so only this call's records are compared. The preset shows which
  // fields each path writes. On success all three are set: {false, true, 5} comes back as true,
  // false, 0. The failure paths set succeeded and the code but leave flag as passed in, so {true,
  // true, 0} comes back with flag still true.
  OpResult run(OpResult result = {}) {
    log.clear();
    SetFlagsAttribute(result);
    return result;
  }

  // REGOPT_PROTECTED makes the read decode the protected record into a number. nullopt means the
  // read failed, which the tests take as the link not having been written.
  std::optional<DWORD> productSetup() const {
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (ReadRegistryValue(HKEY_LOCAL_MACHINE, u"software\\norvex\\zhq\\oem", u"ProductSetup", &type,
                          reinterpret_cast<BYTE*>(&value), &size, REGOPT_PROTECTED) != 0)
      return std::nullopt;
    return value;
  }
};

// Only the product whose id is exactly "ZHQ" is passed over. The other two are marked, the link
// value reads back as 1, and the preset result is replaced entirely.
TEST_F(SubscriptionFlagsTest, MarksEveryProductButTheSuiteAndWritesTheProtectedLink) {
  products({u"ZHQ", u"NXAV", u"NXFW"});
  expectResult(run(OpResult{false, true, 5}), true, false, 0);
  EXPECT_THAT(committedProperties(u"ZHQ"), IsEmpty());
  EXPECT_EQ(committedProperties(u"NXAV"), kMarked);
  EXPECT_EQ(committedProperties(u"NXFW"), kMarked);
  EXPECT_EQ(productSetup(), 1u);
  // Stored as the protected record, not as a plain number.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"software\\norvex\\zhq\\oem", 0, KEY_READ, &key), 0);
  DWORD type = 0;
  EXPECT_EQ(RegQueryValueExW(key, u"ProductSetup", nullptr, &type, nullptr, nullptr), 0);
  RegCloseKey(key);
  // The raw type is binary even though productSetup() above decodes the value to 1.
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(log.records(), kLinkRecords);
}

TEST_F(SubscriptionFlagsTest, IdsCompareExactlyWithTheSuitesOwn) {
  // The manager keeps ids without regard to case, so the look-alikes come without "ZHQ".
  products({u"zhq", u"ZHQ ", u" ZHQ"});
  expectResult(run(), true, false, 0);
  // Case is not folded and spaces are not trimmed before the comparison, so each look-alike is
  // handled as an ordinary product.
  EXPECT_EQ(committedProperties(u"zhq"), kMarked);
  EXPECT_EQ(committedProperties(u"ZHQ "), kMarked);
  EXPECT_EQ(committedProperties(u" ZHQ"), kMarked);
}

// With only the suite in the list nothing is marked. The link is not written either, so there is
// no value and no record.
TEST_F(SubscriptionFlagsTest, ASuiteAloneUpdatesNothingAndWritesNoLink) {
  products({u"ZHQ"});
  expectResult(run(), true, false, 0);
  EXPECT_EQ(productSetup(), std::nullopt);
  EXPECT_THAT(log.records(), IsEmpty());
}

// A is marked before B's SetProperty returns E_ACCESSDENIED. The walk stops there, so C is never
// reached and the link is not written. The HRESULT becomes the error code, and flag keeps the true
// passed in. The single record prints the HRESULT as 0x80070005.
TEST_F(SubscriptionFlagsTest, TheSecondOfThreeFailingSetPropertyEndsTheWalk) {
  products({u"A", u"B", u"C"});
  productOption(u"B", u"SetPropertyHr", static_cast<DWORD>(E_ACCESSDENIED));
  expectResult(run(OpResult{true, true, 0}), false, true, static_cast<DWORD>(E_ACCESSDENIED));
  EXPECT_EQ(committedProperties(u"A"), kMarked);
  EXPECT_THAT(committedProperties(u"B"), IsEmpty());
  EXPECT_THAT(committedProperties(u"C"), IsEmpty());
  EXPECT_EQ(productSetup(), std::nullopt);
  EXPECT_THAT(log.records(), ElementsAre(flagsRecord(5, 622, u"failed to call SetProperty flags, 1, hr = 0x80070005")));
}

// Here SetProperty succeeds but reports status 7002. The walk stops as a failure, yet errorCode is
// the HRESULT, 0, and the record shows hr = 0x0. B is never reached.
TEST_F(SubscriptionFlagsTest, ASetPropertyStatusOtherThan7000FailsWithTheSucceedingHresult) {
  products({u"A", u"B"});
  productOption(u"A", u"SetPropertyStatus", 7002);
  expectResult(run(), false, false, 0);
  EXPECT_THAT(committedProperties(u"B"), IsEmpty());
  EXPECT_THAT(log.records(), ElementsAre(flagsRecord(5, 622, u"failed to call SetProperty flags, 1, hr = 0x0")));
}

// Products that are skipped, each with its record; the product after them is still marked.
struct SkipCase {
  const char* name;
  const char16_t* option;  // set on product "A"; null for none
  DWORD value;
  std::u16string record;
  // Only WithoutINxSubInfo overrides this default, because its record comes from the
  // QueryInterface step rather than the lookup.
  DWORD line = 586;
};

// Lets gtest show a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.name; }

class SkippedProductTest : public SubscriptionFlagsTest, public ::testing::WithParamInterface<SkipCase> {};

// In each case product A fails one step of its lookup, so it gets a record and no property. B is
// still marked, and because B was marked, the link records follow the skip record.
TEST_P(SkippedProductTest, IsLoggedAndTheWalkGoesOn) {
  products({u"A", u"B"});
  if (GetParam().option) productOption(u"A", GetParam().option, GetParam().value);
  expectResult(run(), true, false, 0);
  EXPECT_THAT(committedProperties(u"A"), IsEmpty());
  EXPECT_EQ(committedProperties(u"B"), kMarked);
  std::vector<Record> expected = {flagsRecord(5, GetParam().line, GetParam().record)};
  expected.insert(expected.end(), kLinkRecords.begin(), kLinkRecords.end());
  EXPECT_EQ(log.records(), expected);
}

// lVal is printed in hex. In LookupStatusNot7000 it shows 1b5d, the 7005 written as
// GetSubInfoStatus. In NullObject the lookup succeeds with 1b58, and the missing object alone
// makes it a skip. 80004005 is E_FAIL and 80004002 is E_NOINTERFACE. The lambda names each
// generated test after its case.
INSTANTIATE_TEST_SUITE_P(
    Skips, SkippedProductTest,
    ::testing::Values(
        SkipCase{"LookupFails", u"GetSubInfoHr", static_cast<DWORD>(E_FAIL),
                 u"Failed on INxSubMgr::GetSubInfo hr = 80004005, varRet.lVal = 1b58, pVarArray[0] = A"},
        // A succeeding HRESULT with another status is a failure too.
        SkipCase{"LookupStatusNot7000", u"GetSubInfoStatus", 7005,
                 u"Failed on INxSubMgr::GetSubInfo hr = 0, varRet.lVal = 1b5d, pVarArray[0] = A"},
        SkipCase{"NoObject", u"NullObject", 1,
                 u"Failed on INxSubMgr::GetSubInfo hr = 0, varRet.lVal = 1b58, pVarArray[0] = A"},
        SkipCase{"WithoutINxSubInfo", u"NoSubInfo", 1, u"Failed QueryInterface for INxSubInfo 80004002", 594}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SubscriptionFlagsTest, IdsThatCannotBeLookedUpAreSkipped) {
  // A null BSTR, an element without a BSTR, an id the manager does not know.
  products({u"<null>", u"<i4>", u"A"});
  // AppList is overwritten after products() so that the list also asks for "Unknown", which has no
  // product entry. The index printed in each record is the element's position in this list.
  nx::standins::writeMultiString(kSubscriptionKey, u"AppList", {u"<null>", u"<i4>", u"Unknown", u"A"});
  expectResult(run(), true, false, 0);
  EXPECT_EQ(committedProperties(u"A"), kMarked);
  // Both unreadable elements fail with 80004003, E_POINTER, and print as (null). The unknown id
  // gets a succeeding HRESULT with another status. None of these stops the walk, so A is still
  // marked and the link records follow.
  std::vector<Record> expected = {
      flagsRecord(5, 586, u"Failed on INxSubMgr::GetSubInfo hr = 80004003, varRet.lVal = 0, pVarArray[0] = (null)"),
      flagsRecord(5, 586, u"Failed on INxSubMgr::GetSubInfo hr = 80004003, varRet.lVal = 0, pVarArray[1] = (null)"),
      flagsRecord(5, 586, u"Failed on INxSubMgr::GetSubInfo hr = 0, varRet.lVal = 1b59, pVarArray[2] = Unknown")};
  expected.insert(expected.end(), kLinkRecords.begin(), kLinkRecords.end());
  EXPECT_EQ(log.records(), expected);
}

// A manager or a list that is not to be had: 1631 and its record.
struct ManagerCase {
  const char* name;
  const char16_t* option;
  DWORD value;
  std::u16string record;
};

void PrintTo(const ManagerCase& c, std::ostream* os) { *os << c.name; }

class ManagerFailureTest : public SubscriptionFlagsTest, public ::testing::WithParamInterface<ManagerCase> {};

// When the manager cannot be created or its list cannot be had, the run fails with 1631 and leaves
// flag as passed in. It writes one record and marks nothing. Creation failures are logged from a
// different place than list failures, hence the choice between the two values below.
TEST_P(ManagerFailureTest, Fails1631) {
  products({u"A"});
  // Each case sets one manager-wide option, not a per-product one.
  nx::standins::writeDword(kSubscriptionKey, GetParam().option, GetParam().value);
  expectResult(run(OpResult{true, true, 0}), false, true, 1631);
  EXPECT_THAT(committedProperties(u"A"), IsEmpty());
  EXPECT_THAT(log.records(), ElementsAre(flagsRecord(5, GetParam().option == std::u16string(u"CreateHr") ? 544 : 557,
                                                     GetParam().record)));
}

// 8007000e is E_OUTOFMEMORY. A list call that succeeds with status 7003 still prints 0, the
// HRESULT, not the status.
INSTANTIATE_TEST_SUITE_P(
    Failures, ManagerFailureTest,
    ::testing::Values(ManagerCase{"NotCreatable", u"CreateHr", static_cast<DWORD>(E_OUTOFMEMORY),
                                  u"Failed on INxSubMgr::NxCreateInstanceNoAuthhr = 8007000e"},
                      ManagerCase{"ListCallFails", u"AppListHr", static_cast<DWORD>(E_FAIL),
                                  u"Failed on INxSubMgr::GetSubInfoAppList = 80004005"},
                      ManagerCase{"ListStatusNot7000", u"AppListStatus", 7003,
                                  u"Failed on INxSubMgr::GetSubInfoAppList = 0"}),
    [](const auto& info) { return std::string(info.param.name); });

// With the class unregistered, creation fails with 80040154, REGDB_E_CLASSNOTREG. The result keeps
// the default flag of false and gets code 1631.
TEST_F(SubscriptionFlagsTest, NoManagerRegisteredFails1631) {
  nx::com::unregisterClass(CLSID_NxSubMgr);
  ASSERT_FALSE(nx::tools::removeSuite());
  expectResult(run(), false, false, 1631);
  EXPECT_THAT(log.records(),
              ElementsAre(flagsRecord(5, 544, u"Failed on INxSubMgr::NxCreateInstanceNoAuthhr = 80040154")));
}

// A list of any of these shapes is passed over silently, and the run reports success with nothing
// marked, no link and no records. run() clears the log on each pass, so each shape is checked
// alone.
TEST_F(SubscriptionFlagsTest, AListThatIsNoOneDimensionalArrayOfVariantsUpdatesNothing) {
  products({u"A", u"B"});
  for (const char16_t* shape : {u"empty", u"bstr", u"matrix", u"bstrs"}) {
    nx::standins::writeString(kSubscriptionKey, u"AppListShape", shape);
    expectResult(run(), true, false, 0);
    EXPECT_THAT(committedProperties(u"A"), IsEmpty()) << nx::text::toUtf8(shape);
    EXPECT_EQ(productSetup(), std::nullopt);
    EXPECT_THAT(log.records(), IsEmpty());
  }
}

// A textual status is converted before the comparison, so "7000" counts as success and A is
// marked. Text that cannot be converted throws _com_error out of SetFlagsAttribute.
TEST_F(SubscriptionFlagsTest, AListStatusIsConvertedToANumberAndAnUnconvertibleOneThrows) {
  products({u"A"});
  nx::standins::writeString(kSubscriptionKey, u"AppListStatusText", u"7000");
  expectResult(run(), true, false, 0);
  EXPECT_EQ(committedProperties(u"A"), kMarked);

  nx::standins::writeString(kSubscriptionKey, u"AppListStatusText", u"not a number");
  OpResult result;
  EXPECT_THROW(SetFlagsAttribute(result), _com_error);
  // TearDown checks that the manager, the list and the COM state were let go on the way out.
}

// SetFlagsAttribute must not uninitialise COM that the caller set up. The test's own
// CoUninitialize then lets TearDown find the thread uninitialised.
TEST_F(SubscriptionFlagsTest, AnInitialisedThreadStaysInitialised) {
  products({u"A"});
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  expectResult(run(), true, false, 0);
  EXPECT_TRUE(nx::com::isInitialized());
  CoUninitialize();
}

// Asking for signature-checked creation with TRUE returns E_NOTIMPL and nulls the out pointer. The
// pointer starts non-null so that the reset can be seen.
TEST_F(SubscriptionFlagsTest, SignatureCheckedCreationIsRefused) {
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(NxCreateInstanceNoAuth(CLSID_NxSubMgr, nullptr, CLSCTX_ALL, IID_INxSubMgr, &object, TRUE), E_NOTIMPL);
  EXPECT_EQ(object, nullptr);
}

}  // namespace
