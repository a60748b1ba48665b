#include "runner/requests/maintainer_folder.hpp"

#include "agent_state/path_key.hpp"
#include "config_common/paths.hpp"
#include "runner/files/browse.hpp"

namespace brisel::runner::requests {

namespace fs = std::filesystem;

namespace {

// Component by component; a trailing separator names the same folder.
bool same_folder(fs::path a, fs::path b) {
  auto trim = [](fs::path p) {
    p = p.lexically_normal();
    if (p.has_relative_path() && p.filename().empty()) p = p.parent_path();
    return p;
  };
  return trim(std::move(a)) == trim(std::move(b));
}

}  // namespace

MaintainerFolder MaintainerFolder::of_home(const std::optional<fs::path>& home) {
  MaintainerFolder m;
  if (!home) return m;
  fs::path plain = *home / "maintainer";
  std::error_code ec;
  fs::path canonical = fs::canonical(plain, ec);
  if (ec) canonical = plain;
  m.keys = {agent_state::path_key(plain.string()), agent_state::path_key(canonical.string())};
  m.folder = canonical;
  return m;
}

bool MaintainerFolder::contains(std::string_view path) const {
  if (path.empty()) return false;
  if (browse::is_network_or_device_path(path)) {
    auto k = agent_state::path_key(path);
    for (const auto& key : keys)
      if (key == k) return true;
    return false;
  }
  if (!folder) return false;
  std::error_code ec;
  fs::path p = fs::canonical(fs::path(path), ec);
  if (ec) p = fs::path(path);
  return same_folder(p, *folder);
}

MaintainerFolder maintainer_folder() {
  auto home = config_common::paths::config_dir();
  return MaintainerFolder::of_home(home ? std::optional<fs::path>(*home) : std::nullopt);
}

}  // namespace brisel::runner::requests
