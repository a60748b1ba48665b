#include "desktop/legal.hpp"

#include <system_error>

namespace brisel::desktop::legal {

Result<std::filesystem::path> resource_folder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return err("cannot resolve the app's resources: " + ec.message());
  return exe.parent_path();
}

Result<std::filesystem::path> document(std::string_view which, const Result<std::filesystem::path>& resources) {
  std::string_view name;
  if (which == "license") {
    name = "LICENSE.txt";
  } else if (which == "notices") {
    name = "THIRD-PARTY-NOTICES.html";
  } else {
    return err("unknown legal file: " + std::string(which));
  }
  if (!resources) return err(std::string(name) + ": " + resources.error());
  auto path = *resources / name;
  // Only a regular file of the installation itself: a link could lead anywhere.
  std::error_code ec;
  if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::regular) {
    return err(path.string() + " is not in this installation");
  }
  return path;
}

}  // namespace brisel::desktop::legal
