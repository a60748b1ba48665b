#pragma once
// Checks about one conversation that the runner's request handlers run as
// blocking jobs: which process holds it (before a take-over), where a Codex
// thread's rollout lies and whether a process tree holds it open (for
// moves), and the names Claude Code knows for restorable sessions.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "runtime/result.hpp"

namespace brisel::agent_state {

namespace fs = std::filesystem;

enum class AgentKind : std::uint8_t { Claude, Codex };

namespace holder {
struct None {};
struct Claude {
  std::uint32_t pid = 0;
  bool busy = false;
  bool confirmed = false;  // the process's start stamp equals the record's
  friend bool operator==(const Claude&, const Claude&) = default;
};
struct Codex {
  std::uint32_t pid = 0;
  friend bool operator==(const Codex&, const Codex&) = default;
};
inline bool operator==(const None&, const None&) { return true; }
}  // namespace holder
using ConversationHolder = std::variant<holder::None, holder::Claude, holder::Codex>;

// The running process that holds a conversation. Blocking; never fails.
ConversationHolder conversation_holder(AgentKind kind, const std::string& conversation_id, const fs::path& claude_dir,
                                       const fs::path& codex_home);

// Why a take-over is refused, in the order of their texts.
enum class GrabRefusal : std::uint8_t { AlreadyOpen, NothingRunning, Working, CannotConfirm, CouldNotStop };
// The refusal's text, with the process id where it names one.
std::string grab_refusal_text(GrabRefusal r, std::uint32_t pid = 0);
// What the take-over does with a holder: a refusal, or the pid to stop.
std::variant<GrabRefusal, std::uint32_t> grab_decision(const ConversationHolder& h);

// Where a thread's first rollout lies below "sessions", as "/"-separated
// relative text ("" directly in it); none when it has none; the lookup's
// error when a folder could not be read.
Result<std::optional<std::string>> codex_rollout_day_folder(const fs::path& codex_home, const std::string& thread_id);
// Whether `pid` or a process below it (at most 63 generations) holds the
// thread's rollout open.
bool codex_rollout_held_by(const fs::path& codex_home, const std::string& thread_id, std::uint32_t pid);

struct ProcessEntry {
  std::string image;
  std::uint32_t parent = 0;
};
using ProcessTable = std::unordered_map<std::uint32_t, ProcessEntry>;
// Process id to its image name and parent, from one pass over /proc.
ProcessTable process_snapshot();
// Whether `asked` is `holder` or one of its first 63 ancestors in `table`.
bool in_tree_of(const ProcessTable& table, std::uint32_t holder, std::uint32_t asked);

// Names Claude Code knows for sessions: the job's name given by a user or
// peer, else the transcript's title; only names with a letter or digit.
// One transcript index per distinct folder.
std::vector<std::pair<std::string, std::optional<std::string>>> restorable_names(
    const std::vector<std::pair<std::string, fs::path>>& sessions);

}  // namespace brisel::agent_state
