#pragma once
// The backup of the page's local storage, kept in the home folder's
// microstore namespace "webstore" and put back before the page's first module.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "config_common/microstore.hpp"
#include "runtime/result.hpp"

namespace brisel::desktop::webstore {

inline constexpr std::size_t kMaxBackup = 4u * 1024 * 1024;

using Store = std::optional<config_common::microstore::Microstore>;

Store open(const std::filesystem::path& home);
// Checks the backup text and stores it exactly as received.
Status<> save_backup(const Store& store, std::string_view text);
// The stored backup, "{}" when there is none.
std::string load_backup(const Store* store);

}  // namespace brisel::desktop::webstore
