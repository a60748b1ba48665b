#pragma once
// One round's reading of the agent programs' own files for every session at
// once: one transcript index, one list of live Claude Code instances, one
// rollout index and one of each history per round, then a report per
// session and the bindings the monitor writes back. Blocking; never fails.
#include <cstdint>
#include <filesystem>
#include <map>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runner/monitor/ancestry.hpp"
#include "runner/monitor/instances.hpp"
#include "runner/monitor/readings.hpp"

namespace brisel::runner::monitor {

// Installed agent program versions by program path, learned by background
// "--version" probes; at most one probe per path at a time.
struct AgentVersionCache {
  std::function<std::optional<std::string>(const std::string&)> probe;
  std::mutex mu;
  std::map<std::string, std::string> versions;
  std::set<std::string> in_flight;
};

struct RoundRecord {
  std::string session;  // the session id text
  std::string program;  // the program the session runs
  std::optional<std::string> folder;
  std::optional<std::string> conversation_id;
  std::optional<std::uint32_t> pid;        // the session's program
  std::optional<std::uint64_t> pid_start;  // its start (Unix ms), while live
  std::optional<std::int64_t> started_ms;  // when the session started
  std::optional<std::pair<std::string, std::uint32_t>> claude_link;  // bound instance: procStart, pid
  bool is_codex = false;
  bool is_claude = false;
  bool live = false;
  ContextSettings context;
};

struct RoundInput {
  std::filesystem::path claude_dir;
  std::filesystem::path codex_home;
  std::vector<RoundRecord> records;
  ProcessSource processes;
  AncestryMemo carried;
  std::int64_t now_ms = 0;
  std::shared_ptr<AgentVersionCache> versions;
  // The Codex owner map; the process-wide probe when empty.
  OwnersLookup codex_owners;
  // The account's home folder, where Claude Code keeps its main file when
  // its configuration folder is the default one.
  std::optional<std::filesystem::path> profile;
};

enum class InstanceWaiting : std::uint8_t { No, Yes, DialogOpen };

struct SessionReport {
  std::optional<RateInfo> rate_info;
  std::optional<ContextReading> context;
  InstanceWaiting instance_waiting = InstanceWaiting::No;
  std::int64_t waiting_since = 0;
  std::string text_a;  // the conversation's name
  std::string text_b;  // its last prompt
  std::optional<std::string> conversation_id;
  std::int64_t last_ts = 0;
  bool compacted = false;  // the transcript ends in a compaction
  std::optional<SessionState> state;
  std::uint8_t state_flag = 0;
};

struct ScanResult {
  std::vector<SessionReport> reports;
  std::vector<ThreadBinding> codex_pins;
  std::vector<InstanceChange> claude_changes;
  std::map<std::string, LiveLink> instance_marks;
  // Session to (running, installed) when it runs an older Claude Code than
  // the one installed; none when it runs the installed one.
  std::map<std::string, std::optional<std::pair<std::string, std::string>>> agent_outdated;
  std::set<std::string> program_paths;
  AncestryMemo carried;
};

// (running, installed) when the running version is older; none otherwise.
std::optional<std::pair<std::string, std::string>> older_running_version(const std::string& running,
                                                                         const std::optional<std::string>& installed);

ScanResult scan(RoundInput in);

// Session id to newest prompt of Claude Code's history, read again only
// when the file's size or write time changed.
std::shared_ptr<const std::unordered_map<std::string, std::string>> cached_claude_history(
    const std::filesystem::path& claude_dir);
// "size:unix-ms" of a file; empty when it has no metadata.
std::string file_stamp(const std::filesystem::path& p);

}  // namespace brisel::runner::monitor
