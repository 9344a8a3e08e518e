// The suite's subscription manager as the tool calls it: an in-process COM server (or a
// server of its own) with the interfaces INxSubMgr and INxSubInfo. Only the slots the tool
// calls are named; the others keep their places in the virtual tables.
#pragma once

#include "nxwin/com.h"
#include "nxwin/oleauto.h"

// {9BE8D7B2-329C-442A-A4AC-ABA9D7572602}
inline constexpr CLSID CLSID_NxSubMgr = {0x9BE8D7B2, 0x329C, 0x442A,
                                         {0xA4, 0xAC, 0xAB, 0xA9, 0xD7, 0x57, 0x26, 0x02}};
// {6ABEF956-E03F-42F5-A5FB-57D66DE3D401}
inline constexpr IID IID_INxSubMgr = {0x6ABEF956, 0xE03F, 0x42F5,
                                      {0xA5, 0xFB, 0x57, 0xD6, 0x6D, 0xE3, 0xD4, 0x01}};
// {66BB8540-EACF-4348-9121-243845EC8466}
inline constexpr IID IID_INxSubInfo = {0x66BB8540, 0xEACF, 0x4348,
                                       {0x91, 0x21, 0x24, 0x38, 0x45, 0xEC, 0x84, 0x66}};

// The status value of a call that did what was asked.
inline constexpr ULONG NXSUB_STATUS_OK = 7000;

// Slots 0-2 IUnknown, 3-6 IDispatch, then the manager's own.
struct INxSubMgr : IDispatch {
  virtual HRESULT Slot7() = 0;
  // The subscription information of one application (reserved: 0); *status receives the
  // manager's status value.
  virtual HRESULT GetSubInfo(BSTR appId, LONG reserved, VARIANT* status, IUnknown** subInfo) = 0;  // 8
  virtual HRESULT Slot9() = 0;
  virtual HRESULT Slot10() = 0;
  // The application ids the manager knows, as a one-dimensional SAFEARRAY of VARIANTs
  // holding BSTRs.
  virtual HRESULT GetSubInfoAppList(VARIANT* appList, VARIANT* status) = 0;  // 11

 protected:
  ~INxSubMgr() = default;
};

struct INxSubInfo : IDispatch {
  virtual HRESULT Slot7() = 0;
  // Stages a property of the product; CommitSubInfo stores what was staged.
  virtual HRESULT SetProperty(BSTR name, BSTR value, VARIANT* status) = 0;  // 8
  virtual HRESULT CommitSubInfo(VARIANT* status) = 0;                      // 9

 protected:
  ~INxSubInfo() = default;
};
