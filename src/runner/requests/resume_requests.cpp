#include "runner/requests/resume_requests.hpp"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "runner/link/frames.hpp"
#include "runner/link/replies.hpp"
#include "runner/requests/session_types.hpp"
#include "runner/requests/writers.hpp"
#include "runner/pty/program_search.hpp"
#include "runner/state/ssh_host_key.hpp"
#include "runtime/log.hpp"
#include "runtime/supervised.hpp"

namespace brisel::runner::requests {

namespace asio = boost::asio;
namespace rq = protocol::request;

namespace {

constexpr std::string_view kResumeTarget = "brisel_runner::ws::conn::resume";

runtime::Clock& clock_of(const RunnerState& st) { return st.clock ? *st.clock : runtime::system_clock(); }

asio::awaitable<void> send_json(const link::HandlerCtx& ctx, std::string json) {
  co_await link::send_frame(*ctx.out, link::reply_frame(json));
}

link::Refusal refusal(std::string text) { return link::Refusal::of_text(text); }
link::Refusal refusal_with(std::string text, std::string code) {
  link::Refusal r;
  r.message = std::move(text);
  r.code = std::move(code);
  return r;
}

// Clears the session's restarting mark on every way out.
struct MarkGuard {
  LiveRef live;
  ~MarkGuard() {
    if (live) live->restarting.store(false);
  }
};

struct Resolved {
  pty::ResolvedStart start;
  bool resumed = false;
};

// Takes the conversation up again, or starts a fresh one where the agent no
// longer has its transcript (a lookup that fails counts as present).
asio::awaitable<Result<Resolved, std::string>> resume_or_start_fresh(const RunnerState& st,
                                                                     const std::vector<pty::SessionType>& types,
                                                                     const std::string& type_id,
                                                                     const std::string& prior,
                                                                     const std::optional<std::string>& folder,
                                                                     const Params& params) {
  // A connection with parameters (SSH) has no conversation to take up
  // unless its type resumes one: it is connected again with them.
  bool resumes = params.empty() || std::any_of(types.begin(), types.end(), [&](const pty::SessionType& t) {
                   return t.id == type_id && t.resume_args.has_value();
                 });
  if (!prior.empty() && resumes) {
    bool present = true;
    auto dir = st.claude_dir ? *st.claude_dir : std::optional<std::filesystem::path>();
    if (st.conversation_check && dir) {
      std::function<bool()> job = [check = st.conversation_check, dir, prior] { return check(dir, prior); };
      try {
        present = co_await st.pool->run(std::move(job));
      } catch (...) {
        present = true;
      }
    }
    if (present) {
      auto spawn = pty::spawn_resolve::resolve_resume(types, type_id, prior, folder.value_or(std::string()));
      if (!spawn) co_return err(spawn.error().text());
      co_return Resolved{pty::ResolvedStart{std::move(*spawn), prior}, true};
    }
    log::info(kResumeTarget, "no transcript for this session id: starting a fresh conversation instead of resuming",
              {log::text("session_type", type_id), log::text("prior", prior),
               log::text("transcript_dir", dir ? dir->string() : std::string())});
  }
  auto fresh = wire::Uuid{session::new_view_id(runtime::now_ms(clock_of(st)))}.to_string();
  auto browse = st.browse->load();
  if (!params.empty()) {
    auto p = pty::spawn_resolve::resolve_with_params(types, type_id, params, folder, browse->default_cwd, fresh);
    if (!p) co_return err(p.error().text());
    co_return Resolved{pty::ResolvedStart{std::move(p->spawn), p->agent_session_id}, false};
  }
  auto r = pty::spawn_resolve::resolve_start(types, type_id, folder, browse->default_cwd, fresh);
  if (!r) co_return err(r.error().text());
  co_return Resolved{std::move(*r), false};
}

struct Variant {
  bool forget_host_key = false;
  bool without_screen = false;
};

// The successor of a restarted or resumed session put in its place, with
// the user's name of the session.
asio::awaitable<Result<std::string, link::Refusal>> into_place(std::shared_ptr<StartKit> kit, LiveRef old,
                                                              Result<StartedSession, std::string> started) {
  if (!started) {
    auto text = started.error() == link::kStoppingNoStart ? std::string(link::kStoppingNotAgain) : started.error();
    co_return err(refusal(std::move(text)));
  }
  auto name = old->handle().name();
  if (!name.empty()) {
    auto h = started->live->handle();
    auto naming = h.set_text(std::move(name));
    co_await std::move(naming);
  }
  auto replacing = kit->replace(old, std::move(*started));
  auto replaced = co_await std::move(replacing);
  if (!replaced) co_return err(refusal(replaced.error()));
  co_return old->id();
}

// A kept (or, for a restart, just ended) session started again under its
// own id, in its place in the table. The caller holds its restarting mark.
asio::awaitable<Result<std::string, link::Refusal>> take_up(std::shared_ptr<StartKit> kit,
                                                           std::vector<pty::SessionType> types, LiveRef old, Variant v) {
  const auto& st = kit->state();
  const auto& origin = old->stored().origin;
  auto id = old->handle().session_id;
  auto prior = old->prior().value_or(std::string());
  auto type_id = origin.session_type;
  auto params = origin.params;

  auto claim = ConversationClaims::take(kit->claims(), prior);
  std::optional<ResumeConflict> conflict;
  if (!claim) {
    conflict = conflict::Owned{};
  } else {
    ResumeAsk ask{prior, old->id(), old->stored().agent == std::optional<std::string>("codex"), false};
    conflict = co_await resume_checks(st, kit->readers(), std::move(ask));
  }
  if (conflict) {
    log::warn(kResumeTarget, "resume refused: that session is already running",
              {log::text("prior", prior), log::display("block", conflict_debug(*conflict))});
    co_return err(refusal(describe_resume_conflict(*conflict)));
  }

  if (v.without_screen) {
    if (!old->handle().cells().tmux_missing.load())
      co_return err(refusal_with("this connection did not end for want of tmux", "not_tmux_end"));
    auto plain = plain_type_for(types, type_id, params);
    if (!plain) co_return err(refusal_with("this machine offers no plain connection of this kind", "no_plain_connection"));
    type_id = plain->first;
    params = plain->second;
  }
  // A session started without a folder (a connection to another machine)
  // keeps an empty one: it is taken up without one again.
  auto folder = old->handle().folder;
  if (folder && folder->empty()) folder.reset();
  auto resolved = co_await resume_or_start_fresh(st, types, type_id, prior, folder, params);
  if (!resolved) co_return err(refusal(resolved.error()));

  if (v.forget_host_key) {
    auto problem = old->handle().host_key_problem();
    const auto& spawn = resolved->start.spawn;
    if (!problem || !ssh_host_key::is_ssh_program(spawn.program, true) || origin.ssh_target.empty())
      co_return err(refusal_with("this session did not end on a changed host key", "not_host_key_end"));
    std::optional<std::string> path;
    for (const auto& [k, val] : spawn.env) {
      std::string upper = k;
      for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (upper == "PATH") {
        path = val;
        break;
      }
    }
    if (!path) path = pty::current_path();
    std::function<std::variant<ssh_host_key::ForgetOutcome, ssh_host_key::Refusal>()> job =
        [program = spawn.program, args = spawn.args, path, warning = ssh_host_key::HostKeyChanged{problem->fingerprint,
                                                                                                 problem->host}] {
          return ssh_host_key::forget_old_key(program, args, path, warning);
        };
    std::optional<std::variant<ssh_host_key::ForgetOutcome, ssh_host_key::Refusal>> forgot;
    try {
      forgot = co_await st.pool->run(std::move(job));
    } catch (const std::exception& e) {
      co_return err(refusal(e.what()));
    }
    if (auto* no = std::get_if<ssh_host_key::Refusal>(&*forgot)) {
      link::Refusal r;
      r.message = no->message;
      r.details = no->details;
      r.code = no->code;
      co_return err(std::move(r));
    }
    log::info(kResumeTarget, "forgetting the old host key: connecting again",
              {log::text("forgot", ssh_host_key::outcome_text(std::get<ssh_host_key::ForgetOutcome>(*forgot)))});
  }

  SessionOrigin o;
  o.session_type = type_id;
  o.params = params;
  if (resolved->resumed) o.prior = prior;
  o.part = origin.part;
  o.ssh_target = origin.ssh_target;
  o.first_start_ms = origin.first_start_ms > 0 ? origin.first_start_ms : static_cast<std::int64_t>(old->started_ms());
  auto fs = kit->folder_start(std::move(resolved->start), id, std::move(o));
  auto started = co_await kit->start(std::move(fs));
  auto placing = into_place(kit, old, std::move(started));
  auto placed = co_await std::move(placing);
  co_return placed;
}

// resume_session and its variants: the session is looked up and marked; a
// second claimant of the mark is refused at once.
asio::awaitable<void> resume_kept(std::shared_ptr<StartKit> kit, const link::HandlerCtx& ctx, std::uint64_t req_id,
                                  const wire::Uuid& sid, Variant v) {
  auto live = kit->find(sid.bytes);
  std::optional<link::Refusal> refused;
  std::optional<std::string> resumed;
  if (!live) {
    refused = refusal(std::string(link::kUnknownSession));
  } else if (live->restarting.exchange(true)) {
    refused = refusal(std::string(link::kBeingRestarted));
  } else {
    MarkGuard mark{live};
    auto out = co_await take_up(kit, kit->types_for(ctx), live, v);
    if (out) {
      resumed = *out;
    } else {
      refused = std::move(out).error();
    }
  }
  std::string reply = resumed ? spawned_json(req_id, sid.bytes) : refused->into_reply_json(req_id);
  co_await send_json(ctx, std::move(reply));
  if (live) kit->notice(resumed ? ctx.conn : 0);
}

// A conversation taken up as a new session.
asio::awaitable<void> resume_conversation(std::shared_ptr<StartKit> kit, const link::HandlerCtx& ctx,
                                          const rq::Resume& r) {
  const auto& st = kit->state();
  auto asking = is_maintainer_conversation(st, r.prior_session_id, r.cwd);
  bool maintainer = co_await std::move(asking);
  if (maintainer) {
    co_await send_json(ctx, link::error_reply_json(r.id, kMaintainerConversation));
    co_return;
  }
  auto types = kit->types_for(ctx);
  auto agent = agent_of_type(*st.session_types->load(), r.session_type);
  auto claim = ConversationClaims::take(kit->claims(), r.prior_session_id);
  std::optional<ResumeConflict> conflict;
  if (!claim) {
    conflict = conflict::Owned{};
  } else {
    ResumeAsk ask{r.prior_session_id, std::nullopt, agent == std::optional<std::string>("codex"), false};
    conflict = co_await resume_checks(st, kit->readers(), std::move(ask));
  }
  if (conflict) {
    log::warn(kResumeTarget, "resume refused: that session is already running",
              {log::text("prior", r.prior_session_id), log::display("block", conflict_debug(*conflict))});
    co_await send_json(ctx, link::error_reply_json(r.id, describe_resume_conflict(*conflict)));
    co_return;
  }
  auto spawn = pty::spawn_resolve::resolve_resume(types, r.session_type, r.prior_session_id, r.cwd);
  if (!spawn) {
    co_await send_json(ctx, link::error_reply_json(r.id, spawn.error().text()));
    co_return;
  }
  auto id = session::new_view_id(runtime::now_ms(clock_of(st)));
  SessionOrigin o;
  o.session_type = r.session_type;
  o.prior = r.prior_session_id;
  auto fs = kit->folder_start(pty::ResolvedStart{std::move(*spawn), r.prior_session_id}, id, o);
  auto started = co_await kit->start(std::move(fs));
  if (!started) {
    co_await send_json(ctx, link::error_reply_json(r.id, started.error()));
    co_return;
  }
  auto admitted = co_await kit->admit(std::move(*started));
  claim.reset();
  std::string reply = admitted ? spawned_json(r.id, id) : link::error_reply_json(r.id, admitted.error());
  co_await send_json(ctx, std::move(reply));
  if (admitted) kit->notice(ctx.conn);
}

asio::awaitable<void> fork_conversation(std::shared_ptr<StartKit> kit, const link::HandlerCtx& ctx, const rq::Fork& r) {
  auto asking = is_maintainer_conversation(kit->state(), r.prior_session_id, r.cwd);
  bool maintainer = co_await std::move(asking);
  if (maintainer) {
    co_await send_json(ctx, link::error_reply_json(r.id, kMaintainerNotForked));
    co_return;
  }
  auto forked = co_await fork_session(kit, ctx, r.session_type, r.prior_session_id, r.cwd);
  std::string reply = forked ? spawned_json(r.id, *forked) : link::error_reply_json(r.id, forked.error());
  co_await send_json(ctx, std::move(reply));
  if (forked) kit->notice(ctx.conn);
}

constexpr std::string_view kNotEnded = "the session's process did not end, so it was not restarted";

// Ends the session's program before a restart; false (and a warning) when
// it did not end.
asio::awaitable<bool> end_for_restart(const std::shared_ptr<StartKit>& kit, const LiveRef& live) {
  std::vector<SessionRef> ending(1, live);
  co_await state::wait_sessions(clock_of(kit->state()), std::move(ending));
  if (live->exited()) co_return true;
  log::warn("brisel_runner::ws::conn", "restart: the session's process did not end; nothing was started",
            {log::text("session_id", live->id())});
  co_return false;
}

// The view a file view is restarted as, made only once its file passed the
// check: none for any other session.
asio::awaitable<Result<std::optional<ViewMaker>, link::Refusal>> restarted_view(const std::shared_ptr<StartKit>& kit,
                                                                               const link::HandlerCtx& ctx,
                                                                               const LiveRef& live) {
  if (!live->stored().file_view) co_return std::optional<ViewMaker>();
  const auto& origin = live->stored().origin;
  ViewReopen how;
  how.id = live->handle().session_id;
  how.type = origin.session_type;
  how.params = origin.params;
  how.unrestricted = ctx.perms.system_browse;
  how.prior = live->prior();
  how.first_start_ms = origin.first_start_ms > 0 ? origin.first_start_ms : static_cast<std::int64_t>(live->started_ms());
  auto preparing = prepare_file_view(kit->files(), std::move(how));
  auto prepared = co_await std::move(preparing);
  if (!prepared) co_return err(refusal(std::move(prepared).error()));
  co_return std::optional<ViewMaker>(std::move(*prepared));
}

// A file view started again in its own place, under its own id and name.
asio::awaitable<Result<std::string, link::Refusal>> take_up_view(std::shared_ptr<StartKit> kit, LiveRef old,
                                                                const ViewMaker& make) {
  auto started = kit->start_view(make);
  auto placing = into_place(kit, old, std::move(started));
  auto placed = co_await std::move(placing);
  co_return placed;
}

// The restart: the old program is ended and waited for, then the session is
// taken up again in its place under its own id.
asio::awaitable<void> restart_task(std::shared_ptr<StartKit> kit, link::HandlerCtx ctx, rq::Restart r,
                                   ListPush push_list) {
  auto live = kit->find(r.session_id.bytes);
  std::optional<link::Refusal> refused;
  bool changed = false;
  if (!live) {
    refused = refusal(std::string(link::kUnknownSession));
  } else if (kit->being_updated()) {
    refused = refusal(std::string(link::kUpdating));
  } else if (live->restarting.exchange(true)) {
    refused = refusal(std::string(link::kBeingRestarted));
  } else {
    MarkGuard mark{live};
    changed = true;
    // A restart announced by the runner is spent by this one: it is never
    // carried out afterwards.
    live->handle().status_record().take_pending();
    kit->notice(0);
    // A file view's file is checked before the old view is touched.
    auto checking = restarted_view(kit, ctx, live);
    auto view = co_await std::move(checking);
    bool stopped = false;
    if (!view) {
      refused = std::move(view).error();
    } else {
      auto ending = end_for_restart(kit, live);
      stopped = co_await std::move(ending);
      if (!stopped) refused = refusal(std::string(kNotEnded));
    }
    if (stopped) {
      Result<std::string, link::Refusal> out = err(refusal(std::string()));
      if (*view) {
        auto again = take_up_view(kit, live, **view);
        out = co_await std::move(again);
      } else {
        auto again = take_up(kit, kit->types_for(ctx), live, Variant{});
        out = co_await std::move(again);
      }
      if (!out) refused = std::move(out).error();
    }
  }
  std::string reply = refused ? refused->into_reply_json(r.id) : spawned_json(r.id, r.session_id.bytes);
  co_await send_json(ctx, std::move(reply));
  if (!changed) co_return;
  co_await push_list(ctx);
  kit->notice(ctx.conn);
}

// A restart the runner makes by itself: like the restart request, but the
// gate judges the session once more just before its program is touched, and
// what the restart was for is left on the new session as its note.
asio::awaitable<monitor::StartAnswer> restart_by_itself_task(std::shared_ptr<StartKit> kit, link::Uuid id,
                                                             monitor::RestartGate gate) {
  using monitor::StartAnswer;
  auto declined = [](std::string_view text) { return StartAnswer{StartAnswer::Declined, std::string(text), {}}; };
  auto live = kit->find(id);
  if (!live) co_return declined(link::kUnknownSession);
  if (kit->being_updated()) co_return declined(link::kUpdating);
  if (live->restarting.exchange(true)) co_return declined(link::kBeingRestarted);
  MarkGuard mark{live};
  auto judged = gate();
  auto judgement = co_await std::move(judged);
  if (auto* block = std::get_if<monitor::RestartBlock>(&judgement))
    co_return declined("the session is in use: " + monitor::written(*block));
  auto plan = std::get<monitor::RestartPlan>(judgement);
  live->handle().status_record().take_pending();
  kit->notice(0);
  auto stopped = co_await end_for_restart(kit, live);
  if (!stopped) co_return StartAnswer{StartAnswer::Failed, std::string(kNotEnded), {}};
  // The runner's own restart is bound by no connection's choice of types.
  auto types = *kit->state().session_types->load();
  auto out = co_await take_up(kit, std::move(types), live, Variant{});
  kit->notice(0);
  if (!out) co_return StartAnswer{StartAnswer::Failed, std::move(out).error().message, {}};
  if (auto fresh = kit->find(id)) fresh->handle().status_record().set_note(monitor::restart_note(plan));
  co_return StartAnswer{StartAnswer::Started, {}, *out};
}

}  // namespace

asio::awaitable<Result<session::SessionId, std::string>> fork_session(std::shared_ptr<StartKit> kit,
                                                                      const link::HandlerCtx& ctx,
                                                                      const std::string& type_id,
                                                                      const std::string& prior, const std::string& cwd) {
  const auto& st = kit->state();
  auto types = kit->types_for(ctx);
  auto id = session::new_view_id(runtime::now_ms(clock_of(st)));
  auto copy = wire::Uuid{session::new_view_id(runtime::now_ms(clock_of(st)))}.to_string();
  auto spawn = pty::spawn_resolve::resolve_fork(types, type_id, prior, copy, cwd);
  if (!spawn) co_return err(spawn.error().text());
  SessionOrigin o;
  o.session_type = type_id;
  o.prior = copy;
  auto fs = kit->folder_start(pty::ResolvedStart{std::move(*spawn), copy}, id, o);
  auto started = co_await kit->start(std::move(fs));
  if (!started) co_return err(std::move(started).error());
  auto admitted = co_await kit->admit(std::move(*started));
  if (!admitted) co_return err(std::move(admitted).error());
  co_return id;
}

std::optional<std::pair<std::string, Params>> plain_type_for(const std::vector<pty::SessionType>& types,
                                                             const std::string& type_id, Params params) {
  const pty::SessionType* found = nullptr;
  for (const auto& t : types)
    if (t.id == type_id) {
      found = &t;
      break;
    }
  if (!found) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& p : found->params)
    if (p.name != "screen") names.push_back(p.name);
  if (names.empty()) return std::nullopt;
  for (const auto& t : types) {
    if (!t.enabled || t.program != found->program || t.params.size() != names.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < names.size(); ++i) same = same && t.params[i].name == names[i];
    if (!same || &t == found) continue;
    std::erase_if(params, [](const auto& kv) { return kv.first == "screen"; });
    return std::make_pair(t.id, std::move(params));
  }
  return std::nullopt;
}

