#pragma once
// The task "agent monitor": once per period it copies the sessions, reads
// the agent programs' files for all of them in one blocking job, follows
// conversations that moved, tells each session task what its agent does,
// keeps the names, prompts, live links and rate-limit verdicts the session
// list shows, publishes context and activity events when they change, and
// raises the sessions-changed signal when anything the lists show changed.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "runner/monitor/scan.hpp"
#include "runner/session/handle.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/clock.hpp"

namespace brisel::runner::monitor {

// What the monitor keeps about one session between rounds, for the rest of
// the runner to read.
struct AgentFacts {
  std::optional<std::string> conversation_id;  // followed by the monitor
  std::optional<std::pair<std::string, std::uint32_t>> claude_link;
  std::optional<LiveLink> link;
  std::string name;
  std::string last_prompt;
  RateLimitVerdict verdict;
  // (running, installed) while the session runs an older Claude Code.
  std::optional<std::pair<std::string, std::string>> outdated;
  friend bool operator==(const AgentFacts&, const AgentFacts&) = default;
};

class AgentBook {
 public:
  std::optional<AgentFacts> get(const std::string& session) const;
  void put(const std::string& session, AgentFacts f);
  // Drops the sessions not in the set.
  void keep_only(const std::set<std::string>& sessions);

 private:
  mutable std::mutex mu_;
  std::map<std::string, AgentFacts> facts_;
};

// One session as the monitor's snapshot copies it.
struct MonitoredSession {
  std::shared_ptr<session::SessionHandle> handle;
  std::optional<std::string> agent;  // "claude", "codex" or another kind
  std::optional<std::string> folder;
  std::optional<std::string> prior;  // the conversation it was started with
  std::string program;
  std::int64_t started_ms = 0;
  ContextSettings context;
  // Records the conversation the session was followed to, where a restart
  // and the list of open sessions take it from.
  std::function<void(std::string)> follow;
};

struct MonitorOptions {
  std::function<std::vector<MonitoredSession>()> sessions;
  // The loop ends once this answers false.
  std::function<bool()> alive;
  std::filesystem::path claude_dir;
  std::filesystem::path codex_home;
  std::chrono::milliseconds period{2000};
  runtime::Clock* clock = nullptr;
  std::shared_ptr<runtime::BlockingPool> pool;
  std::shared_ptr<AgentBook> book;
  ProcessSource processes;
  std::function<void()> changed;                   // the sessions-changed signal
  std::function<void(std::string)> publish_event;  // an event's JSON text
  // Installed program versions; its probe runs the program with "--version".
  std::shared_ptr<AgentVersionCache> versions;
};

// The probe the runner gives the version cache: the version word of the
// program's "--version" answer.
std::optional<std::string> probe_version(const std::string& program);

// The round record of a session (shared with the session list's reading).
RoundRecord round_record(const MonitoredSession& s, const std::optional<AgentFacts>& facts);

class AgentMonitor {
 public:
  explicit AgentMonitor(MonitorOptions o);
  // One round; the loop runs one per period.
  boost::asio::awaitable<void> round();
  // Runs rounds for as long as the runner runs; the first at once.
  boost::asio::awaitable<void> run();
  std::uint64_t rounds() const { return rounds_; }

 private:
  struct Record {
    std::string text_a, text_b;
    std::optional<SessionState> state;
    RateLimitVerdict verdict;
    friend bool operator==(const Record&, const Record&) = default;
  };
  MonitorOptions o_;
  AncestryMemo carried_;
  std::optional<std::map<std::string, Record>> previous_;
  std::optional<std::map<std::string, LiveLink>> previous_marks_;
  std::map<std::string, ContextReading> published_context_;
  std::map<std::string, std::int64_t> published_activity_;
  std::uint64_t rounds_ = 0;
};

// The state a session shows: dead once ended, else its own unless that is
// dead or unknown, then the agent's; unknown shows as running.
SessionState derived_state(bool ended, SessionState own, std::optional<SessionState> reported);

// Whether the session's agent counts as waiting for the user by its live
// instance: a dialog it opened counts only until the user typed after it
// opened (a second of slack for the instance's own stamp).
bool instance_waits(InstanceWaiting w, std::int64_t waiting_since_ms, std::uint64_t last_typed_ms);

// Whether a limit the agent waited under ended this round: it was limited
// last round, is no longer, still waits and its reset time has come.
// Codex sessions are never told.
bool limit_ended(const RateLimitVerdict& before, const RateLimitVerdict& now, bool waiting, std::int64_t now_ms,
                 bool codex);

// The JSON text of a context event.
std::string context_event(const std::string& session, const ContextReading& r, std::int64_t now_ms);
std::string activity_event(const std::string& session, std::int64_t last_ts, std::int64_t now_ms);

}  // namespace brisel::runner::monitor
