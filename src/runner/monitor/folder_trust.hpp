#pragma once
// Whether Claude Code or Codex will stop at its "do you trust this folder"
// question when started in a folder, worked out from the agent's own files
// the way the agent reads them. Only reads; blocking.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brisel::runner::monitor {

enum class FolderTrust : std::uint8_t { Trusted, NotTrusted, Unknown };

// Two paths name the same folder when their keys are equal: separators as
// "/", no trailing "/", lower case.
std::string folder_compare_key(const std::filesystem::path& p);
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

// The first line of a ".git" file (a carriage return before its end and
// trailing blanks dropped); none when it is not UTF-8.
std::optional<std::string> git_file_first_line(std::string_view bytes);
// The path rebuilt from its parts without the file system: "." dropped,
// ".." takes back the last part pushed (nothing at the root).
std::filesystem::path normalize_lexically(const std::filesystem::path& p);

// `profile` is the account's home folder (none: not known). An agent other
// than "claude" and "codex" gives Unknown.
FolderTrust folder_trust(std::string_view agent, const std::filesystem::path& claude_dir,
                         const std::filesystem::path& codex_home, const std::filesystem::path& folder,
                         const std::optional<std::filesystem::path>& profile);

}  // namespace brisel::runner::monitor
