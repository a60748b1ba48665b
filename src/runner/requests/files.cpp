#include "runner/requests/files.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "protocol/replies.hpp"
#include "runner/files/follow.hpp"
#include "runner/fscall/bounded.hpp"
#include "runner/link/replies.hpp"
#include "runner/requests/writers.hpp"

namespace brisel::runner::requests {

namespace asio = boost::asio;
namespace rq = protocol::request;
using fscall::BoundedKind;

std::pair<std::string_view, std::string_view> file_check_reason(browse::RootCheckFailure f) {
  switch (f) {
    case browse::RootCheckFailure::NotFound: return {tail::failure_text(f), "file_missing"};
    case browse::RootCheckFailure::NotAFile: return {tail::failure_text(f), "file_not_file"};
    case browse::RootCheckFailure::Invalid: return {tail::failure_text(f), "file_refused"};
    case browse::RootCheckFailure::Refused: return {tail::failure_text(f), "file_denied"};
    case browse::RootCheckFailure::InUse: return {tail::failure_text(f), "file_no_answer"};
  }
  return {tail::failure_text(f), "file_refused"};
}

namespace {

using Out = std::shared_ptr<link::Outbound>;
using Roots = std::optional<std::vector<std::string>>;

asio::awaitable<void> send_json(Out out, std::string json) {
  auto frame = link::reply_frame(json);
  co_await link::send_frame(*out, std::move(frame));
}

// The view's session: no program; the follow loop feeds its output.
Result<LiveRef, std::string> make_tail_session(const FileServices& sv, const std::string& path, bool local,
                                              tail::FileCheck check) {
  auto& clock = sv.folders.clock();
  auto id = session::new_view_id(runtime::now_ms(clock));
  runtime::Watch<bool> stop(false);
  auto [exit_tx, exit_rx] = runtime::oneshot<session::PtyExit>();
  session::ProgramLink link{.pid = std::nullopt,
                            .started_at = std::nullopt,
                            .control = std::make_unique<follow::ViewControl>(stop),
                            .exit = std::move(exit_rx)};
  auto output = link.output;
  auto handle = session::launch(sv.folders.ex, id, std::move(link), session::Size{80, 24}, sv.session_env);
  handle.session_type_id = "tail";
  StartStore store;
  store.origin.session_type = "tail";
  store.origin.params = {{"path", path}, {"from", local ? "local" : "remote"}};
  auto live = std::make_shared<LiveSession>(std::move(handle), std::move(store));
  tail::TailState state;
  state.check = std::move(check);
  asio::co_spawn(sv.folders.ex,
                 follow::run_tail(clock, sv.folders.state.pool, std::move(state), output, stop, std::move(exit_tx)),
                 asio::detached);
  return LiveRef(live);
}

asio::awaitable<void> open_tail_task(FileServices sv, std::uint64_t id, std::string path, Roots roots, bool local,
                                     std::uint64_t conn, fscall::PendingCall call, Out out) {
  std::function<Result<std::string, browse::RootCheckFailure>()> work =
      [path, roots]() -> Result<std::string, browse::RootCheckFailure> {
    auto f = browse::check_in_roots(path, roots);
    if (!f) return err(f.error());
    return f->final_path();
  };
  auto r = co_await fscall::run_call(sv.folders.clock(), std::move(call), kListingDeadline, nullptr, std::move(work));
  std::vector<std::pair<std::string, std::string>> params{{"path", path}};
  std::optional<std::string> refusal;
  std::string code;
  switch (r.kind) {
    case BoundedKind::Done:
      if (!*r.value && r.value->error() != browse::RootCheckFailure::InUse) {
        auto [msg, c] = file_check_reason(r.value->error());
        refusal = std::string(msg);
        code = c;
      }
      break;
    case BoundedKind::TimedOut:
    case BoundedKind::Blocked:
      refusal = std::string(kDiskNoAnswer);
      code = "file_no_answer";
      break;
    case BoundedKind::Busy:
      refusal = std::string(kTooManyHung);
      code = "file_no_answer";
      break;
    case BoundedKind::Failed: {
      auto failed = link::error_reply_json(id, kOpenFileFailed);
      co_await send_json(out, std::move(failed));
      co_return;
    }
  }
  if (refusal) {
    auto reply = link::error_reply_json(id, *refusal, code, params);
    co_await send_json(out, std::move(reply));
    co_return;
  }
  // Each step checks the path afresh, inside the roots of that moment.
  auto cell = sv.folders.state.browse;
  bool whole = !roots.has_value();
  tail::FileCheck check = [path, cell, whole]() {
    Roots now;
    if (!whole) now = cell ? cell->load()->roots : std::vector<std::string>();
    return browse::check_in_roots(path, now);
  };
  std::function<Result<LiveRef, std::string>()> make = [&sv, path, local, check] {
    return make_tail_session(sv, path, local, check);
  };
  auto started = co_await sv.start_view(std::move(make), conn);
  if (!started) {
    auto refused = link::Refusal::of_text(started.error()).into_reply_json(id);
    co_await send_json(out, std::move(refused));
    co_return;
  }
  auto sid = wire::Uuid::parse(*started);
  std::string reply = sid ? spawned_json(id, sid->bytes) : link::error_reply_json(id, kOpenFileFailed);
  co_await send_json(out, std::move(reply));
}

}  // namespace

asio::awaitable<bool> handle_file_request(const protocol::Request& req, const link::HandlerCtx& ctx,
                                          const FileServices& sv) {
  auto* r = std::get_if<rq::OpenFile>(&req);
  if (!r || r->mode != protocol::FileMode::tail || !sv.start_view) co_return false;
  Roots roots;
  if (!ctx.perms.system_browse) {
    auto snap = sv.folders.state.browse ? sv.folders.state.browse->load() : nullptr;
    roots = snap ? snap->roots : std::vector<std::string>();
  }
  auto call = fscall::pending_calls::register_key(fscall::path_key(r->path));
  asio::co_spawn(sv.folders.ex,
                 open_tail_task(sv, r->id, r->path, std::move(roots), ctx.local_block, ctx.conn, std::move(call),
                                ctx.out),
                 asio::detached);
  co_return true;
}

}  // namespace brisel::runner::requests
