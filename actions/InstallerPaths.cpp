// Where the installer and the INF files are.
#include "ActionLog.h"
#include "NxUtil.h"
#include "OneClick.h"
#include "nxwin/errors.h"
#include "nxwin/known_folders.h"

using ETWLogging::LogRecord;
using nx::actions::kLogFile;

namespace {

constexpr DWORD kCommonFolderMissing = 3;
constexpr std::size_t kPathChars = 260;
constexpr const char16_t* kInstallerBelowCommon = u"Norvex\\Installer\\Nxinst.exe";

}  // namespace

OpTextResult getNxInstPath() {
  char16_t folder[kPathChars] = {};
  // FALSE asks the call not to create the folder when it is absent.
  if (!SHGetSpecialFolderPathW(nullptr, folder, CSIDL_PROGRAM_FILES_COMMONX86, FALSE)) {
    LogRecord(ETWLogging::LOG_ERROR, 791, u"CNxOCRollback::getNxInstPath", kLogFile)
        << u"Failed to get common path, SHGetSpecialFolderPath failed.";
    return {false, u"", kCommonFolderMissing};
  }
  // The constant below the folder is 27 units long. A 231-unit folder gives 231+1+27 = 259 units
  // and passes; a 232-unit folder reaches 260 and is refused.
  const std::u16string path = std::u16string(folder) + u"\\" + kInstallerBelowCommon;
  // The path is handed on in a buffer of 260 units; one that does not fit is no path.
  if (path.size() >= kPathChars) return {false, u"", ERROR_FILENAME_EXCED_RANGE};
  LogRecord(ETWLogging::LOG_NORMAL, 806, u"CNxOCRollback::getNxInstPath", kLogFile)
      << u"Get Nxinst path: '" << path << u"'.";
  return {true, path, 0};
}

OpTextResult getINFPath() {
  char16_t folder[CNxUtil::kPathChars] = {};
  // A non-zero code from NxGetWSPKPath is returned unchanged as the result's error code.
  const DWORD rc = CNxUtil::NxGetWSPKPath(folder);
  if (rc != 0) {
    LogRecord(ETWLogging::LOG_ERROR, 820, u"CNxOCRollback::getINFPath", kLogFile)
        << u"CNxUtil::NxGetWSPKPath failed ..error:" << static_cast<int>(rc);
    return {false, u"", rc};
  }
  // Written only when the process logger passes LOG_NORMAL.
  nx::actions::logFormatted(ETWLogging::LOG_NORMAL, 824, u"CNxOCRollback::getINFPath",
                            u"GSPN: Long path is - %s", folder);
  return {true, std::u16string(folder) + u"\\custom_uninstall", 0};
}
