// The shell's known-folder lookup behind a replaceable object, so that code which needs
// a system folder can be tested with any answer.
#pragma once

#include "nxwin/known_folders.h"
#include "nxwin/types.h"

namespace Granite {

class ShlObjAPI {
 public:
  virtual ~ShlObjAPI() = default;
  // Forwards to the platform's SHGetKnownFolderPath; the caller frees *path with
  // CoTaskMemFree.
  virtual HRESULT GetKnownFolderPath(REFKNOWNFOLDERID folderId, DWORD flags, HANDLE token,
                                     PWSTR* path);
};

}  // namespace Granite
