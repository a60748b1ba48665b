#include "runner/files/copies_guard.hpp"

#include <sys/stat.h>

#include <string>
#include <system_error>

#include "config_common/instance_lock.hpp"
#include "runtime/log.hpp"

namespace brisel::runner::plugins {

namespace lock = config_common::instance_lock;

CopiesRole compute_copies_role(const std::filesystem::path& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    log::warn("brisel_runner::plugins", "the plugin copies' folder is a link; no plugin is handed over",
              {log::text("link", folder.string())});
    return CopiesRole::NoHandover;
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);  // a failure is not fatal
  auto owner = lock::acquire(folder, "plugin-copies");
  // A lock that cannot be made leaves this runner the folder's owner.
  if (!owner || *owner) return CopiesRole::Owner;
  for (int n = 0; n < kCopiesReaders; ++n) {
    auto reader = lock::acquire(folder, "plugin-copies-reader-" + std::to_string(n));
    if (reader && *reader) return CopiesRole::Reader;
  }
  return CopiesRole::NoHandover;
}

CopiesRole copies_guard(const std::filesystem::path& folder) {
  static const CopiesRole role = compute_copies_role(folder);
  return role;
}

}  // namespace brisel::runner::plugins
