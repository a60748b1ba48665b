#pragma once
// What decides a Claude Code session's model and the fill at which it
// compacts, besides its transcript: the settings files that apply to the
// session (read through a process-wide cache), and the values its launch
// carried. One ContextSettings per session, shared by every measurement of
// it.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "runner/state/start_settings.hpp"

namespace brisel::runner::context {

namespace fs = std::filesystem;

// The two values one settings file gives; the window already clamped.
struct SettingsValues {
  std::optional<std::uint64_t> window;
  std::optional<std::string> model;
  friend bool operator==(const SettingsValues&, const SettingsValues&) = default;
};

// The settings files that apply to a session, most specific first: the
// folder's own local and shared settings, then the config folder's.
std::vector<fs::path> settings_files(const std::optional<fs::path>& folder, const fs::path& config_dir);
// "model" and "autoCompactWindow" of one settings file; empty when it is
// missing, not a regular file, or not a JSON object. Blocking. A file left
// alone for three seconds is read once while its size and write time stay.
SettingsValues settings_values(const fs::path& path);
// The "model" of the first settings file of the session that names one.
std::optional<std::string> settings_model(const std::optional<fs::path>& folder, const fs::path& config_dir);

// The settings model of a session, worked out on first use only.
class SettingsModelCell {
 public:
  template <class Fn>
  std::optional<std::string> get(Fn&& compute) {
    std::call_once(once_, [&] { value_ = compute(); });
    return value_;
  }

 private:
  std::once_flag once_;
  std::optional<std::string> value_;
};

// The first model a session's conversation ran on, and whether it has
// switched since: after a switch the launch no longer tells the model.
struct FirstModel {
  std::mutex mu;
  std::string model;
  bool changed = false;
};

struct ContextSettings {
  std::optional<std::uint64_t> env_window;  // CLAUDE_CODE_AUTO_COMPACT_WINDOW
  std::optional<ContextWindow> arg_window;  // --autocompact: none when not given
  std::optional<std::string> arg_model;     // --model
  std::optional<std::string> env_model;     // ANTHROPIC_MODEL
  std::optional<fs::path> config_dir;       // the session's own CLAUDE_CONFIG_DIR
  std::shared_ptr<SettingsModelCell> settings_model = std::make_shared<SettingsModelCell>();
  std::shared_ptr<FirstModel> first_model = std::make_shared<FirstModel>();
};

// The settings of a session launched with these arguments and its own
// environment pairs (the runner's environment filling in what they lack).
ContextSettings launch_settings(const std::vector<std::string>& args, const EnvPairs& env);

}  // namespace brisel::runner::context
