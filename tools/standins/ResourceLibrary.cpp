#include "ResourceLibrary.h"

#include "NxRtMui.h"
#include "nxwin/machine.h"
#include "nxwin/modules.h"

namespace nx::standins {

LCID RtMUIGetMappedLocale() { return nx::machine::profile().uiLocale; }

void registerResourceLibrary() {
  nx::modules::registerStandIn(
      NXRTMUI_MODULE_NAME,
      {{NXRTMUI_EXPORT_NAME, reinterpret_cast<FARPROC>(&nx::standins::RtMUIGetMappedLocale)}});
}

}  // namespace nx::standins