asio::awaitable<void> resume_and_answer(std::shared_ptr<StartKit> kit, const link::HandlerCtx& ctx, rq::Resume r) {
  auto resuming = resume_conversation(std::move(kit), ctx, r);
  co_await std::move(resuming);
}

asio::awaitable<bool> run_resume_start(std::shared_ptr<StartKit> kit, const protocol::Request& req,
                                       const link::HandlerCtx& ctx) {
  if (auto* r = std::get_if<rq::ResumeSession>(&req)) {
    co_await resume_kept(kit, ctx, r->id, r->session_id, Variant{});
  } else if (auto* r = std::get_if<rq::ForgetHostKey>(&req)) {
    co_await resume_kept(kit, ctx, r->id, r->session_id, Variant{true, false});
  } else if (auto* r = std::get_if<rq::ResumeWithoutScreen>(&req)) {
    co_await resume_kept(kit, ctx, r->id, r->session_id, Variant{false, true});
  } else if (auto* r = std::get_if<rq::Resume>(&req)) {
    co_await resume_conversation(kit, ctx, *r);
  } else if (auto* r = std::get_if<rq::Fork>(&req)) {
    co_await fork_conversation(kit, ctx, *r);
  } else {
    co_return false;
  }
  co_return true;
}

asio::awaitable<bool> handle_restart_request(std::shared_ptr<StartKit> kit, const protocol::Request& req,
                                             const link::HandlerCtx& ctx, ListPush push_list) {
  if (auto* r = std::get_if<rq::Restart>(&req)) {
    // Answered by its own task: the connection goes on meanwhile.
    runtime::spawn_supervised(kit->executor(), "restart", restart_task(kit, ctx, *r, std::move(push_list)));
  } else if (auto* r = std::get_if<rq::PutOffRestart>(&req)) {
    auto live = kit->find(r->session_id.bytes);
    std::string reply;
    if (!live) {
      reply = link::error_reply_json(r->id, link::kUnknownSession);
    } else if (live->restarting.load()) {
      reply = link::error_reply_json(r->id, link::kBeingRestarted);
    } else {
      live->handle().status_record().put_off_pending(false);
      reply = ok_json(r->id);
    }
    bool ok = live && !live->restarting.load();
    co_await send_json(ctx, std::move(reply));
    if (ok) kit->notice(0);
  } else {
    co_return false;
  }
  co_return true;
}

asio::awaitable<monitor::StartAnswer> restart_by_itself(std::shared_ptr<StartKit> kit, link::Uuid id,
                                                        monitor::RestartGate gate) {
  return restart_by_itself_task(std::move(kit), id, std::move(gate));
}

}  // namespace brisel::runner::requests
