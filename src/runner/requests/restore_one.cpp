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

using Kind = RestoreOutcome::Kind;

RestoreOutcome outcome(Kind kind, std::string text = {}) {
  RestoreOutcome o;
  o.kind = kind;
  o.text = std::move(text);
  return o;
}

asio::awaitable<RestoreOutcome> restore_file_view(std::shared_ptr<StartKit> kit, const link::HandlerCtx& ctx,
                                                  PersistedSession rec) {
  ViewReopen how;
  how.type = rec.session_type;
  how.params = rec.params;
  how.unrestricted = ctx.perms.system_browse;
  if (!rec.prior.empty()) how.prior = rec.prior;
  how.first_start_ms = rec.started_ms;
  auto preparing = prepare_file_view(kit->files(), std::move(how));
  auto prepared = co_await std::move(preparing);
  auto started = prepared ? kit->start_view(*prepared) : Result<StartedSession, std::string>(err(prepared.error()));
  if (!started) {
    if (started.error() == link::kStoppingNoStart) co_return outcome(Kind::Stopped);
    log::warn(kRestoreTarget, "restore of a file session failed", {log::text("error", started.error())});
    co_return outcome(Kind::Failed, std::move(started).error());
  }
  auto h = started->live->handle();
  if (!rec.user_name.empty()) co_await h.set_text(rec.user_name);
  auto out = outcome(Kind::Started);
  out.started.emplace(std::move(*started));
  co_return out;
}

}  // namespace

asio::awaitable<RestoreOutcome> restore_one(std::shared_ptr<StartKit> kit, const link::HandlerCtx& ctx,
                                            PersistedSession rec, bool anyway) {
  if (is_file_view_type(rec.session_type)) {
    auto restoring = restore_file_view(kit, ctx, std::move(rec));
    co_return co_await std::move(restoring);
  }
  const auto& st = kit->state();
  auto conv = ConversationClaims::take(kit->claims(), rec.prior);
  std::optional<ResumeConflict> conflict;
  if (!conv) {
    conflict = conflict::Owned{};
  } else {
    ResumeAsk ask{rec.prior, std::nullopt, rec.agent == std::optional<std::string>("codex"), anyway};
    conflict = co_await resume_checks(st, kit->readers(), std::move(ask));
  }
  if (conflict) {
    log::warn(kRestoreTarget, "restore skipped: that session is already running",
              {log::text("prior", rec.prior), log::text("cwd", rec.cwd), log::display("block", conflict_debug(*conflict))});
    auto out = outcome(Kind::Skipped, session_conflict_message(*conflict));
    out.conflict = std::move(conflict);
    co_return out;
  }
  auto types = kit->types_for(ctx);
  auto spawn = pty::spawn_resolve::resolve_resume(types, rec.session_type, rec.prior, rec.cwd);
  if (!spawn) {
    log::warn(kRestoreTarget, "restore resolve failed", {log::text("cwd", rec.cwd), log::text("error", spawn.error().text())});
    co_return outcome(Kind::Failed, spawn.error().text());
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
    if (started.error() == link::kStoppingNoStart) co_return outcome(Kind::Stopped);
    log::warn(kRestoreTarget, "restore spawn failed", {log::text("cwd", rec.cwd), log::text("error", started.error())});
    co_return outcome(Kind::Failed, std::move(started).error());
  }
  auto h = started->live->handle();
  if (!rec.user_name.empty()) co_await h.set_text(rec.user_name);
  h.set_compact_at(rec.compact_at && *rec.compact_at < 100, rec.compact_at.value_or(0));
  h.set_mail(rec.mail);
  auto out = outcome(Kind::Started);
  out.started.emplace(std::move(*started));
  out.claim = std::move(conv);
  co_return out;
}

void settle_refused(RestoreClaim& claim, const std::string& key, const RestoreOutcome& out) {
  switch (out.kind) {
    case Kind::Skipped:
      if (std::holds_alternative<conflict::Owned>(*out.conflict)) {
        // Open here already: nothing is left to restore.
        restorable::dismiss(claim, key);
      } else {
        auto r = conflict_refusal(*out.conflict);
        bool anyway_ok = std::holds_alternative<conflict::Elsewhere>(*out.conflict);
        restorable::refuse(claim, key, r.message, r.note, anyway_ok, false);
      }
      break;
    case Kind::Failed: restorable::refuse(claim, key, out.text, std::nullopt, false, false); break;
    case Kind::Started:
    case Kind::Stopped: break;
  }
}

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
      bool anyway = r.mode == protocol::RestoreMode::anyway;
      auto restoring = restore_one(kit, ctx, rec, anyway);
      auto out = co_await std::move(restoring);
      if (out.kind != Kind::Started) {
        settle_refused(claim, key, out);
        auto text = out.kind == Kind::Stopped ? std::string(link::kStoppingNoStart) : out.text;
        reply = link::Refusal::of_text(text).into_reply_json(r.id);
        break;
      }
      auto sid = out.started->live->handle().session_id;
      auto admitted = co_await kit->admit(std::move(*out.started));
      if (!admitted) {
        reply = link::Refusal::of_text(admitted.error()).into_reply_json(r.id);
        break;
      }
      restorable::dismiss(claim, key);
      reply = spawned_json(r.id, sid);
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
