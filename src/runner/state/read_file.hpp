#pragma once
// Reads a whole small file; the error tells "not found" apart from the rest.
#include <filesystem>
#include <string>
#include <system_error>

#include "runtime/result.hpp"

namespace brisel::runner {

Result<std::string, std::error_code> read_whole_file(const std::filesystem::path& p);

}  // namespace brisel::runner
