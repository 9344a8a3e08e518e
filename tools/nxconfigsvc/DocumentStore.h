// The configuration documents the service hands out, one file per affiliate and version.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace nx::configsvc {

struct ChosenDocument {
  std::string name;     // the file name, for the request log
  std::string content;  // its bytes
};

class DocumentStore {
 public:
  static constexpr std::uintmax_t kMaxDocument = 128u * 1024 * 1024;

  explicit DocumentStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // "<affid>-<version>.xml", then "<affid>.xml", then "default.xml": the first that exists.
  // A version that could name a file elsewhere (separators, "..", controls) skips its
  // candidate. Nothing when none exists; `error` is set when one exists but can't be read
  // or exceeds kMaxDocument.
  std::optional<ChosenDocument> choose(int affId, const std::optional<std::string>& version,
                                       std::string* error) const;

 private:
  std::filesystem::path folder_;
};

}  // namespace nx::configsvc
