// The static description of the `registration` service's operations for the message layer.
// Only ConfigCheckEx is called.
#pragma once

#include "SoapMap.h"
#include "nxwin/oleauto.h"

namespace registration {

// The ConfigCheckEx parameter record, fields in the operation's order.
struct ConfigCheckExParams {
  int iAffID;
  BSTR strZHQVersion;
  BSTR ConfigCheckExResult;
};

extern const SoapMap kConfigCheckExMap;
extern const SoapMap kConfigCheckExHeaderMap;

// Operations and their header sets, indexed alike and ended by null.
extern const SoapMap* const kFunctionMaps[];
extern const SoapMap* const kHeaderMaps[];

constexpr int kConfigCheckExIndex = 0;

// The namespace URI as narrow text, for the request writer.
extern const char* const kNamespaceUriA;

}  // namespace registration
