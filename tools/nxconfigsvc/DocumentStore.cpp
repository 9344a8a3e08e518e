/*
 * Picks the configuration file for a call by trying up to three names in the documents folder,
 * most specific first, and reads the first regular file it finds whole into memory.
 */
#include "DocumentStore.h"

#include <fstream>
#include <system_error>
#include <vector>

namespace nx::configsvc {
namespace {

// Rejects versions that could leave the folder or break the file name: empty, longer than 100
// bytes, or containing '/', '\\', ':', a control byte or "..". For example, "2.1" passes and
// "2..1" fails.
bool safeVersion(const std::string& version) {
  if (version.empty() || version.size() > 100 || version == "." || version == "..") return false;
  for (char c : version) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  }
  return version.find("..") == std::string::npos;
}

}  // namespace

std::optional<ChosenDocument> DocumentStore::choose(int affId, const std::optional<std::string>& version,
                                                    std::string* error) const {
  // With no documents folder configured there is no document, and no error is set.
  if (folder_.empty()) return std::nullopt;
  std::vector<std::string> candidates;
  if (version && safeVersion(*version)) candidates.push_back(std::to_string(affId) + "-" + *version + ".xml");
  candidates.push_back(std::to_string(affId) + ".xml");
  candidates.push_back("default.xml");
  for (const auto& name : candidates) {
    const auto path = folder_ / name;
    std::error_code ec;
    // A missing name, a folder or a stat error just moves on to the next candidate.
    if (!std::filesystem::is_regular_file(path, ec)) continue;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxDocument) {
      if (error) *error = name + (ec ? " cannot be read" : " is larger than 128 MiB");
      return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::string content(static_cast<std::size_t>(size), '\0');
    if (!in.read(content.data(), static_cast<std::streamsize>(content.size()))) {
      if (error) *error = name + " cannot be read";
      return std::nullopt;
    }
    return ChosenDocument{name, std::move(content)};
  }
  return std::nullopt;
}

}  // namespace nx::configsvc
