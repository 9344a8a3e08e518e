// Which Windows the tool runs on.
//
// The version numbers come from the product version of the system's kernel32.dll, not
// from the version query calls (whose answer depends on the calling program's manifest);
// VerifyVersionInfoW only tells the platform family and probes service packs. A proxy
// computes once, on its first query, and copies of it share the result.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "nxwin/modules.h"
#include "nxwin/sync.h"
#include "nxwin/types.h"
#include "nxwin/version.h"

namespace Granite {

// The classification of a Windows version.
enum WindowsVersionCode : DWORD {
  WinVersionUnknown = 0,  // not determined; also what QueryWindowsVersion reports for WinOther
  Win95 = 1,
  Win98 = 2,
  WinNT4OrOlder = 3,
  Win2000 = 4,
  WinMe = 5,
  WinXP = 6,  // and Server 2003
  WinVista = 7,
  Win7 = 8,
  Win8 = 9,
  Win81 = 10,
  Win10 = 11,
  WinOther = 12,  // an NT major version not listed (7, 8, 9, 11 and up)
};

// The platform's VerifyVersionInfoW behind a replaceable object.
class WinOSVersionAPI {
 public:
  virtual ~WinOSVersionAPI() = default;
  virtual BOOL VerifyVersionInfo(OSVERSIONINFOEXW* info, DWORD typeMask, DWORDLONG conditionMask) {
    return ::VerifyVersionInfoW(info, typeMask, conditionMask);
  }
};

namespace internal {

// The later-than-2000 flag as readers see it when nothing was determined.
constexpr DWORD kLaterThan2000Unknown = 2;

// "a.b.c.d" split at every dot (empty parts kept); the first four parts parsed as unsigned
// decimal numbers by their leading digits, the missing ones 0. A part without digits throws
// std::invalid_argument("invalid stoul argument"), one beyond 32 bits
// std::out_of_range("stoul argument out of range").
void ParseProductVersion(std::u16string_view text, DWORD (&numbers)[4]);

// The product version of the system folder's kernel32.dll; false when the file, its
// resource or the (non-empty) "ProductVersion" string is missing. Throws as above.
bool ReadKernel32Version(DWORD (&numbers)[4]);

WindowsVersionCode ClassifyNT(DWORD major, DWORD minor);
WindowsVersionCode Classify9x(DWORD minor);
// The highest service pack worth probing for a system (0: none).
WORD HighestServicePackToProbe(WindowsVersionCode code);

template <class API>
class OSInfoProxy {
 public:
  class _Impl {
   public:
    explicit _Impl(const API& api) : m_api(api) {}
    virtual ~_Impl() = default;

    // The four numbers of the kernel version; false when they cannot be read.
    virtual bool ReadKernelVersion(DWORD (&numbers)[4]) { return ReadKernel32Version(numbers); }

    // Runs the computation unless it has succeeded already; one thread computes while the
    // others spin. A failure (or an exception, which travels on) lets the next query try
    // again. True when the results are there to read.
    bool EnsureComputed() {
      for (;;) {
        DWORD state = m_onceState.load(std::memory_order_acquire);
        if (state == kComputed) return true;
        if (state == kNotComputed &&
            m_onceState.compare_exchange_weak(state, kComputing, std::memory_order_acq_rel))
          break;
        std::this_thread::yield();
      }
      bool ok = false;
      try {
        ok = Compute();
      } catch (...) {
        m_onceState.store(kNotComputed, std::memory_order_release);
        throw;
      }
      m_onceState.store(ok ? kComputed : kNotComputed, std::memory_order_release);
      return ok;
    }

    DWORD m_computed = 0;
    DWORD m_major = 0;
    DWORD m_minor = 0;
    WORD m_servicePack = 0;
    DWORD m_kernelVersion[4] = {0, 0, 0, 0};
    WindowsVersionCode m_versionCode = WinVersionUnknown;
    DWORD m_laterThan2000 = kLaterThan2000Unknown;

   private:
    static constexpr DWORD kNotComputed = 0;
    static constexpr DWORD kComputing = 1;
    static constexpr DWORD kComputed = 2;
    static constexpr DWORD kMinorProbeLimit = 100;

    bool Verify(DWORD type, BYTE condition, const OSVERSIONINFOEXW& record) {
      OSVERSIONINFOEXW copy = record;
      return m_api.VerifyVersionInfo(&copy, type, VerSetConditionMask(0, type, condition)) != FALSE;
    }
    static OSVERSIONINFOEXW Record() {
      OSVERSIONINFOEXW r{};
      r.dwOSVersionInfoSize = sizeof(r);
      return r;
    }
    bool PlatformIs(DWORD platformId) {
      OSVERSIONINFOEXW r = Record();
      r.dwPlatformId = platformId;
      return Verify(VER_PLATFORMID, VER_EQUAL, r);
    }
    bool MinorIs(DWORD minor, BYTE condition) {
      OSVERSIONINFOEXW r = Record();
      r.dwMinorVersion = minor;
      return Verify(VER_MINORVERSION, condition, r);
    }
    bool ServicePackIs(WORD servicePack) {
      OSVERSIONINFOEXW r = Record();
      r.wServicePackMajor = servicePack;
      return Verify(VER_SERVICEPACKMAJOR, VER_EQUAL, r);
    }

