#include "OneClick.h"

#include "nxwin/errors.h"

// The installer switch is not part of this build yet: both directions fail, so that no
// run reports a switch that was not made.
void enableOneClick(OpResult& result) {
  result.succeeded = false;
  result.errorCode = ERROR_CALL_NOT_IMPLEMENTED;
}

void disableOneClick(OpResult& result) {
  result.succeeded = false;
  result.errorCode = ERROR_CALL_NOT_IMPLEMENTED;
}
