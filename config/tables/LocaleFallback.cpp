#include "LocaleFallback.h"

namespace {

// Namespace scope on purpose: the table exists before the entry point runs. Nothing reads
// it during static initialisation, so the order of initialisation does not matter.
const std::map<std::u16string, std::u16string, std::less<>> gLocaleFallbacks = {
    {u"en-nz", u"en-au"}, {u"en-in", u"en-au"}, {u"en-ph", u"en-au"}, {u"en-my", u"en-au"},
    {u"en-sg", u"en-au"}, {u"es-ar", u"es-mx"}, {u"es-cl", u"es-mx"}, {u"es_pe", u"es-mx"},
    {u"es_co", u"es-mx"}, {u"zh-hk", u"zh-tw"}, {u"de-ch", u"de"},    {u"fr-ch", u"fr"},
};

}  // namespace

const std::map<std::u16string, std::u16string, std::less<>>& LocaleFallbackTable() {
  return gLocaleFallbacks;
}

std::optional<std::u16string> FindLocaleFallback(std::u16string_view lowerCaseName) {
  const auto it = gLocaleFallbacks.find(lowerCaseName);
  if (it == gLocaleFallbacks.end()) return std::nullopt;
  return it->second;
}
