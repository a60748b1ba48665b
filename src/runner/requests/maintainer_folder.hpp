#pragma once
// The DU Rezezivovu's own folder, "maintainer" in the runner's home folder,
// and the test whether a path is that folder (a sub-folder is not).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisel::runner::requests {

struct MaintainerFolder {
  // The comparison keys of the plain and the canonical form; empty without
  // a home folder.
  std::vector<std::string> keys;
  // The canonical form (the plain one when that fails); none without a home.
  std::optional<std::filesystem::path> folder;

  static MaintainerFolder of_home(const std::optional<std::filesystem::path>& home);
  // Blocking for local paths: they are canonicalised. A network or device
  // path is compared by its key only, never resolved.
  bool contains(std::string_view path) const;
};

// The folder of this runner's home.
MaintainerFolder maintainer_folder();

}  // namespace brisel::runner::requests
