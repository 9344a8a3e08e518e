// The local OOBEv3 switch: "OCEnable" under the suite's query parameters.
#include "ZhqUtil.h"
#include "RegistryHelpers.h"
#include "ZhqUtilRegistry.h"
#include "nxwin/text.h"

bool IsOOBEv3Enabled() {
  std::u16string value;
  const DWORD rc = nx::suite::readRegistryText(
      HKEY_LOCAL_MACHINE, u"software\\norvex\\zhq\\appinfo\\substitute\\queryparams", u"OCEnable",
      260, REGOPT_VIEW_64, value);
  return rc == 0 && nx::text::equalsIgnoreCase(value, u"1");
}
