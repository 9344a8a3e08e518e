// libcurl's outcomes as the WinInet error codes a caller of HttpSendRequestW sees.
#pragma once

#include <curl/curl.h>

#include "nxwin/types.h"

namespace nx::net {

// `verifyResult` is OpenSSL's certificate verification result for the connection
// (CURLINFO_SSL_VERIFYRESULT), which tells an unknown issuer from an expired certificate.
DWORD wininetErrorFor(CURLcode code, long verifyResult);

}  // namespace nx::net
