// The rotating file logger: writes each record as one UTF-16LE line into a small set of
// log files below ProgramData\Norvex\NXLOGS, opening and closing the current file per
// record under a machine-wide named mutex so that several processes of one program can
// share the files. Settings come from two optional "log.ini" files read at Init.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "FileLogLine.h"
#include "LogIni.h"
#include "LoggingIf.h"
#include "nxwin/resolved_folder.h"

namespace ETWLogging {

class CLogging : public CLoggingIf {
 public:
  // Reset values of the settings.
  static constexpr DWORD kDefaultMaxSize = 0x40000;
  static constexpr DWORD kMaxMaxSize = 0xA00000;
  static constexpr DWORD kDefaultMaxEntries = 3;
  static constexpr DWORD kMinMaxEntries = 2;
  static constexpr DWORD kMaxMaxEntries = 100;
  static constexpr DWORD kDefaultSeverity = 3;
  static constexpr DWORD kDefaultOptions = 16;
  // Severity threshold once the log folder proved impossible to create: drops everything.
  static constexpr DWORD kSeverityOff = 10000;
  // Waiting for the named mutex, per record and in Init/Uninit.
  static constexpr DWORD kMutexWaitMs = 7000;

  static constexpr DWORD kErrorAlreadyInitialised = 20001;
  static constexpr DWORD kErrorNotInitialised = 20002;

  CLogging();
  ~CLogging() override;
  CLogging(const CLogging&) = delete;
  CLogging& operator=(const CLogging&) = delete;

  DWORD Init(LPCWSTR group, HMODULE module, LPCWSTR host, LoggingConfigListenerIf* listener) override;
  DWORD Register() override { return 0; }
  DWORD GetComponentPath(std::u16string&) override { return 0; }
  DWORD GetGroupName(std::u16string&) override { return 0; }
  DWORD Uninit() override;
  void SetEnabled(bool enabled) override { m_bEnabled = enabled; }
  bool IsEnabled() override { return m_bEnabled; }
  DWORD Log(DWORD severity, LPCWSTR file, LPCWSTR function, DWORD line, LPCWSTR format, ...) override;
  DWORD LogText(LPCWSTR file, LPCWSTR function, DWORD line, DWORD severity, LPCWSTR text) override;
  bool IsSeverityEnabled(DWORD severity) override { return severity >= m_severity; }
  void SetMaxEntries(DWORD entries) override;
  DWORD GetMaxEntries() override { return m_maxEntries; }
  void SetMaxSize(DWORD bytes) override;
  DWORD GetMaxSize() override { return m_maxSize; }
  void SetSeverity(DWORD severity) override;
  DWORD GetSeverity() override { return m_severity; }
  DWORD AddRef() override;
  DWORD Release() override;

  // Copies the ProgramData path into `buffer` of `size` characters: 0, 80 when it had to
  // be cut, 87 when the buffer is null or the folder is not available.
  virtual DWORD GetBaseFolder(LPWSTR buffer, DWORD size);

  // For tests and tools: where the files are (empty before Init).
  const std::u16string& LogFolder() const { return m_sLogFolder; }
  const std::u16string& AppIniPath() const { return m_sAppIni; }
  const std::u16string& GlobalIniPath() const { return m_sGlobalIni; }
  DWORD GetOptions() const { return m_options; }
  // The name of log file `index`.
  std::u16string LogFileName(DWORD index) const;

 private:
  enum class FolderCheck { Pending, Ready, Failed };

  DWORD RunInit(LPCWSTR group, HMODULE module, LPCWSTR host, HANDLE& newMutex);
  DWORD BuildPaths();
  void ReadConfiguration();
  void Reset();
  bool CheckFolder();
  DWORD OpenCurrentFile();
  DWORD CreateLogFile(DWORD index);
  HANDLE OpenLogFile(DWORD index, DWORD disposition);
  // Waits for the named mutex; the handle this thread now owns, or null (time-out, none).
  HANDLE AcquireMutex();
  void ReleaseMutexIfOwned(HANDLE owned);

  bool m_bInitialised = false;
  std::u16string m_sGroup;
  bool m_bHasGroup = false;
  std::u16string m_sModuleBase;
  std::u16string m_sExecutable;
  DWORD m_processId = 0;
  std::u16string m_sHost;
  bool m_bHasHost = false;
  std::u16string m_sLogFolder;
  // The log folder mapped to its host place once the folder check passed, and the
  // application's log.ini in it: a record re-maps no path and re-reads no unchanged file.
  nx::files::ResolvedFolder m_folder;
  internal::LastLogIndexFile m_lastLogIndex;
  // The name of the log file last opened and its index: records go to one file in a row.
  std::u16string m_sFileName;
  DWORD m_fileNameIndex = 0;
  internal::FileLogLineBuilder m_lineBuilder;
  HANDLE m_hFile = nullptr;
  std::atomic<DWORD> m_refCount{0};
  std::atomic<HANDLE> m_hMutex{nullptr};
  std::atomic<DWORD> m_maxSize{kDefaultMaxSize};
  std::atomic<DWORD> m_maxEntries{kDefaultMaxEntries};
  std::atomic<DWORD> m_severity{kDefaultSeverity};
  std::atomic<DWORD> m_options{kDefaultOptions};
  std::u16string m_sGlobalIni;
  std::u16string m_sAppIni;
  std::atomic<bool> m_bEnabled{true};
  FolderCheck m_folderCheck = FolderCheck::Pending;
  // Keeps the threads of this process apart also when the named mutex timed out.
  std::mutex m_lock;
};

}  // namespace ETWLogging
