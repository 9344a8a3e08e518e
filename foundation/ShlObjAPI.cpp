/*
 * Default ShlObjAPI, passing each argument unchanged to the platform's known-folder lookup.
 */
#include "ShlObjAPI.h"

namespace Granite {

HRESULT ShlObjAPI::GetKnownFolderPath(REFKNOWNFOLDERID folderId, DWORD flags, HANDLE token,
                                      PWSTR* path) {
  return ::SHGetKnownFolderPath(folderId, flags, token, path);
}

}  // namespace Granite
