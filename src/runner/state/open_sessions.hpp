#pragma once
// open-sessions.json: the sessions that were open, offered again after the
// program restarts; the list of those still waiting to be restored; and the
// snapshot of the live sessions that keeps the file current.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "runner/pty/launch_record.hpp"
#include "runtime/broadcast.hpp"
#include "runtime/clock.hpp"
#include "wire/codec.hpp"

namespace brisel::runner {

enum class SessionPart : std::uint8_t { Maintainer = 0, Unknown = 1 };

// One entry of open-sessions.json.
struct PersistedSession {
  wire::Uuid session_id;
  std::string session_type;
  std::optional<std::string> agent;
  std::optional<SessionPart> part;
  std::string cwd;
  std::string prior;
  std::string name;
  std::vector<std::pair<std::string, std::string>> params;
  std::string user_name;
  std::optional<std::uint8_t> compact_at;
  std::optional<bool> mail;
  std::int64_t last_ts = 0;
  std::int64_t alert_since = 0;
  bool alert_quiet = false;
  std::int64_t started_ms = 0;
  pty::LaunchRecord launch;
  std::optional<std::string> claude_dir;
  friend bool operator==(const PersistedSession&, const PersistedSession&) = default;
};

// What the snapshot reads of one live session.
struct SessionFacts {
  PersistedSession record;  // every member but last_ts filled from the handle
  bool has_prior = false;
  bool has_cwd = false;
  std::int64_t first_start_ms = 0;  // 0: none
  bool move_held = false;
  bool resumable = false;
  std::optional<std::filesystem::path> own_claude_dir;
};

// Whether a conversation's transcript is still there: given the Claude
// configuration folder the session uses (none: not checked) and its id.
using ConversationCheck = std::function<bool(const std::optional<std::filesystem::path>&, const std::string&)>;
// The check by Claude Code's transcripts: present unless the folder's
// listing is whole and has no transcript of the id.
bool claude_transcript_check(const std::optional<std::filesystem::path>& folder, const std::string& id);

namespace open_sessions {

inline constexpr const char* kFileName = "open-sessions.json";
inline constexpr std::int64_t kMaxAgeMs = 604'800'000;  // 7 days either side of now

std::string serialize(const std::vector<PersistedSession>& list);
// Reads a file's text. A file that does not read as a whole gives nothing;
// an entry that does not read is dropped alone (logged).
std::vector<PersistedSession> parse(std::string_view text);
// Writes the list whole, replacing the file; failures are silent.
void write(const std::filesystem::path& path, const std::vector<PersistedSession>& list);
void save_on_shutdown(const std::vector<PersistedSession>& list);
// The records of the home folder's file within 7 days of `now_ms`.
std::vector<PersistedSession> load(std::int64_t now_ms);

}  // namespace open_sessions

// A restorable entry: the record and what lives only in memory.
struct RestorableEntry {
  PersistedSession record;
  std::optional<std::string> refused;
  std::optional<std::string> refused_detail;
  bool resume_anyway = false;
  bool taken = false;
  // The name Claude Code knows for the conversation (job name or transcript
  // title), found for entries that have no name of their own.
  std::optional<std::string> found_name;
};

class RestorableList {
 public:
  explicit RestorableList(std::vector<PersistedSession> records);
  std::vector<RestorableEntry> entries() const;
  template <class Fn>
  auto with_lock(Fn fn) {
    std::lock_guard lk(mu_);
    return fn(entries_);
  }

 private:
  mutable std::mutex mu_;
  std::vector<RestorableEntry> entries_;
};

// Entries taken for one restore; dropping it gives back what it still holds.
class RestoreClaim {
 public:
  RestoreClaim(std::shared_ptr<RestorableList> store, std::vector<RestorableEntry> entries);
  RestoreClaim(RestoreClaim&&) noexcept = default;
  RestoreClaim& operator=(RestoreClaim&&) = delete;
  ~RestoreClaim();
  const std::vector<RestorableEntry>& entries() const { return entries_; }
  std::vector<std::string>& held() { return held_; }
  const std::shared_ptr<RestorableList>& store() const { return store_; }

 private:
  std::shared_ptr<RestorableList> store_;
  std::vector<RestorableEntry> entries_;
  std::vector<std::string> held_;
};

namespace restorable {
// Marks the free entries of the given ids taken and copies them out.
RestoreClaim take(std::shared_ptr<RestorableList> store, const std::set<std::string>& ids);
void dismiss(RestoreClaim& claim, const std::string& id);
void refuse(RestoreClaim& claim, const std::string& id, std::string refused, std::optional<std::string> detail,
            bool resume_anyway, bool clear_part);
}  // namespace restorable

}  // namespace brisel::runner

namespace brisel::wire {

template <>
struct Declared<runner::SessionPart> {
  static constexpr std::string_view name = "SessionPart";
  static constexpr std::array<std::string_view, 2> texts{"maintainer", "unknown"};
  static constexpr runner::SessionPart fallback = runner::SessionPart::Unknown;
  static constexpr bool string_only = true;
};
template <>
struct Declared<runner::pty::LaunchRecord> {
  using S = runner::pty::LaunchRecord;
  static constexpr std::string_view name = "LaunchRecord";
  static constexpr auto members = Fields{
      field("runner_version", &S::runner_version, defaulted), field("program", &S::program, defaulted),
      field("args", &S::args, defaulted), field("env_fingerprint", &S::env_fingerprint, defaulted),
      field("lock_step", &S::lock_step, defaulted)};
};
template <>
struct Declared<runner::PersistedSession> {
  using S = runner::PersistedSession;
  static constexpr std::string_view name = "PersistedSession";
  static constexpr auto members = Fields{
      field("session_id", &S::session_id),
      field("session_type", &S::session_type),
      field("agent", &S::agent, absent_none, skip_none),
      field("part", &S::part, absent_none, skip_none),
      field("cwd", &S::cwd),
      field("prior", &S::prior),
      field("name", &S::name, defaulted),
      field("params", &S::params, defaulted),
      field("user_name", &S::user_name, defaulted),
      field("compact_at", &S::compact_at, absent_none, skip_none),
      field("mail", &S::mail, absent_none, skip_none),
      field("last_ts", &S::last_ts, defaulted),
      field("alert_since", &S::alert_since, defaulted),
      field("alert_quiet", &S::alert_quiet, defaulted),
      field("started_ms", &S::started_ms, defaulted),
      field("launch", &S::launch, defaulted),
      field("claude_dir", &S::claude_dir, absent_none, skip_none),
  };
};

}  // namespace brisel::wire
