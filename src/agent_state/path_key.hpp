#pragma once
// Comparison keys of folder paths: two folders are the same folder exactly
// when their keys are equal.
#include <string>
#include <string_view>

namespace brisel::agent_state {

// The key of a path's text: extended-length prefixes dropped, separators
// made "/", trailing separators trimmed (a lone "/" stays), ASCII letters
// folded for Windows-style paths only. Pure text; never touches the disk.
std::string path_key(std::string_view s);

// path_key of the folder resolved on disk (links followed; the text itself
// when it does not resolve), cached for the whole process. The cache is
// emptied whole when a new text finds it holding kCanonicalKeyCacheLimit.
std::string canonical_path_key(std::string_view s);
inline constexpr std::size_t kCanonicalKeyCacheLimit = 4096;
// Entries in the cache (for tests).
std::size_t canonical_key_cache_size();

}  // namespace brisel::agent_state
