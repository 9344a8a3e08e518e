// The status records that every step of a rollback run fills for its caller. Operations
// take them as out arguments and report failures here, never by throwing.
#pragma once

#include <string>

#include "nxwin/types.h"

struct OpResult {
  bool succeeded = false;
  // What the flag means is up to each operation: the local OOBEv3 state, the web master
  // flag, whether a protected switch held the feature, ...
  bool flag = false;
  // 0 on success; otherwise a Win32 error code, an HRESULT or an operation's own small code.
  DWORD errorCode = 0;
};

// The same with a text in place of the flag: the configuration document, a path, a locale name.
struct OpTextResult {
  bool succeeded = false;
  std::u16string text;
  DWORD errorCode = 0;
};
