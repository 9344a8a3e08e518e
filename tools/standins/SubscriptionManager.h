// The suite's subscription manager stand-in: INxSubMgr and INxSubInfo over products kept in
// the machine. Built into the in-process server library "NxSubMgr.dll" that the machine
// registers for CLSID_NxSubMgr, and registrable in-process for tests.
//
// State, under HKLM\SOFTWARE\NxStandIns\SubscriptionManager (64-bit view):
//   AppList              REG_MULTI_SZ  the ids GetSubInfoAppList answers, in order;
//                                      "<null>" stands for a null BSTR, "<i4>" for an
//                                      element that holds a number instead of an id
//   Products\<id>        key           a product the manager knows; its REG_SZ values are
//                                      the committed properties
// Test options in the same key:
//   CreateHr             REG_DWORD     the class factory fails with this HRESULT
//   AppListHr            REG_DWORD     GetSubInfoAppList returns this HRESULT
//   AppListStatus        REG_DWORD     ... and this status (default 7000)
//   AppListStatusText    REG_SZ        ... as a BSTR of this text instead of a number
//   AppListShape         REG_SZ        "vector" (default), "empty", "bstr" (one id, no
//                                      array), "matrix" (two dimensions), "bstrs" (an
//                                      array of BSTRs rather than VARIANTs)
// and per product under Options\<id>:
//   GetSubInfoHr, GetSubInfoStatus   REG_DWORD   what GetSubInfo answers
//   NullObject                       REG_DWORD   1: GetSubInfo succeeds without an object
//   NoSubInfo                        REG_DWORD   1: the object lacks INxSubInfo
//   SetPropertyHr, SetPropertyStatus REG_DWORD   what SetProperty answers
// An id without a Products key is answered with status 7001 and no object.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "nxwin/com.h"

namespace nx::standins {

inline constexpr ULONG kSubStatusUnknownProduct = 7001;

// The class factory's CreateInstance.
HRESULT createSubscriptionManager(IUnknown* outer, REFIID riid, void** object);
// Registers the stand-in as a class of this process (found before the machine's registration).
void registerSubscriptionManager();
// Objects of the stand-in alive in this process (managers and products), for leak checks.
long liveSubscriptionObjects();

// The machine's side, for nxmachine and tests.
void setSubscriptionProducts(const std::vector<std::u16string>& ids);
std::vector<std::u16string> subscriptionAppList();
std::vector<std::pair<std::u16string, std::u16string>> committedProperties(const std::u16string& id);

}  // namespace nx::standins
