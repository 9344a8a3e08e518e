// The configuration web service's ConfigCheckEx operation: the configuration document for
// the suite's affiliate id and version.
#pragma once

#include <string>

#include "OpResult.h"

class CNxRegistrationWSwrapper {
 public:
  // {true, document, 0} on success; otherwise {false, "", the failing code}.
  static OpTextResult ConfigCheckEx(int affId, std::u16string version);
};