    // The minor version by "less than v" tests: steps of 8 up to the limit (raised to a
    // multiple of 8), a halving search inside the last step, then one equality test.
    DWORD ProbeMinorVersion(DWORD limit) {
      const DWORD top = (limit + 7) / 8 * 8;
      DWORD v = 8;
      while (v <= top && !MinorIs(v, VER_LESS)) v += 8;
      if (v > top) return limit;
      v -= 4;
      v = MinorIs(v, VER_LESS) ? v - 2 : v + 2;
      v = MinorIs(v, VER_LESS) ? v - 1 : v + 1;
      return MinorIs(v, VER_EQUAL) ? v : v - 1;
    }

    bool Compute() {
      DWORD numbers[4] = {0, 0, 0, 0};
      if (!ReadKernelVersion(numbers)) return false;
      for (int i = 0; i < 4; ++i) m_kernelVersion[i] = numbers[i];
      if (PlatformIs(VER_PLATFORM_WIN32_WINDOWS)) {
        const DWORD minor = ProbeMinorVersion(kMinorProbeLimit);
        if (minor >= kMinorProbeLimit) return false;
        m_major = 4;
        m_minor = minor;
        m_servicePack = 0;
        m_laterThan2000 = 0;
        m_versionCode = Classify9x(minor);
      } else if (PlatformIs(VER_PLATFORM_WIN32_NT)) {
        m_major = numbers[0];
        m_minor = numbers[1];
        m_versionCode = ClassifyNT(m_major, m_minor);
        m_laterThan2000 = (m_versionCode == WinNT4OrOlder || m_versionCode == Win2000) ? 0 : 1;
        m_servicePack = 0;
        for (WORD sp = HighestServicePackToProbe(m_versionCode); sp >= 1; --sp) {
          if (ServicePackIs(sp)) {
            m_servicePack = sp;
            break;
          }
        }
      } else {
        return false;
      }
      m_computed = 1;
      return true;
    }

    std::atomic<DWORD> m_onceState{kNotComputed};
    // The impl keeps its own API object: copies of a proxy share the impl and may outlive
    // the proxy that made it.
    API m_api;
  };

  OSInfoProxy() : m_impl(std::make_shared<_Impl>(m_api)) {}
  // For a replacement implementation (tests).
  explicit OSInfoProxy(std::shared_ptr<_Impl> impl) : m_impl(std::move(impl)) {}
  virtual ~OSInfoProxy() = default;
  OSInfoProxy(const OSInfoProxy&) = default;
  OSInfoProxy& operator=(const OSInfoProxy&) = default;

  virtual WindowsVersionCode GetWindowsVersion() {
    return m_impl->EnsureComputed() ? m_impl->m_versionCode : WinVersionUnknown;
  }

  virtual DWORD GetLaterThan2000Flag() {
    return m_impl->EnsureComputed() ? m_impl->m_laterThan2000 : kLaterThan2000Unknown;
  }

  // True when the computation succeeded and the system is one of the listed ones.
  virtual bool GetVersionNumbers(DWORD& major, DWORD& minor, WORD& servicePack) {
    major = 0;
    minor = 0;
    servicePack = 0;
    if (!m_impl->EnsureComputed() || m_impl->m_versionCode == WinOther) return false;
    major = m_impl->m_major;
    minor = m_impl->m_minor;
    servicePack = m_impl->m_servicePack;
    return true;
  }

  virtual bool GetWindowsVersionAndFlag(DWORD& code, DWORD& flag) {
    code = WinVersionUnknown;
    flag = kLaterThan2000Unknown;
    if (!m_impl->EnsureComputed()) return false;
    code = m_impl->m_versionCode;
    flag = m_impl->m_laterThan2000;
    return true;
  }

  // Looked up by name on every call: a system without IsWow64Process answers false.
  virtual bool IsWow64() {
    m_impl->EnsureComputed();
    const HMODULE kernel = GetModuleHandleW(u"kernel32");
    if (kernel == nullptr) return false;
    const auto isWow64Process =
        procAs<BOOL (*)(HANDLE, BOOL*)>(GetProcAddress(kernel, "IsWow64Process"));
    if (isWow64Process == nullptr) return false;
    BOOL wow64 = FALSE;
    return isWow64Process(GetCurrentProcess(), &wow64) != FALSE && wow64 != FALSE;
  }

  // Asked of VerifyVersionInfoW on every call.
  virtual bool IsNTPlatform() {
    m_impl->EnsureComputed();
    OSVERSIONINFOEXW r{};
    r.dwOSVersionInfoSize = sizeof(r);
    r.dwPlatformId = VER_PLATFORM_WIN32_NT;
    return m_api.VerifyVersionInfo(&r, VER_PLATFORMID,
                                   VerSetConditionMask(0, VER_PLATFORMID, VER_EQUAL)) != FALSE;
  }

  virtual bool GetKernelVersion(DWORD& major, DWORD& minor, DWORD& build, DWORD& revision) {
    major = minor = build = revision = 0;
    if (!m_impl->EnsureComputed()) return false;
    major = m_impl->m_kernelVersion[0];
    minor = m_impl->m_kernelVersion[1];
    build = m_impl->m_kernelVersion[2];
    revision = m_impl->m_kernelVersion[3];
    return true;
  }

 private:
  API m_api;
  std::shared_ptr<_Impl> m_impl;
};

}  // namespace internal
}  // namespace Granite

// The Windows version code and the later-than-2000 flag (2 is given as 0). False, outputs
// unchanged, when the version cannot be determined; false with code 0 for an unlisted NT
// major version. A malformed kernel32 product version throws (see ParseProductVersion).
bool QueryWindowsVersion(Granite::WindowsVersionCode& code, DWORD& flag);
// The code QueryWindowsVersion gives; 0 when it fails.
Granite::WindowsVersionCode GetWindowsVersionCode();
