#include "ConfigXml.h"

#include "nxwin/errors.h"

// The document walk is not part of this build yet: parsing fails, so that nothing is
// decided from a document that was not read.
void parseXML(const std::u16string& /*configXml*/, const SiteLangMap& /*siteLangs*/,
              OpResult& result) {
  result.succeeded = false;
  result.errorCode = ERROR_CALL_NOT_IMPLEMENTED;
}
