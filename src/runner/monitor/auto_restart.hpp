#pragma once
// Restarts by itself: a Claude Code session that runs with older plug-ins or
// an older Claude Code than the runner would give it now is restarted into
// the same conversation, but only when nobody would notice: it waits, got no
// input for five minutes, Claude Code says it is idle and the updater
// plug-in says the conversation is free. A restart is announced first (the
// countdown clients show), re-checked every second, called off on input or
// any change, and carried out through the session restart once the lead has
// run out. At most one restart is announced in the whole runner.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "runner/monitor/restart_evidence.hpp"
#include "runner/session/handle.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/clock.hpp"

namespace brisel::runner::monitor {

// What a restart would bring.
struct RestartPlan {
  enum Kind : std::uint8_t { Plugins, ClaudeCode } kind = Plugins;
  std::string from, to;  // ClaudeCode only: the version run now, the one installed
  static RestartPlan plugins() { return {}; }
  static RestartPlan claude_code(std::string from, std::string to) { return {ClaudeCode, std::move(from), std::move(to)}; }
  std::string_view kind_text() const { return kind == Plugins ? "plugins" : "claude_code"; }
  friend bool operator==(const RestartPlan&, const RestartPlan&) = default;
};

// Why a session is not restarted now, in the order the reasons are tested.
struct RestartBlock {
  enum Kind : std::uint8_t {
    Off, NotOutdated, Ended, NoConversation, Tried, PutOff, NotWaiting, WaitedShort, InputLately, NotFollowed,
    NoRecord, AnotherProcess, AnotherConversation, NotIdle, RemoteControl, NoWord, OldWord, AnothersWord, Unproven,
    Taken, Stopping, Changed
  };
  enum class Record : std::uint8_t { Unread, Missing, Unreadable };
  enum class Word : std::uint8_t { Unread, Missing, NotAFile, TooLong, Unreadable, Version, Future };
  Kind kind = Off;
  Record record = Record::Unread;  // NoRecord
  Word word = Word::Unread;        // NoWord
  std::vector<std::string> taken;  // Taken: the plug-in's "why"
  std::optional<RestartPlan> changed;
  static RestartBlock of(Kind k) {
    RestartBlock b;
    b.kind = k;
    return b;
  }
  friend bool operator==(const RestartBlock&, const RestartBlock&) = default;
};
// "NoRecord(Missing)", "Taken([\"turn\", \"draft\"])", "Changed(ClaudeCode(\"2.1.3\", \"2.1.5\"))".
std::string written(const RestartBlock& b);
std::string written(const RestartPlan& p);

using Judgement = std::variant<RestartPlan, RestartBlock>;

// One session at one moment.
struct RestartSnapshot {
  std::optional<std::uint64_t> word_floor;
  bool updater_on = false;
  bool plugins_held = false;
  bool plugins_put_off = false;
  bool plugins_outdated = false;
  bool claude_restart_on = false;
  bool claude_held = false;
  bool claude_put_off = false;
  bool ended = false;
  std::optional<std::pair<std::string, std::string>> claude_versions;  // running, installed
  std::optional<std::string> conversation_id;
  std::optional<std::string> process_marker;
  std::chrono::nanoseconds no_input_for{};
  bool waiting = false;
  std::optional<std::chrono::nanoseconds> waiting_for;
  std::optional<LiveRecordReading> live_record;  // none: not read
  std::optional<NoteRead> word;                  // none: not read
};

inline constexpr auto kRestartQuiet = std::chrono::seconds(300);
inline constexpr auto kWordMaxAge = std::chrono::seconds(150);

// The quick judgement (up to NotFollowed) and the full one.
Judgement judge_restart(const RestartSnapshot& s);
Judgement judge_restart_fully(const RestartSnapshot& s);

// ---- the worker's memory ---------------------------------------------------

struct RestartRecord {
  std::vector<std::string> plugins;
  std::optional<std::string> claude_code;
};
struct VersionCheck {
  std::string conversation;
  std::string wanted;
};

struct RestartWorker {
  std::chrono::nanoseconds lead = std::chrono::seconds(60);
  std::chrono::nanoseconds away_limit = std::chrono::seconds(5);
  std::optional<std::pair<runtime::Clock::wall_point, runtime::Clock::steady_point>> round_stamp;
  std::map<std::string, std::uint64_t> word_floors;
  std::set<std::pair<std::string, std::string>> failed;  // (conversation, kind text)
  std::map<std::string, RestartRecord> restarts;        // by conversation
  std::map<std::string, VersionCheck> checks;           // by the new session's id
  std::map<std::string, RestartBlock> holds;
  std::optional<std::string> announced;
  std::optional<RestartPlan> announced_plan;  // what it was announced for
};

struct HeldOff {
  bool plugins = false;
  bool claude_code = false;
};
HeldOff held_off(const RestartWorker& w, const std::optional<std::string>& conversation,
                 const std::vector<std::string>& plugins, const std::optional<std::string>& to);
// Whether a hold is new or changed for the session, and so worth logging.
bool note_hold(RestartWorker& w, const std::string& session, const RestartSnapshot& s, const RestartBlock& hold);
std::pair<std::string, std::string> reason_texts(const std::optional<RestartPlan>& plan);

// ---- what the round reads of the runner ------------------------------------

// The plug-in set-up: without one the round does nothing.
struct PluginSetup {
  std::function<std::vector<std::string>()> enabled_builtins;  // in their fixed order
  std::function<bool()> updater_on;
  std::function<bool()> claude_restart_on;
  std::filesystem::path data_folder;  // the notes lie in its folder "updater"
};

// One session as the round copies it.
struct RestartCandidate {
  std::string id;  // 36-character text
  std::shared_ptr<session::SessionHandle> handle;
  std::optional<std::string> conversation_id;
  std::optional<std::pair<std::string, std::string>> claude_versions;  // running, installed
  std::optional<std::uint32_t> bound_pid;  // the live Claude Code instance bound to it
  std::optional<std::string> bound_marker;
  bool plugins_outdated = false;
  bool closing = false;
};

struct StartAnswer {
  enum Kind : std::uint8_t { Started, Failed, Declined } kind = Declined;
  std::string text;    // the refusal, when not started
  std::string new_id;  // the started session
};

// Asked by the restart just before it touches the old program: the plan
// the restart is for (its note), or why not after all. The restart keeps
// the gate alive while it waits on it.
using RestartGate = std::function<boost::asio::awaitable<Judgement>()>;

struct RestartHost {
  std::function<std::optional<PluginSetup>()> plugins;
  std::function<bool()> stopping;
  std::function<std::vector<RestartCandidate>()> sessions;
  std::function<boost::asio::awaitable<StartAnswer>(std::string id, RestartGate gate)> restart;
  std::function<void()> changed;  // the session-change broadcast
  std::filesystem::path claude_dir;
  runtime::Clock* clock = nullptr;
  std::shared_ptr<runtime::BlockingPool> pool;
};

// The order in which sessions are considered: the longest waiting first,
// sessions that do not wait last; ties keep their order.
std::vector<RestartCandidate> candidate_order(std::vector<RestartCandidate> list);

boost::asio::awaitable<RestartSnapshot> restart_snapshot(const RestartHost& h, const PluginSetup& p,
                                                         const RestartCandidate& s,
                                                         std::optional<std::uint64_t> word_floor, HeldOff held);

// The re-check of an announced restart: whether anything changed, and the
// full judgement now.
struct Recheck {
  bool changed = false;
  Judgement judgement;
};
boost::asio::awaitable<Recheck> recheck_announced_restart(const RestartHost& h, const PluginSetup& p,
                                                          const RestartWorker& w, const RestartCandidate& s,
                                                          std::optional<RestartPlan> announced);

enum class RoundOutcome : std::uint8_t { Idle, Announced, CalledOff, Restarted };
boost::asio::awaitable<RoundOutcome> restart_round(const RestartHost& h, RestartWorker& w);

// The task "auto-restart": a round 30 s after the start, then every 30 s,
// or every second while a restart is announced; ends once `alive` answers false.
boost::asio::awaitable<void> run_auto_restart(RestartHost h, std::function<bool()> alive);

// The note a restart by itself leaves on the new session, and the version
// its process really runs once known.
session::SessionStatus::Note restart_note(const RestartPlan& p);

}  // namespace brisel::runner::monitor
