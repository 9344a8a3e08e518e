// Marking the subscription manager's products: "flags" = "1" on every product but the
// suite itself, then the "Activate Product" link when any product was updated.
#include "SubscriptionFlags.h"

#include "ActionLog.h"
#include "ComScope.h"
#include "ModuleTrust.h"
#include "NxSubMgr.h"
#include "nxwin/errors.h"

using nx::actions::logFormatted;
using nx::actions::Variant;
using nx::com::ComPtr;

namespace {

constexpr const char16_t* kFunction = u"CNxOCRollback::SetFlagsAttribute";
constexpr DWORD kManagerUnavailable = 1631;  // ERROR_CREATE_FAILED
constexpr const char16_t* kSuiteAppId = u"ZHQ";
constexpr const char16_t* kFlagsName = u"flags";
constexpr const char16_t* kFlagsValue = u"1";

// Exact, case-sensitive match on length and units: an id of the same units matches, while a longer
// id that begins with them, or one in other case, is marked like any other product.
bool isSuiteItself(BSTR id) {
  const std::u16string_view suite(kSuiteAppId);
  return SysStringLen(id) == suite.size() && std::u16string_view(id, suite.size()) == suite;
}

// The id of a list element: its BSTR, or null when it holds none (a null BSTR or another
// type), which no lookup can find.
BSTR elementId(const VARIANT& element) { return element.vt == VT_BSTR ? element.bstrVal : nullptr; }

// Skipped products leave the walk going; only Failed ends it.
enum class ProductOutcome { Updated, Skipped, Failed };

// Looks the product up, asks for its product interface, sets the flag property and commits it;
// `failure` is written only on the Failed outcome, so the caller's S_OK stands otherwise.
ProductOutcome markProduct(INxSubMgr& manager, BSTR id, LONG index, HRESULT& failure) {
  if (id == nullptr) {
    logFormatted(ETWLogging::LOG_CRITICAL, 586, kFunction,
                 u"Failed on INxSubMgr::GetSubInfo hr = %x, varRet.lVal = %x, pVarArray[%d] = %s",
                 E_POINTER, 0, index, id);
    return ProductOutcome::Skipped;
  }
  ComPtr<IUnknown> info;
  Variant status;
  HRESULT hr = manager.GetSubInfo(id, 0, &status, info.put());
  if (FAILED(hr) || !info || status->lVal != static_cast<LONG>(NXSUB_STATUS_OK)) {
    logFormatted(ETWLogging::LOG_CRITICAL, 586, kFunction,
                 u"Failed on INxSubMgr::GetSubInfo hr = %x, varRet.lVal = %x, pVarArray[%d] = %s", hr,
                 status->lVal, index, id);
    return ProductOutcome::Skipped;
  }
  ComPtr<INxSubInfo> product;
  hr = info->QueryInterface(IID_INxSubInfo, product.putVoid());
  if (FAILED(hr) || !product) {
    logFormatted(ETWLogging::LOG_CRITICAL, 594, kFunction, u"Failed QueryInterface for INxSubInfo %x", hr);
    return ProductOutcome::Skipped;
  }
  const _bstr_t name(kFlagsName);
  const _bstr_t value(kFlagsValue);
  Variant setStatus;
  hr = product->SetProperty(name, value, &setStatus);
  if (FAILED(hr) || setStatus->lVal != static_cast<LONG>(NXSUB_STATUS_OK)) {
    logFormatted(ETWLogging::LOG_CRITICAL, 622, kFunction, u"failed to call SetProperty %s, %s, hr = 0x%x",
                 kFlagsName, kFlagsValue, hr);
    failure = hr;
    return ProductOutcome::Failed;
  }
  Variant commitStatus;
  // The commit's status is not read, so a product counts as Updated as soon as SetProperty
  // succeeded.
  product->CommitSubInfo(&commitStatus);
  return ProductOutcome::Updated;
}

}  // namespace

void SetFlagsAttribute(OpResult& result) {
  // Declared first so that it ends last, after every object below is released.
  const nx::actions::ComInitialization com;
  bool anyUpdated = false;
  {
    ComPtr<INxSubMgr> manager;
    HRESULT hr = NxCreateInstanceNoAuth(CLSID_NxSubMgr, nullptr, CLSCTX_ALL, IID_INxSubMgr,
                                        manager.putVoid(), FALSE);
    if (FAILED(hr) || !manager) {
      logFormatted(ETWLogging::LOG_CRITICAL, 544, kFunction, u"Failed on INxSubMgr::NxCreateInstanceNoAuthhr = %x",
                   hr);
      result.succeeded = false;
      result.errorCode = kManagerUnavailable;
      return;
    }

    Variant list;
    Variant status;
    hr = manager->GetSubInfoAppList(&list, &status);
    // The status is converted in place to an unsigned number before it is compared, so a manager
    // that reports it as another numeric type is still read; a failed conversion throws instead of
    // returning a code.
    if (status->vt != VT_UI4) {
      const HRESULT converted = VariantChangeType(&status, &status, 0, VT_UI4);
      if (FAILED(converted)) _com_issue_error(converted);
    }
    if (FAILED(hr) || status->ulVal != NXSUB_STATUS_OK) {
      logFormatted(ETWLogging::LOG_CRITICAL, 557, kFunction, u"Failed on INxSubMgr::GetSubInfoAppList = %x", hr);
      result.succeeded = false;
      result.errorCode = kManagerUnavailable;
      return;
    }

    const nx::actions::VariantArrayAccess products(list.get());
    // The array access is tested on every pass; an invalid list runs no iteration, and the run
    // still ends with {true, false, 0}.
    for (LONG index = products.lower(); products && index <= products.upper(); ++index) {
      const BSTR id = elementId(products.at(index));
      // A null id is not filtered here: markProduct logs it and reports Skipped.
      if (id != nullptr && isSuiteItself(id)) continue;
      HRESULT failure = S_OK;
      switch (markProduct(*manager.get(), id, index, failure)) {
        case ProductOutcome::Updated:
          anyUpdated = true;
          break;
        case ProductOutcome::Skipped:
          break;
        case ProductOutcome::Failed:
          // The walk ends here; what was acquired is released on the way out.
          result.succeeded = false;
          result.errorCode = static_cast<DWORD>(failure);
          return;
      }
    }
  }

  // The link is written only when at least one product was updated; its outcome is logged only on
  // success and never reaches `result`.
  if (anyUpdated) {
    OpResult link;
    SetActivateProductLink(link);
    if (link.succeeded)
      logFormatted(ETWLogging::LOG_NORMAL, 642, kFunction, u"Show the Activate Product link successful");
  }
  // Reached whenever the walk ended without a Failed product, even when every product was skipped.
  result = OpResult{true, false, 0};
}
