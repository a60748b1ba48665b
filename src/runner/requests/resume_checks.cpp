#include "runner/requests/resume_checks.hpp"

#include "config_common/unicode_text.hpp"
#include "runner/start/live_session.hpp"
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
