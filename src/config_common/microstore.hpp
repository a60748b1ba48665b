#pragma once
// Small text values kept one file per key in <base>/store/<namespace>, so
// each value is read and replaced on its own.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "config_common/io_error.hpp"
#include "runtime/result.hpp"

namespace brisel::config_common::microstore {

// 1 to 64 characters of A-Z, a-z, 0-9, ".", "_" and "-", not starting with ".".
bool valid_name(std::string_view name);

class Microstore {
 public:
  explicit Microstore(std::filesystem::path folder) : folder_(std::move(folder)) {}
  const std::filesystem::path& folder() const { return folder_; }

  // The stored value without its final line feed; none when the key is
  // invalid or the value cannot be read (missing, unreadable, not UTF-8).
  std::optional<std::string> get(std::string_view key) const;
  // Replaces the key's value; readers see the old or the new value whole.
  // Two writes of one key from one process must not overlap.
  Status<IoError> set(std::string_view key, std::string_view value) const;

 private:
  std::filesystem::path folder_;
};

// Checks the namespace and creates <base>/store/<namespace>.
Result<Microstore, IoError> open(const std::filesystem::path& base, std::string_view ns);

}  // namespace brisel::config_common::microstore
