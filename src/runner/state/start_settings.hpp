#pragma once
// The agent settings a session's own arguments and environment carry, read
// when it starts in its folder: the model, the context window and the
// Claude configuration folder.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>


namespace brisel::runner {

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

struct ContextWindow {
  bool automatic = false;
  std::uint64_t tokens = 0;  // when not automatic
  friend bool operator==(const ContextWindow&, const ContextWindow&) = default;
};

namespace start_settings {

inline constexpr std::uint64_t kMinWindow = 100'000;
inline constexpr std::uint64_t kMaxWindow = 1'000'000;

// "--model=X" or "--model X"; the first that decides wins; empty gives none.
std::optional<std::string> model_from_args(const std::vector<std::string>& args);
// "--autocompact=V" or "--autocompact V"; the first value that parses wins.
std::optional<ContextWindow> context_window_from_args(const std::vector<std::string>& args);
std::optional<ContextWindow> parse_window_arg(std::string_view value);
// The leading digits of CLAUDE_CODE_AUTO_COMPACT_WINDOW, clamped.
std::optional<std::uint64_t> parse_window_env(std::string_view value);
// A value from the start's own pairs (an empty one gives none), else from the
// runner's environment when set, not empty and valid text.
std::optional<std::string> env_value(const EnvPairs& pairs, const std::string& name);
// CLAUDE_CONFIG_DIR from the start's own pairs only.
std::optional<std::string> claude_config_dir(const EnvPairs& pairs);

}  // namespace start_settings


}  // namespace brisel::runner
