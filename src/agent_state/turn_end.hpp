#pragma once
// The end of an agent's last turn, looked back for in a file beyond the
// tail its reader searched: at most 4 MiB before the end, remembering each
// file's answer so that the same bytes are not searched again as it grows.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace brisel::agent_state::turn_end {

// Finds the last turn end (Unix milliseconds) in a text, or none.
using Finder = std::function<std::optional<std::int64_t>(std::string_view)>;

inline constexpr std::uint64_t kLookBack = 4'194'304;
inline constexpr std::size_t kCacheLimit = 8192;

// `size` is the file size the caller measured, `window` the tail it searched
// and `tail_answer` what it found there. Reads at most the stretch between
// the start of the look-back (or the tail start of the remembered size) and
// the start of the tail.
std::optional<std::int64_t> last_of_file(const std::filesystem::path& path, std::uint64_t size, std::uint64_t window,
                                         std::optional<std::int64_t> tail_answer, const Finder& finder);

// For tests: entries in the cache, bytes read by look-backs so far.
std::size_t cache_size();
std::uint64_t bytes_read();

}  // namespace brisel::agent_state::turn_end

namespace brisel::agent_state::turn_end {
// The same with the file the caller already holds open (so the look-back
// reads the very file whose tail was read); `fd` < 0 opens `path`.
std::optional<std::int64_t> last_of_open_file(const std::filesystem::path& path, int fd, std::uint64_t size,
                                              std::uint64_t window, std::optional<std::int64_t> tail_answer,
                                              const Finder& finder);
}  // namespace brisel::agent_state::turn_end
