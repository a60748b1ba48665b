#pragma once
// This runner's part in the folder of plug-in copies that several runners
// of one user may share: its owner, one of eight readers, or none. Decided
// once per process; a folder that is a link is never written through.
#include <cstdint>
#include <filesystem>

namespace brisel::runner::plugins {

enum class CopiesRole : std::uint8_t { Owner = 0, Reader = 1, NoHandover = 2 };

inline constexpr int kCopiesReaders = 8;

// The role, computed at the first call and the same for every later one.
CopiesRole copies_guard(const std::filesystem::path& folder);
// One computation, without the process-wide cell (the locks it takes stay).
CopiesRole compute_copies_role(const std::filesystem::path& folder);

}  // namespace brisel::runner::plugins
