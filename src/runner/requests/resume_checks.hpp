#pragma once
// Before a conversation is taken up again (resume, restart, restore, grab):
// nothing else may already write to it. The check looks at the runner's own
// sessions, at the conversations being taken up right now, and at what the
// agent programs' own files say; it answers no conflict or the one found.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "runner/state/runner_state.hpp"

namespace brisel::runner::requests {

namespace conflict {
// Open in a session of this runner.
struct Owned {};
// Claude Code runs it on this computer outside the runner.
struct External {
  std::uint32_t pid = 0;
  std::string name;
};
// A Codex process holds its rollout open.
struct Running {
  std::uint32_t pid = 0;
};
// Another environment sharing the Claude folder registered it as running.
struct Elsewhere {
  std::string domain;
  std::string name;
  std::string record;
};
}  // namespace conflict
using ResumeConflict = std::variant<conflict::Owned, conflict::External, conflict::Running, conflict::Elsewhere>;

// The conflict's own text.
std::string session_conflict_message(const ResumeConflict& c);
// The text shown with a refused resume: for a record of another environment
// the message with the record's details in parentheses.
std::string describe_resume_conflict(const ResumeConflict& c);
// The variant name and fields, for log lines.
std::string conflict_debug(const ResumeConflict& c);

// What a refused restore keeps: the message, and for another environment's
// record a note that helps clear a stale one.
struct ConflictRefusal {
  std::string message;
  std::optional<std::string> note;
};
ConflictRefusal conflict_refusal(const ResumeConflict& c);

// One live Claude Code instance of this computer.
struct LiveInstance {
  std::string session_id;
  std::string name;
  std::uint32_t pid = 0;
};
// One record another environment registered.
struct OtherRecord {
  std::string session_id;
  std::string name;
  std::string domain;
  std::string record;
};
// What the Claude Code folder says about a conversation.
struct ClaudeLook {
  std::vector<LiveInstance> roster;
  std::vector<OtherRecord> other_environments;
  // One of the other environments' records for it names a live process here.
  bool held_here = false;
};
// The agent state readers the check asks, each on the blocking pool; a
// reader that is absent or fails counts as having found nothing.
struct AgentReaders {
  std::function<ClaudeLook(const std::string& prior)> claude;
  std::function<std::optional<std::uint32_t>(const std::string& prior)> codex_holder;
};

// The readers of Claude Code's records in `claude_dir` and of the Codex
// processes' open rollouts under `codex_home`.
AgentReaders agent_readers(const std::filesystem::path& claude_dir, const std::filesystem::path& codex_home);
// The running Codex process that holds one of the thread's rollouts open.
std::optional<std::uint32_t> codex_rollout_holder(const std::filesystem::path& codex_home, const std::string& thread);

// The conversations being taken up right now, across every connection: a
// second claimant of one finds it open here, so a storm of resumes of one
// conversation starts it once.
class ConversationClaims {
 public:
  class Claim {
   public:
    Claim() = default;
    Claim(std::shared_ptr<ConversationClaims> owner, std::string id) : owner_(std::move(owner)), id_(std::move(id)) {}
    Claim(Claim&& o) noexcept : owner_(std::move(o.owner_)), id_(std::move(o.id_)) {}
    Claim& operator=(Claim&& o) noexcept;
    ~Claim() { release(); }
    void release();

   private:
    std::shared_ptr<ConversationClaims> owner_;
    std::string id_;
  };
  // None when it is claimed already; an empty id needs no claim.
  static std::optional<Claim> take(const std::shared_ptr<ConversationClaims>& self, const std::string& id);
  bool held(const std::string& id) const;

 private:
  mutable std::mutex mu_;
  std::set<std::string> ids_;
};

struct ResumeAsk {
  std::string prior;
  // The session being resumed or restarted: never in conflict with itself.
  std::optional<std::string> own_session;
  bool is_codex = false;
  // The user chose to resume anyway: drops what the runner cannot check.
  bool anyway = false;
};

inline constexpr std::string_view kMaintainerConversation =
    "that is the DU Rezezivovu's conversation: open the DU Rezezivovu instead";
inline constexpr std::string_view kMaintainerNotForked =
    "the DU Rezezivovu's conversation is not forked: open the DU Rezezivovu instead";

// Whether a conversation in a folder is the runner's own maintenance
// agent's, which is never taken up as an ordinary session: the folder is
// the maintenance folder, or a session or kept entry of that part has the
// conversation, or Claude Code keeps its transcript for the maintenance
// folder. The file work runs on the pool; a job that fails answers yes.
boost::asio::awaitable<bool> is_maintainer_conversation(const RunnerState& st, std::string conversation,
                                                        std::string folder);

// A running session's conversation counts; an ended one only while it is
// being restarted by someone other than the asker.
boost::asio::awaitable<std::optional<ResumeConflict>> resume_checks(const RunnerState& st, const AgentReaders& readers,
                                                                    ResumeAsk ask);

}  // namespace brisel::runner::requests
