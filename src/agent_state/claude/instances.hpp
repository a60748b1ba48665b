#pragma once
// The record a running Claude Code process keeps about itself in the
// sessions folder, one JSON file per process.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brisel::agent_state::claude_state {

struct ClaudeInstance {
  std::uint32_t pid = 0;
  std::string sessionId;
  std::string cwd;
  std::int64_t startedAt = 0;
  std::int64_t updatedAt = 0;
  std::string version;
  std::string kind;
  std::string entrypoint;
  std::string name;
  std::string nameSource;
  std::string status;
  std::string waitingFor;          // any JSON value; only a string gives text
  std::int64_t statusUpdatedAt = 0;  // any JSON value; only a fitting integer counts
  std::string messagingSocketPath;
  std::int64_t peerProtocol = 0;     // lenient like statusUpdatedAt
  std::string procStart;
  std::string pidDomain;           // lenient like waitingFor
  std::filesystem::path path;      // the file it was read from

  bool is_busy() const;
  bool is_idle() const;
  bool is_waiting() const;
  friend bool operator==(const ClaudeInstance&, const ClaudeInstance&) = default;
};

// Reads one record from its text; none when the text is not a record.
std::optional<ClaudeInstance> parse_instance(std::string_view text);
// One entry of the sessions folder: a name ending ".json" (not the whole
// name) read whole as a record; none otherwise.
std::optional<ClaudeInstance> read_instance(const std::filesystem::path& path);
// Every record of the folder, by pid (stable); what cannot be read is left out.
std::vector<ClaudeInstance> list_instances(const std::filesystem::path& sessions_folder);

}  // namespace brisel::agent_state::claude_state
