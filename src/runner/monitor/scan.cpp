#include "runner/monitor/scan.hpp"

#include "runner/monitor/codex_live.hpp"
#include "runner/monitor/folder_trust.hpp"

#include <algorithm>
#include <mutex>

#include "agent_state/claude/folders.hpp"
#include "agent_state/claude/history.hpp"
#include "agent_state/claude/live.hpp"
#include "agent_state/codex/history.hpp"
#include "agent_state/files.hpp"
#include "runner/pty/ids.hpp"

namespace brisel::runner::monitor {

namespace cs = agent_state::claude_state;
namespace xs = agent_state::codex_state;

std::string file_stamp(const std::filesystem::path& p) {
  auto f = agent_state::file_facts(p);
  if (!f) return {};
  auto ms = agent_state::unix_ms_of(f->modified).value_or(0);
  return std::to_string(f->size) + ":" + std::to_string(ms);
}

std::shared_ptr<const std::unordered_map<std::string, std::string>> cached_claude_history(
    const std::filesystem::path& claude_dir) {
  using Map = std::unordered_map<std::string, std::string>;
  static std::mutex mu;
  static std::string stamp;
  static std::shared_ptr<const Map> cached;
  auto stamped = file_stamp(cs::history_path(claude_dir));
  if (stamped.empty()) return std::make_shared<const Map>();
  // Keyed by the folder too, so that a second folder never reads the first's.
  auto now = agent_state::path_cache_key(claude_dir) + "\n" + stamped;
  std::lock_guard lk(mu);
  if (cached && stamp == now) return cached;
  cached = std::make_shared<const Map>(cs::last_prompts(claude_dir));
  stamp = now;
  return cached;
}

namespace {

bool ascii_equal_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

struct Shared {
  std::optional<TranscriptIndex> transcripts;
  std::vector<ClaudeInstance> live;
  std::optional<RolloutIndex> rollouts;
  std::unordered_map<std::string, xs::HistoryEntry> codex_history;
  std::unordered_map<std::string, xs::IndexEntry> thread_names;
  std::shared_ptr<const std::unordered_map<std::string, std::string>> claude_history;
};

SessionReport report_of(const RoundRecord& r, const Shared& sh, ProcessAncestry& ancestry, const RoundInput& in,
                        std::map<std::string, FolderTrust>& trust) {
  SessionReport rep;
  if (!r.folder) return rep;
  std::optional<std::string> id = r.conversation_id;
  auto under = [&](std::uint32_t a, std::uint32_t b) {
    auto expected = r.pid && a == *r.pid ? r.pid_start : std::nullopt;
    return ancestry.is_under(a, expected, b);
  };
  std::optional<const ClaudeInstance*> interactive;  // looked up when first needed
  auto find_interactive = [&] {
    if (!interactive) interactive = find_interactive_instance(sh.live, r.live ? r.pid : std::nullopt, under);
    return *interactive;
  };
  if (!id && !r.is_codex)
    if (const auto* inst = find_interactive()) id = inst->sessionId;
  rep.conversation_id = id;
  const TranscriptIndex* tx = sh.transcripts ? &*sh.transcripts : nullptr;
  const RolloutIndex* rx = sh.rollouts ? &*sh.rollouts : nullptr;
  if (r.is_codex) {
    std::optional<CodexTurnState> turn;
    if (rx) turn = codex_turn_state(*rx, *r.folder, id);
    rep.state = turn ? turn_session_state(turn->state) : SessionState::running;
    if (turn && turn->limit_at_ms) rep.rate_info = RateInfo{*turn->limit_at_ms, turn->windows};
    if (id) {
      if (auto it = sh.thread_names.find(*id); it != sh.thread_names.end()) rep.text_a = it->second.thread_name;
      if (auto it = sh.codex_history.find(*id); it != sh.codex_history.end()) rep.text_b = it->second.text;
    }
  } else {
    std::optional<TranscriptTail> tail;
    if (id && tx) tail = transcript_tail(*tx, *id, in.now_ms);
    const ClaudeInstance* first = nullptr;
    if (id)
      for (const auto& i : sh.live)
        if (i.sessionId == *id) {
          first = &i;
          break;
        }
    // A Claude Code that has no live instance yet may be stopped at its
    // question whether to trust the folder: then it waits for the user.
    bool untrusted = false;
    if (r.is_claude && r.live && !first && (!r.context.config_dir || *r.context.config_dir == in.claude_dir) &&
        !find_interactive()) {
      auto it = trust.find(*r.folder);
      if (it == trust.end())
        it = trust.emplace(*r.folder, folder_trust("claude", in.claude_dir, in.codex_home, *r.folder, in.profile)).first;
      untrusted = it->second == FolderTrust::NotTrusted;
    }
    std::string tail_text = tail ? tail->text : std::string();
    if (first && (ascii_equal_ci(first->status, "busy") || ascii_equal_ci(first->status, "idle") ||
                  ascii_equal_ci(first->status, "waiting"))) {
      rep.state = ascii_equal_ci(first->status, "busy") ? SessionState::working : SessionState::waiting;
      if (tail_text.empty()) tail_text = first->name;
    } else if (tail) {
      rep.state = tail->state;
      bool started_known = r.started_ms.has_value() && tail->last_at_ms.has_value();
      if (tail->state == SessionState::waiting) {
        rep.state_flag = started_known && *r.started_ms < *tail->last_at_ms ? 2 : 0;
      } else if (tail->state == SessionState::working && started_known && *tail->last_at_ms < *r.started_ms) {
        // A resumed conversation whose last line came before this session.
        rep.state = SessionState::waiting;
        rep.state_flag = 1;
      }
    }
    if (untrusted) rep.state = SessionState::waiting;
    else if (!rep.state || *rep.state == SessionState::unknown) rep.state = SessionState::running;
    rep.compacted = tail && tail->last_kind == "compact_boundary";
    if (tail && tail->rate_limit_reset) rep.rate_info = RateInfo{*tail->rate_limit_reset, {}};
    if (id) {
      auto name = cs::conversation_name(in.claude_dir, sh.live, *id);
      rep.text_a = name ? *name : tail_text;
      if (sh.claude_history)
        if (auto it = sh.claude_history->find(*id); it != sh.claude_history->end()) rep.text_b = it->second;
    }
    // Whether the live instance waits, and since when a dialog is open.
    if (id) {
      bool yes = false, dialog = false;
      for (const auto& i : sh.live) {
        if (i.sessionId != *id || !ascii_equal_ci(i.status, "waiting")) continue;
        if (i.waitingFor == "dialog open" && i.statusUpdatedAt >= 1) {
          dialog = true;
          rep.waiting_since = std::max(rep.waiting_since, i.statusUpdatedAt);
        } else {
          yes = true;
        }
      }
      rep.instance_waiting = yes ? InstanceWaiting::Yes : dialog ? InstanceWaiting::DialogOpen : InstanceWaiting::No;
      if (yes) rep.waiting_since = 0;
    }
    if (untrusted) {
      rep.instance_waiting = InstanceWaiting::Yes;
      rep.waiting_since = 0;
    }
  }
  std::optional<std::filesystem::path> folder;
  if (r.folder) folder = std::filesystem::path(*r.folder);
  rep.context = context::measure(r.is_codex, id, folder, r.context, in.claude_dir, tx, rx);
  rep.last_ts = last_turn_end(r.is_codex, id, tx, rx).value_or(0);
  return rep;
}

}  // namespace

std::optional<std::pair<std::string, std::string>> older_running_version(const std::string& running,
                                                                         const std::optional<std::string>& installed) {
  if (!installed) return std::nullopt;
  auto r = pty::parse_version(running);
  auto i = pty::parse_version(*installed);
  if (!r || !i || !(*r < *i)) return std::nullopt;
  return std::make_pair(r->text(), i->text());
}

ScanResult scan(RoundInput in) {
  ScanResult out;
  Shared sh;
  bool claude = false, codex = false;
  for (const auto& r : in.records) (r.is_codex ? codex : claude) = true;
  if (claude) {
    sh.transcripts = TranscriptIndex::build(in.claude_dir);
    sh.live = cs::session_roster(in.claude_dir);
    sh.claude_history = cached_claude_history(in.claude_dir);
  }
  if (codex) {
    sh.rollouts = RolloutIndex::build(in.codex_home);
    sh.codex_history = xs::history_by_session(in.codex_home);
    sh.thread_names = xs::read_session_index(in.codex_home);
  }
  ProcessAncestry ancestry(in.processes, std::move(in.carried));

  // Claude Code sessions follow their live instance.
  std::vector<WatchedSession> watched;
  for (const auto& r : in.records) {
    if (r.is_codex || !r.live || !r.conversation_id) continue;
    WatchedSession w;
    w.session = r.session;
    w.conversation_id = r.conversation_id;
    if (r.claude_link) {
      w.marker = r.claude_link->first;
      w.pid = r.claude_link->second;
    }
    w.root_pid = r.pid;
    watched.push_back(std::move(w));
  }
  if (!watched.empty())
    out.claude_changes = instance_changes(
        watched, sh.live, [&](std::uint32_t root, std::uint32_t pid) { return ancestry.is_under_plain(root, pid); });
  for (const auto& r : in.records) {
    if (r.is_codex || !r.live) continue;
    std::optional<std::uint32_t> bound;
    if (r.claude_link) bound = r.claude_link->second;
    if (auto link = find_live_instance(sh.live, bound, r.pid, r.conversation_id))
      out.instance_marks.emplace(r.session, std::move(*link));
  }

  // Whether each live Claude Code session runs an older program than the
  // one installed now.
  for (const auto& r : in.records) {
    if (!r.is_claude || !r.live || r.program.empty()) continue;
    const ClaudeInstance* inst = nullptr;
    auto by_pid = [&](std::uint32_t pid) -> const ClaudeInstance* {
      for (const auto& i : sh.live)
        if (i.pid == pid) return &i;
      return nullptr;
    };
    if (r.claude_link) inst = by_pid(r.claude_link->second);
    if (!inst && r.pid) inst = by_pid(*r.pid);
    if (!inst && r.conversation_id) {
      int n = 0;
      for (const auto& i : sh.live)
        if (i.sessionId == *r.conversation_id) {
          inst = &i;
          ++n;
        }
      if (n != 1) inst = nullptr;
    }
    if (!inst || inst->version.empty()) continue;
    out.program_paths.insert(r.program);
    std::optional<std::string> installed;
    if (in.versions) {
      std::lock_guard lk(in.versions->mu);
      if (auto it = in.versions->versions.find(r.program); it != in.versions->versions.end()) installed = it->second;
    }
    out.agent_outdated[r.session] = older_running_version(inst->version, installed);
  }

  // Codex sessions that show no thread yet.
  if (sh.rollouts) {
    std::vector<PendingCodex> pending;
    std::vector<std::string> known;
    for (const auto& r : in.records) {
      if (!r.is_codex) continue;
      if (r.conversation_id) known.push_back(*r.conversation_id);
      else if (r.folder && r.live) pending.push_back(PendingCodex{r.session, *r.folder, r.started_ms.value_or(0)});
    }
    out.codex_pins = bind_pending_codex_sessions(pending, sh.rollouts->files(), known);
    // Bound sessions follow their Codex process to a newer thread.
    std::vector<BoundCodex> bound;
    for (const auto& r : in.records)
      if (r.is_codex && r.live && r.conversation_id && r.folder)
        bound.push_back(BoundCodex{r.session, *r.folder, *r.conversation_id, r.started_ms.value_or(0)});
    std::set<std::string> claimed;
    for (const auto& p : out.codex_pins) claimed.insert(p.thread_id);
    auto owners = in.codex_owners ? in.codex_owners : OwnersLookup([home = in.codex_home](const auto& files) {
      return thread_owners(home, files);
    });
    auto followed = follow_codex_threads(bound, sh.rollouts->files(), claimed, owners);
    out.codex_pins.insert(out.codex_pins.end(), followed.begin(), followed.end());
  }

  out.reports.reserve(in.records.size());
  std::map<std::string, FolderTrust> trust;  // each folder once per round
  for (const auto& r : in.records) out.reports.push_back(report_of(r, sh, ancestry, in, trust));
  out.carried = ancestry.take_answers();
  return out;
}

}  // namespace brisel::runner::monitor
