#include "ConfigCheck.h"

#include "nxwin/errors.h"

// The SOAP client is not part of this build yet: the call fails, so that a run stops
// before it would act on a document that nobody fetched.
OpTextResult CNxRegistrationWSwrapper::ConfigCheckEx(int /*affId*/, std::u16string /*version*/) {
  return OpTextResult{false, u"", ERROR_CALL_NOT_IMPLEMENTED};
}
