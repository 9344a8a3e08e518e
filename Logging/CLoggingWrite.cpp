// CLogging: writing one record, the folder check and the rotation of the log files.
#include <cstdarg>
#include <new>

#include "CLogging.h"
#include "FileLogLine.h"
#include "LogIni.h"
#include "WideFormat.h"
#include "nxwin/debug.h"
#include "nxwin/errors.h"
#include "nxwin/files.h"
#include "nxwin/sync.h"

namespace ETWLogging {

namespace {

// The attributes given to every log file the folder opens or creates.
constexpr DWORD kLogFileAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL;  // 0xA0
// The UTF-16LE byte order mark written at the start of every new or truncated log file.
constexpr BYTE kByteOrderMark[2] = {0xFF, 0xFE};

}  // namespace

DWORD CLogging::Log(DWORD severity, LPCWSTR file, LPCWSTR function, DWORD line, LPCWSTR format, ...) {
  // Only Log filters on the switch and the threshold; LogText writes whatever it is given. With a
  // threshold of 3, a record of severity 2 is dropped here.
  if (!m_bEnabled || severity < m_severity) return ERROR_SUCCESS;
  va_list args;
  va_start(args, format);
  const DWORD result = LogTextFormatted(severity, file, function, line, format, args);
  va_end(args);
  return result;
}

DWORD CLogging::LogText(LPCWSTR file, LPCWSTR function, DWORD line, DWORD severity, LPCWSTR text) {
  // The record goes ahead also when the wait times out; the own lock then still keeps
  // this process's threads apart.
  HANDLE owned = AcquireMutex();
  // The result stays ERROR_INVALID_PARAMETER when the folder cannot be used or the text is null or
  // empty.
  DWORD result = ERROR_INVALID_PARAMETER;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (CheckFolder() && text && *text) {
      result = OpenCurrentFile();
      // ERROR_ALREADY_EXISTS means a handle was already open, and the record goes to that file.
      if (result == ERROR_SUCCESS || result == ERROR_ALREADY_EXISTS) {
        try {
          internal::FileLogLineFields fields;
          GetLocalTime(&fields.time);
          fields.severity = severity;
          fields.options = m_options;
          fields.executable = m_sExecutable.c_str();
          fields.processId = m_processId;
          fields.threadId = GetCurrentThreadId();
          fields.file = file;
          fields.line = line;
          fields.function = function;
          fields.text = text;
          // An unknown severity is refused only now, after the rotation has chosen (and
          // possibly started) the current file.
          const auto built = m_lineBuilder.Build(fields);
          if (!built) {
            result = ERROR_INVALID_PARAMETER;
          } else {
            const std::u16string& lineText = *built;
            DWORD written = 0;
            const DWORD bytes = static_cast<DWORD>(lineText.size() * sizeof(char16_t));
            // The line lands where OpenCurrentFile left the file pointer: at the end of an
            // existing file, or just after the byte order mark of a new one.
            result = WriteFile(m_hFile, lineText.data(), bytes, &written, nullptr) ? ERROR_SUCCESS : GetLastError();
            if ((m_options & internal::kOptionDebugOutput) && !lineText.empty())
              OutputDebugStringW(lineText.c_str());
          }
        } catch (const std::bad_alloc&) {
          result = ERROR_OUTOFMEMORY;
        }
      }
      // The file is closed after every record, on failure too, so other processes can rotate or
      // truncate it between records.
      if (m_hFile) {
        CloseHandle(m_hFile);
        m_hFile = nullptr;
      }
    }
  }
  ReleaseMutexIfOwned(owned);
  return result;
}

bool CLogging::CheckFolder() {
  if (m_folderCheck == FolderCheck::Ready) return true;
  if (m_folderCheck == FolderCheck::Failed || m_sLogFolder.empty()) return false;
  const int created = SHCreateDirectoryExW(nullptr, m_sLogFolder.c_str(), nullptr);
  // ERROR_ALREADY_EXISTS means a folder of that name; a file in its place fails.
  if (created == static_cast<int>(ERROR_SUCCESS) || created == static_cast<int>(ERROR_ALREADY_EXISTS)) {
    m_folderCheck = FolderCheck::Ready;
    // The folder is created and resolved once per Init; after that, every record takes the fast
    // path at the top.
    m_folder = nx::files::ResolvedFolder(m_sLogFolder);
    m_lastLogIndex.Attach(m_folder, m_sAppIni);
    return true;
  }
  // No folder, no file logging for the rest of this logger's life.
  m_folderCheck = FolderCheck::Failed;
  m_bEnabled = false;
  m_severity = kSeverityOff;
  return false;
}

DWORD CLogging::OpenCurrentFile() {
  if (m_sLogFolder.empty() || m_sModuleBase.empty() || (m_bHasHost && m_sHost.empty()))
    return ERROR_INVALID_PARAMETER;
  if (m_hFile) return ERROR_ALREADY_EXISTS;

  // The index of the current file is kept in a file inside the log folder, so every process
  // writing for this module rotates through the same set.
  const DWORD index = m_lastLogIndex.Read();
  // Read once, so the compare and the wrap below use the same count even if SetMaxEntries runs in
  // between.
  const DWORD entries = m_maxEntries;
  // An index beyond the set, such as 5 after MaxEntries dropped to 3, restarts the set at file 0.
  if (index >= entries) {
    const DWORD result = CreateLogFile(0);
    if (result == ERROR_SUCCESS) m_lastLogIndex.Write(0);
    return result;
  }
  HANDLE file = OpenLogFile(index, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) return error;
    // A missing file is created at the same index, and the stored index is left unchanged.
    return CreateLogFile(index);
  }
  // Moving to the end tells the size (its low 32 bits) in the same call.
  if (SetFilePointer(file, 0, nullptr, FILE_END) >= m_maxSize) {
    CloseHandle(file);
    // With 3 entries, index 0 moves to 1 and index 2 wraps to 0. The next file is emptied by
    // CreateLogFile.
    const DWORD next = index + 1 >= entries ? 0 : index + 1;
    const DWORD result = CreateLogFile(next);
    if (result == ERROR_SUCCESS) m_lastLogIndex.Write(next);
    return result;
  }
  m_hFile = file;
  return ERROR_SUCCESS;
}

HANDLE CLogging::OpenLogFile(DWORD index, DWORD disposition) {
  // The name is rebuilt only when the index differs from the cached one, so consecutive records to
  // the same file reuse it.
  if (m_sFileName.empty() || index != m_fileNameIndex) {
    m_sFileName = internal::LogFileName(m_sModuleBase, m_bHasHost ? m_sHost.c_str() : nullptr, index);
    m_fileNameIndex = index;
  }
  return m_folder.createFile(m_sFileName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             disposition, kLogFileAttributes);
}

DWORD CLogging::CreateLogFile(DWORD index) {
  // CREATE_ALWAYS empties an existing file of this index, so the oldest file is overwritten once
  // the set wraps.
  HANDLE file = OpenLogFile(index, CREATE_ALWAYS);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  DWORD written = 0;
  if (!WriteFile(file, kByteOrderMark, sizeof kByteOrderMark, &written, nullptr)) {
    const DWORD error = GetLastError();
    // On a failed write the new file is closed and m_hFile stays null, so LogText writes nothing.
    CloseHandle(file);
    return error;
  }
  m_hFile = file;
  return ERROR_SUCCESS;
}

}  // namespace ETWLogging
