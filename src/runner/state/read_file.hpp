#pragma once
// Reads one of the runner's state files whole. The file is opened without
// waiting (a named pipe put in its place must not hold up the start) and
// read only when it is a regular file of a sane size: a device or a file of
// hundreds of megabytes would otherwise be read until memory runs out.
#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>

#include "runtime/result.hpp"

namespace brisel::runner {

// Far above any real state file: the open sessions of a few hundred
// sessions and 500 ended states take well under a megabyte.
inline constexpr std::size_t kStateFileLimit = std::size_t(8) << 20;

struct StateReadError {
  enum Kind {
    Missing,     // no file of that name
    Unreadable,  // it could not be opened or read, or is a folder (the code says why)
    NotRegular,  // a pipe, socket or device
    TooLarge,    // over the limit
  } kind = Unreadable;
  std::error_code code;
  std::string message() const;
};

Result<std::string, StateReadError> read_state_file(const std::filesystem::path& p,
                                                    std::size_t limit = kStateFileLimit);

// Moves a state file that cannot be used out of the way, to the same name
// with ".bad" added to its extension, so that the next save cannot
// overwrite what it held. Answers the new path, or the error of the rename.
Result<std::filesystem::path, std::error_code> set_aside(const std::filesystem::path& p);

}  // namespace brisel::runner
