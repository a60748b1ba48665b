#include "runner/requests/resume_checks.hpp"

#include "agent_state/claude/folders.hpp"
#include "agent_state/claude/live.hpp"
#include "agent_state/codex/processes.hpp"
#include "agent_state/codex/rollouts.hpp"
#include "agent_state/claude/transcript_index.hpp"
#include "config_common/unicode_text.hpp"
#include "runner/requests/maintainer_folder.hpp"
#include "runner/start/live_session.hpp"
#include "config_common/paths.hpp"
#include "runtime/log.hpp"

namespace brisel::runner::requests {

namespace asio = boost::asio;

namespace {

// " (\"name\")" for a name that is not blank, else nothing.
std::string name_part(const std::string& name) {
  auto t = config_common::text::trim_white_space(name);
  if (t.empty()) return {};
  return " (\"" + std::string(t) + "\")";
}

}  // namespace

std::string session_conflict_message(const ResumeConflict& c) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, conflict::Owned>) {
          return "that session is already open on this runner — switch to it instead of resuming, or fork a copy "
                 "(resuming twice would put two agents on one transcript)";
        } else if constexpr (std::is_same_v<T, conflict::External>) {
          return "that session is already running outside Brisel" + name_part(v.name) + " as pid " +
                 std::to_string(v.pid) +
                 " — fork a copy, or close it there first (resuming it now would put two agents on one transcript)";
        } else if constexpr (std::is_same_v<T, conflict::Running>) {
          return "that session is already running as pid " + std::to_string(v.pid) +
                 " — fork a copy, or stop it first (resuming it now would put two agents on one conversation)";
        } else {
          return "that session" + name_part(v.name) +
                 " is registered as running in another environment that shares this Claude folder — fork a copy, "
                 "or close it there first (resuming it now would put two agents on one transcript)";
        }
      },
      c);
}

ConflictRefusal conflict_refusal(const ResumeConflict& c) {
  ConflictRefusal out{session_conflict_message(c), std::nullopt};
  if (auto* e = std::get_if<conflict::Elsewhere>(&c))
    out.note = "environment: " + e->domain + "; record: " + e->record +
               " — if nothing runs there any more, that file is a leftover of a process that died";
  return out;
}

std::string describe_resume_conflict(const ResumeConflict& c) {
  auto r = conflict_refusal(c);
  return r.note ? r.message + " (" + *r.note + ")" : r.message;
}

std::string conflict_debug(const ResumeConflict& c) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, conflict::Owned>) {
          return "Owned";
        } else if constexpr (std::is_same_v<T, conflict::External>) {
          return "External { pid: " + std::to_string(v.pid) + ", name: \"" + v.name + "\" }";
        } else if constexpr (std::is_same_v<T, conflict::Running>) {
          return "Running { pid: " + std::to_string(v.pid) + " }";
        } else {
          return "Elsewhere { domain: \"" + v.domain + "\", name: \"" + v.name + "\", record: \"" + v.record +
                 "\", lingering: None }";
        }
      },
      c);
}

ConversationClaims::Claim& ConversationClaims::Claim::operator=(Claim&& o) noexcept {
  if (this != &o) {
    release();
    owner_ = std::move(o.owner_);
    id_ = std::move(o.id_);
  }
  return *this;
}

void ConversationClaims::Claim::release() {
  if (!owner_) return;
  std::lock_guard lk(owner_->mu_);
  owner_->ids_.erase(id_);
  owner_.reset();
}

std::optional<ConversationClaims::Claim> ConversationClaims::take(const std::shared_ptr<ConversationClaims>& self,
                                                                  const std::string& id) {
  if (id.empty()) return Claim();
  std::lock_guard lk(self->mu_);
  if (!self->ids_.insert(id).second) return std::nullopt;
  return Claim(self, id);
}

bool ConversationClaims::held(const std::string& id) const {
  std::lock_guard lk(mu_);
  return ids_.count(id) != 0;
}

namespace {

bool transcript_name(const std::string& id) {
  for (char c : id)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
  return !id.empty();
}

// Claude Code's transcript of the conversation kept for the maintenance
// folder (under its plain or its canonical name).
bool kept_for_maintainer(const std::filesystem::path& claude_dir, const MaintainerFolder& m, const std::string& id) {
  namespace cs = agent_state::claude_state;
  if (!transcript_name(id) || !m.folder) return false;
  std::vector<std::filesystem::path> folders{*m.folder};
  if (auto home = config_common::paths::config_dir()) folders.push_back(*home / "maintainer");
  for (const auto& f : folders) {
    auto name = cs::project_folder_name(f.string());
    std::error_code ec;
    if (name && std::filesystem::exists(cs::projects_dir(claude_dir) / *name / (id + ".jsonl"), ec)) return true;
  }
  return false;
}

}  // namespace

