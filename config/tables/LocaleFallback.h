// The process-wide locale fallback table: a suite language whose configuration values the
// service does not publish borrows those of a neighbouring locale ("en-nz" reads "en-au").
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

// The whole table, keyed by lower-case locale name. Built during static initialisation
// and only read afterwards.
const std::map<std::u16string, std::u16string, std::less<>>& LocaleFallbackTable();

// The locale that stands in for `lowerCaseName`, or nothing. The caller lower-cases its
// text for the lookup; keys are matched exactly ("es_pe" with an underscore, not "es-pe").
std::optional<std::u16string> FindLocaleFallback(std::u16string_view lowerCaseName);
