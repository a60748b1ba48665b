#include "runner/requests/restore_one.hpp"

#include <set>

#include "runner/link/frames.hpp"
#include "runner/link/replies.hpp"
#include "runner/requests/resume_requests.hpp"
#include "runner/requests/writers.hpp"
#include "runtime/log.hpp"

namespace brisel::runner::requests {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kRestoreTarget = "brisel_runner::ws::conn::restore";

asio::awaitable<void> send_json(const link::HandlerCtx& ctx, std::string json) {
  co_await link::send_frame(*ctx.out, link::reply_frame(json));
}

// The conversation of a kept record under a new session: its checks, its
// start and its admission; the new id, or the refusal to answer (the record
// already handled as the refusal requires).
asio::awaitable<Result<session::SessionId, std::string>> resume_record(std::shared_ptr<StartKit> kit,
                                                                      const link::HandlerCtx& ctx, RestoreClaim& claim,
                                                                      const PersistedSession& rec, bool anyway) {
  const auto& st = kit->state();
  auto key = rec.session_id.to_string();
  auto conv = ConversationClaims::take(kit->claims(), rec.prior);
  std::optional<ResumeConflict> conflict;
  if (!conv) {
    conflict = conflict::Owned{};
  } else {
    ResumeAsk ask{rec.prior, std::nullopt, rec.agent == std::optional<std::string>("codex"), anyway};
    conflict = co_await resume_checks(st, kit->readers(), std::move(ask));
  }
  if (conflict) {
    auto text = session_conflict_message(*conflict);
    if (std::holds_alternative<conflict::Owned>(*conflict)) {
      // Open here already: nothing is left to restore.
      restorable::dismiss(claim, key);
    } else {
      auto r = conflict_refusal(*conflict);
      bool anyway_ok = std::holds_alternative<conflict::Elsewhere>(*conflict);
      restorable::refuse(claim, key, r.message, r.note, anyway_ok, false);
    }
    co_return err(std::move(text));
  }
  auto types = kit->types_for(ctx);
  auto spawn = pty::spawn_resolve::resolve_resume(types, rec.session_type, rec.prior, rec.cwd);
  if (!spawn) {
    restorable::refuse(claim, key, spawn.error().text(), std::nullopt, false, false);
    co_return err(spawn.error().text());
  }
  auto id = session::new_view_id(runtime::now_ms(st.clock ? *st.clock : runtime::system_clock()));
  SessionOrigin origin;
  origin.session_type = rec.session_type;
  origin.params = rec.params;
  origin.prior = rec.prior;
  origin.part = rec.part;
  origin.first_start_ms = rec.started_ms > 0 ? rec.started_ms : 0;
  auto fs = kit->folder_start(pty::ResolvedStart{std::move(*spawn), rec.prior}, id, std::move(origin));
  fs.task.launch.alert_since = rec.alert_since > 0 ? static_cast<std::uint64_t>(rec.alert_since) : 0;
  fs.task.launch.quiet = rec.alert_quiet;
  auto started = co_await kit->start(std::move(fs));
  if (!started) {
    // A stopping runner leaves the record as it was.
    if (started.error() != link::kStoppingNoStart)
      restorable::refuse(claim, key, started.error(), std::nullopt, false, false);
    co_return err(std::move(started).error());
  }
  auto h = started->live->handle();
  if (!rec.user_name.empty()) co_await h.set_text(rec.user_name);
  h.set_compact_at(rec.compact_at && *rec.compact_at < 100, rec.compact_at.value_or(0));
  h.set_mail(rec.mail);
  auto admitted = co_await kit->admit(std::move(*started));
  if (!admitted) co_return err(std::move(admitted).error());
  restorable::dismiss(claim, key);
  co_return id;
}

}  // namespace

asio::awaitable<void> restore_session(std::shared_ptr<StartKit> kit, const protocol::request::RestoreSession& r,
                                      const link::HandlerCtx& ctx, std::function<std::string()> restorable_list_frame) {
  const auto& st = kit->state();
  auto key = r.session_id.to_string();
  std::set<std::string> ids{key};
  auto claim = restorable::take(st.restorable, ids);
  if (claim.entries().empty()) {
    bool known = false;
    for (const auto& e : st.restorable->entries()) known = known || e.record.session_id.to_string() == key;
    auto refusal = link::error_reply_json(r.id, known ? kAlreadyBeingRestored : kNothingToRestore);
    co_await send_json(ctx, std::move(refusal));
    co_return;
  }
  auto rec = claim.entries().front().record;
  std::string reply;
  bool push_list = true;
  switch (r.mode) {
    case protocol::RestoreMode::resume:
    case protocol::RestoreMode::anyway: {
      auto out = co_await resume_record(kit, ctx, claim, rec, r.mode == protocol::RestoreMode::anyway);
      reply = out ? spawned_json(r.id, *out) : link::Refusal::of_text(out.error()).into_reply_json(r.id);
      break;
    }
    case protocol::RestoreMode::fork: {
      push_list = false;
      auto forked = co_await fork_session(kit, ctx, rec.session_type, rec.prior, rec.cwd);
      reply = forked ? spawned_json(r.id, *forked) : link::error_reply_json(r.id, forked.error());
      break;
    }
    case protocol::RestoreMode::dismiss:
      restorable::dismiss(claim, key);
      log::info(kRestoreTarget, "restorable entry dismissed", {log::text("prior", rec.prior), log::text("cwd", rec.cwd)});
      reply = ok_json(r.id);
      break;
  }
  co_await send_json(ctx, std::move(reply));
  kit->notice(ctx.conn);
  if (push_list) co_await link::send_frame(*ctx.out, restorable_list_frame());
}

}  // namespace brisel::runner::requests