AgentReaders agent_readers(const std::filesystem::path& claude_dir, const std::filesystem::path& codex_home) {
  namespace cs = agent_state::claude_state;
  AgentReaders r;
  r.claude = [claude_dir](const std::string& prior) {
    ClaudeLook look;
    for (const auto& f : cs::foreign_instances(claude_dir)) {
      look.other_environments.push_back(OtherRecord{f.sessionId, f.name, f.pidDomain, f.path.string()});
      if (!look.held_here && f.sessionId == prior)
        look.held_here = std::holds_alternative<cs::process_check::Alive>(cs::check_process(f));
    }
    for (const auto& l : cs::session_roster(claude_dir)) look.roster.push_back(LiveInstance{l.sessionId, l.name, l.pid});
    return look;
  };
  r.codex_holder = [codex_home](const std::string& prior) { return codex_rollout_holder(codex_home, prior); };
  return r;
}

std::optional<std::uint32_t> codex_rollout_holder(const std::filesystem::path& codex_home, const std::string& thread) {
  namespace xs = agent_state::codex_state;
  std::vector<std::filesystem::path> mine;
  for (auto& f : xs::list_rollouts(codex_home).files)
    if (xs::rollout_thread_id(f) == thread) mine.push_back(std::move(f));
  if (mine.empty()) return std::nullopt;
  for (const auto& open : xs::open_rollouts_by_process(mine))
    if (open.pid != 0) return open.pid;
  return std::nullopt;
}

asio::awaitable<bool> is_maintainer_conversation(const RunnerState& st, std::string conversation, std::string folder) {
  std::function<MaintainerFolder()> find = [] { return maintainer_folder(); };
  std::optional<MaintainerFolder> m;
  try {
    m = co_await st.pool->run(std::move(find));
  } catch (...) {
    co_return true;
  }
  std::function<bool()> in_folder = [m = *m, folder] { return m.contains(folder); };
  bool inside = true;
  try {
    inside = co_await st.pool->run(std::move(in_folder));
  } catch (...) {
  }
  if (inside) co_return true;
  if (conversation.empty()) co_return false;
  bool live = st.sessions->with_lock([&](const auto& map) {
    for (const auto& [id, entry] : map) {
      auto s = std::dynamic_pointer_cast<LiveSession>(entry);
      if (s && s->stored().origin.part == SessionPart::Maintainer && s->stored().origin.prior == conversation)
        return true;
    }
    return false;
  });
  if (live) co_return true;
  for (const auto& e : st.restorable->entries())
    if (e.record.part == SessionPart::Maintainer && e.record.prior == conversation) co_return true;
  auto claude_dir = st.claude_dir && *st.claude_dir ? **st.claude_dir : agent_state::claude_state::config_dir();
  std::function<bool()> kept = [claude_dir, m = *m, conversation] {
    return kept_for_maintainer(claude_dir, m, conversation);
  };
  bool owned = true;
  try {
    owned = co_await st.pool->run(std::move(kept));
  } catch (...) {
  }
  co_return owned;
}

asio::awaitable<std::optional<ResumeConflict>> resume_checks(const RunnerState& st, const AgentReaders& readers,
                                                             ResumeAsk ask) {
  if (ask.prior.empty()) co_return std::nullopt;

  // The runner's own sessions, copied under the table's lock.
  bool owned = st.sessions->with_lock([&](const auto& map) {
    for (const auto& [id, entry] : map) {
      auto live = std::dynamic_pointer_cast<LiveSession>(entry);
      if (!live || live->stored().origin.prior.value_or(std::string()) != ask.prior) continue;
      if (!live->exited()) return true;
      if (live->restarting.load() && ask.own_session != id) return true;
    }
    return false;
  });
  if (owned) co_return conflict::Owned{};

  ClaudeLook claude;
  if (readers.claude) {
    std::function<ClaudeLook()> job = [f = readers.claude, prior = ask.prior] { return f(prior); };
    try {
      claude = co_await st.pool->run(std::move(job));
    } catch (...) {
      claude = ClaudeLook{};
    }
  }
  std::optional<std::uint32_t> codex;
  if (ask.is_codex && readers.codex_holder) {
    std::function<std::optional<std::uint32_t>()> job = [f = readers.codex_holder, prior = ask.prior] {
      return f(prior);
    };
    try {
      codex = co_await st.pool->run(std::move(job));
    } catch (...) {
      codex.reset();
    }
  }

  std::optional<ResumeConflict> found;
  for (const auto& r : claude.roster)
    if (!found && r.session_id == ask.prior) found = conflict::External{r.pid, r.name};
  for (const auto& r : claude.other_environments)
    if (!found && r.session_id == ask.prior) found = conflict::Elsewhere{r.domain, r.name, r.record};
  if (!found && codex) found = conflict::Running{*codex};

  if (found && ask.anyway && std::holds_alternative<conflict::Elsewhere>(*found) && !claude.held_here) {
    log::warn("brisel_runner::ws::conn", "resumed ANYWAY, on the user's decision: the runner could not check that refusal",
              {log::display("prior", "\"" + ask.prior + "\""), log::display("block", conflict_debug(*found))});
    co_return std::nullopt;
  }
  co_return found;
}

}  // namespace brisel::runner::requests
