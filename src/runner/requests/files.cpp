#include "runner/requests/files.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <filesystem>
#include <limits>
#include <mutex>
#include <set>

#include "config_common/digest.hpp"
#include "protocol/replies.hpp"
#include "runner/files/asset.hpp"
#include "runner/files/follow.hpp"
#include "runner/files/locate.hpp"
#include "runner/files/watch.hpp"
#include "runner/link/frames.hpp"
#include "runner/fscall/bounded.hpp"
#include "runner/link/replies.hpp"
#include "runner/pty/ids.hpp"
#include "runner/requests/writers.hpp"

namespace brisel::runner::requests {

namespace asio = boost::asio;
namespace rq = protocol::request;
namespace fs = std::filesystem;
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

// What a view session is made of beyond its file: the id it keeps (none: a
// new one) and what it carries from an earlier life.
struct ViewLife {
  std::optional<session::SessionId> id;
  std::optional<std::string> prior;
  std::int64_t first_start_ms = 0;
};

// The view's session: no program; the follow loop of its mode feeds it.
Result<LiveRef, std::string> make_view_session(const FileServices& sv, const std::string& path,
                                              protocol::FileMode mode, bool local, bool whole_machine,
                                              tail::FileCheck check, std::function<Roots()> roots_now,
                                              ViewLife life = {}) {
  auto& clock = sv.folders.clock();
  auto id = life.id ? *life.id : session::new_view_id(runtime::now_ms(clock));
  runtime::Watch<bool> stop(false);
  auto [exit_tx, exit_rx] = runtime::oneshot<session::PtyExit>();
  session::ProgramLink link{.pid = std::nullopt,
                            .started_at = std::nullopt,
                            .control = std::make_unique<follow::ViewControl>(stop),
                            .exit = std::move(exit_rx)};
  auto output = link.output;
  auto handle = session::launch(sv.folders.ex, id, std::move(link), session::Size{80, 24}, sv.session_env);
  std::string type = mode == protocol::FileMode::tail ? "tail" : "watch";
  handle.session_type_id = type;
  // Shown under the file's own name until the user names it.
  if (auto name = fs::path(path).filename().string(); !name.empty()) handle.cells().name.set(name);
  StartStore store;
  store.origin.session_type = type;
  store.origin.params = {{"path", path}, {"from", local ? "local" : "remote"}};
  // A view has no conversation of its own; this stands for one, so that the
  // view is kept across a restart like any other session.
  store.origin.prior = life.prior ? *life.prior : config_common::digest::hex(pty::ids::random_bytes(16));
  store.origin.first_start_ms = life.first_start_ms;
  auto view = std::make_shared<file_view::SharedFileView>(path, mode, whole_machine);
  store.file_view = view;
  auto live = std::make_shared<LiveSession>(std::move(handle), std::move(store));
  auto sid = wire::Uuid{id};
  file_view::FileActivity activity(sid, view, clock, sv.publish_event);
  if (mode == protocol::FileMode::tail) {
    tail::TailState state;
    state.check = std::move(check);
    asio::co_spawn(sv.folders.ex,
                   follow::run_tail(clock, sv.folders.state.pool, std::move(state), output, stop, std::move(exit_tx),
                                    tail::kPeriod, std::move(activity)),
                   asio::detached);
  } else {
    watch::WatchState state;
    state.check = std::move(check);
    state.format = view->format();
    if (state.format == protocol::TextFormat::html) state.pictures = html::PictureContext{path, std::move(roots_now), {}};
    follow::WatchContext ctx{view, sid, sv.publish_event, std::move(activity)};
    asio::co_spawn(sv.folders.ex,
                   follow::run_watch(clock, sv.folders.state.pool, std::move(state), std::move(ctx), output, stop,
                                     std::move(exit_tx)),
                   asio::detached);
  }
  return LiveRef(live);
}

using FileCheckCall = fscall::Bounded<Result<std::string, browse::RootCheckFailure>>;

// The file check on a bounded worker: the final path or why it failed.
asio::awaitable<FileCheckCall> run_file_check(const FolderServices& sv, std::string path, Roots roots,
                                              fscall::PendingCall call) {
  std::function<Result<std::string, browse::RootCheckFailure>()> work =
      [path, roots]() -> Result<std::string, browse::RootCheckFailure> {
    auto f = browse::check_in_roots(path, roots);
    if (!f) return err(f.error());
    return f->final_path();
  };
  auto running = fscall::run_call(sv.clock(), std::move(call), kListingDeadline, nullptr, std::move(work));
  co_return co_await std::move(running);
}

struct CheckRefusal {
  std::string_view message, code;
};

// Why a finished check keeps the file from being shown; none when it passed
// or another program holds the file for now. A broken check is the caller's.
std::optional<CheckRefusal> check_refusal(const FileCheckCall& r) {
  switch (r.kind) {
    case BoundedKind::Done:
      if (!*r.value && r.value->error() != browse::RootCheckFailure::InUse) {
        auto [msg, c] = file_check_reason(r.value->error());
        return CheckRefusal{msg, c};
      }
      return std::nullopt;
    case BoundedKind::TimedOut:
    case BoundedKind::Blocked: return CheckRefusal{kDiskNoAnswer, "file_no_answer"};
    case BoundedKind::Busy: return CheckRefusal{kTooManyHung, "file_no_answer"};
    case BoundedKind::Failed: break;
  }
  return std::nullopt;
}

Roots roots_for(const FolderServices& sv, bool unrestricted) {
  if (unrestricted) return std::nullopt;
  auto snap = sv.state.browse ? sv.state.browse->load() : nullptr;
  return snap ? snap->roots : std::vector<std::string>();
}

// What makes the view once the start is counted: each follow step checks the
// path afresh, inside the roots of that moment.
ViewMaker view_maker(FileServices sv, std::string path, protocol::FileMode mode, bool local, bool whole,
                     ViewLife life) {
  auto cell = sv.folders.state.browse;
  std::function<Roots()> roots_now = [cell, whole]() -> Roots {
    if (whole) return std::nullopt;
    return cell ? cell->load()->roots : std::vector<std::string>();
  };
  tail::FileCheck check = [path, roots_now]() { return browse::check_in_roots(path, roots_now()); };
  return [sv = std::move(sv), path, mode, local, whole, check, roots_now, life] {
    return make_view_session(sv, path, mode, local, whole, check, roots_now, life);
  };
}

asio::awaitable<void> open_view_task(FileServices sv, std::uint64_t id, std::string path, protocol::FileMode mode,
                                     Roots roots, bool local, std::uint64_t conn, fscall::PendingCall call, Out out) {
  auto checking = run_file_check(sv.folders, path, roots, std::move(call));
  auto r = co_await std::move(checking);
  if (r.kind == BoundedKind::Failed) {
    auto failed = link::error_reply_json(id, kOpenFileFailed);
    co_await send_json(out, std::move(failed));
    co_return;
  }
  if (auto refusal = check_refusal(r)) {
    std::vector<std::pair<std::string, std::string>> params{{"path", path}};
    auto reply = link::error_reply_json(id, refusal->message, refusal->code, params);
    co_await send_json(out, std::move(reply));
    co_return;
  }
  auto make = view_maker(sv, path, mode, local, !roots.has_value(), {});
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

using Params = std::vector<std::pair<std::string, std::string>>;

// The reply of a bounded disk task that gave no value of its own: the disk
// did not answer, too many calls hang, or the task failed.
std::string unanswered_reply(BoundedKind kind, std::uint64_t id, std::string_view failed, const Params& params) {
  switch (kind) {
    case BoundedKind::TimedOut:
    case BoundedKind::Blocked: return link::error_reply_json(id, kDiskNoAnswer, "file_no_answer", params);
    case BoundedKind::Busy: return link::error_reply_json(id, kTooManyHung, "file_no_answer", params);
    case BoundedKind::Done:
    case BoundedKind::Failed: break;
  }
  return link::error_reply_json(id, failed);
}

// One locate per connection and one per file at a time, process-wide. An
// entry lives until the locate's work on the disk ends, even after its task
// answered that the disk did not answer.
struct LocateGates {
  std::mutex mu;
  std::set<std::uint64_t> conns;
  std::set<std::string> files;
};
LocateGates& locate_gates() {
  static LocateGates gates;
  return gates;
}

class LocateGuard {
 public:
  LocateGuard(std::uint64_t conn, std::string file) : conn_(conn), file_(std::move(file)) {
    auto& g = locate_gates();
    std::lock_guard lk(g.mu);
    conn_taken_ = g.conns.insert(conn_).second;
    file_taken_ = g.files.insert(file_).second;
  }
  LocateGuard(const LocateGuard&) = delete;
  LocateGuard& operator=(const LocateGuard&) = delete;
  ~LocateGuard() {
    auto& g = locate_gates();
    std::lock_guard lk(g.mu);
    if (conn_taken_) g.conns.erase(conn_);
    if (file_taken_) g.files.erase(file_);
  }
  bool taken() const { return conn_taken_ && file_taken_; }

 private:
  std::uint64_t conn_;
  std::string file_;
  bool conn_taken_ = false;
  bool file_taken_ = false;
};

std::string located_json(std::uint64_t id, const wire::Uuid& sid, std::optional<locate::FileAt> at) {
  protocol::reply::FileLocated r{id, sid, std::nullopt};
  if (at) r.at = protocol::FileAt{at->row, at->col};
  return protocol::write_reply(protocol::Reply{std::move(r)});
}

asio::awaitable<void> locate_task(FileServices sv, rq::FileLocate r, file_view::ViewRef view,
                                  std::shared_ptr<LocateGuard> guard, Out out) {
  auto cell = sv.folders.state.browse;
  auto& clock = sv.folders.clock();
  locate::LocateInput input{view->path(), std::nullopt, r.text, r.from_end, r.near_col};
  // The roots are read again here: they may have changed since the view opened.
  if (!view->whole_machine()) input.roots = cell ? cell->load()->roots : std::vector<std::string>();
  std::function<locate::LocateResult()> work = [input = std::move(input), guard = std::move(guard), &clock] {
    return locate::locate_in_file(input, [&clock] { return clock.now(); });
  };
  auto done = co_await fscall::run_call(clock, fscall::pending_calls::register_none(), kListingDeadline, nullptr,
                                        std::move(work));
  std::vector<std::pair<std::string, std::string>> params{{"session_id", r.session_id.to_string()}};
  std::string reply;
  if (!done.done() || !done.value) {
    reply = unanswered_reply(done.kind, r.id, kLocateFailed, params);
  } else if (auto* at = std::get_if<locate::FileAt>(&*done.value)) {
    reply = located_json(r.id, r.session_id, *at);
  } else if (auto* refused = std::get_if<browse::RootCheckFailure>(&*done.value)) {
    auto [msg, code] = file_check_reason(*refused);
    reply = link::error_reply_json(r.id, msg, code, params);
  } else {
    reply = located_json(r.id, r.session_id, std::nullopt);
  }
  co_await send_json(out, std::move(reply));
}

asio::awaitable<void> locate_request(const rq::FileLocate& r, const link::HandlerCtx& ctx, const FileServices& sv) {
  std::vector<std::pair<std::string, std::string>> params{{"session_id", r.session_id.to_string()}};
  LiveRef live = sv.find ? sv.find(r.session_id.bytes) : nullptr;
  std::optional<std::string> refusal;
  std::optional<std::string_view> code;
  if (!live) {
    refusal = "no such session";
    code = "file_no_session";
  } else if (!live->stored().file_view || live->stored().file_view->mode() != protocol::FileMode::tail) {
    refusal = "the session is not a Tail";
    code = "file_not_tail";
  } else if (r.text.size() > kLocateTextMax) {
    refusal = "text over 4096 bytes";
    params.clear();
  }
  if (refusal) {
    auto reply = link::error_reply_json(r.id, *refusal, code, params);
    co_await send_json(ctx.out, std::move(reply));
    co_return;
  }
  auto view = live->stored().file_view;
  auto guard = std::make_shared<LocateGuard>(ctx.conn, fscall::path_key(view->path()));
  if (!guard->taken()) {
    guard.reset();
    auto busy = located_json(r.id, r.session_id, std::nullopt);
    co_await send_json(ctx.out, std::move(busy));
    co_return;
  }
  asio::co_spawn(sv.folders.ex, locate_task(sv, r, view, std::move(guard), ctx.out), asio::detached);
}

std::size_t read_budget(const rq::ReadFile& r) {
  protocol::reply::FileData widest{std::numeric_limits<std::uint64_t>::max(), r.session_id, r.rev, r.part, {}, {},
                                   std::numeric_limits<std::uint32_t>::max(),
                                   std::numeric_limits<std::uint32_t>::max()};
  auto frame = link::reply_frame(protocol::write_reply(protocol::Reply{std::move(widest)}));
  std::size_t room = std::holds_alternative<protocol::file_part::Index>(r.part) ? kFileDataSectionsRoom
                                                                                 : kFileDataTextRoom;
  return frame.size() + room >= link::kFrameCeiling ? 0 : link::kFrameCeiling - frame.size() - room;
}

std::string read_file_reply(const rq::ReadFile& r, const FileServices& sv) {
  std::vector<std::pair<std::string, std::string>> params{{"session_id", r.session_id.to_string()}};
  LiveRef live = sv.find ? sv.find(r.session_id.bytes) : nullptr;
  if (!live) return link::error_reply_json(r.id, "no such session", "file_no_session", params);
  auto view = live->stored().file_view;
  auto read = view ? watch::read_part(*view, r.rev, r.part, read_budget(r)) : watch::PartRead{watch::NoContent{}};
  if (auto* stale = std::get_if<watch::Stale>(&read))
    return link::error_reply_json(r.id, "the file changed since", "file_stale", {{"rev", std::to_string(stale->rev)}});
  auto* data = std::get_if<watch::PartData>(&read);
  if (!data) return link::error_reply_json(r.id, kNoFileContent, "file_not_watch", params);
  protocol::reply::FileData reply{r.id, r.session_id, r.rev, r.part, std::move(data->sections), std::move(data->text),
                                  data->more ? std::optional<std::uint32_t>(data->next) : std::nullopt, data->total};
  return protocol::write_reply(protocol::Reply{std::move(reply)});
}

std::size_t asset_budget(const rq::ReadFileAsset& r) {
  protocol::reply::FileAsset widest{std::numeric_limits<std::uint64_t>::max(), r.session_id, r.rel, "image/svg+xml",
                                    std::numeric_limits<std::uint32_t>::max(), std::string(16, '0'), {},
                                    std::numeric_limits<std::uint32_t>::max()};
  auto frame = link::reply_frame(protocol::write_reply(protocol::Reply{std::move(widest)}));
  return frame.size() > link::kFrameCeiling ? 0 : link::kFrameCeiling - frame.size();
}

std::string asset_refusal(std::uint64_t id, const asset::AssetFailure& f,
                          std::vector<std::pair<std::string, std::string>> params) {
  if (auto* checked = std::get_if<browse::RootCheckFailure>(&f)) {
    auto [msg, code] = file_check_reason(*checked);
    return link::error_reply_json(id, msg, code, std::move(params));
  }
  switch (std::get<asset::AssetRefusal>(f)) {
    case asset::AssetRefusal::NoMarkdown:
      return link::error_reply_json(id, kNoMarkdown, "file_not_watch", std::move(params));
    case asset::AssetRefusal::NotAPicture:
      return link::error_reply_json(id, "not a PNG, JPEG, GIF, WebP or SVG picture", "file_asset_not_image",
                                    std::move(params));
    case asset::AssetRefusal::TooLarge:
      params.emplace_back("max", std::to_string(asset::kLargestPicture));
      return link::error_reply_json(id, "the picture is too large", "file_asset_too_large", std::move(params));
  }
  return link::error_reply_json(id, kAssetFailed);
}

asio::awaitable<void> asset_task(FileServices sv, rq::ReadFileAsset r, file_view::ViewRef view, Roots roots,
                                 fscall::PendingCall call, std::size_t budget, Out out) {
  auto& clock = sv.folders.clock();
  std::function<asset::AssetResult()> work = [view, roots = std::move(roots), rel = r.rel, from = r.from, budget,
                                              &clock] {
    return asset::read_asset(*view, roots, rel, from, budget, [&clock] { return clock.wall_now(); });
  };
  auto done = co_await fscall::run_call(clock, std::move(call), kListingDeadline, nullptr, std::move(work));
  std::vector<std::pair<std::string, std::string>> params{{"rel", r.rel}, {"session_id", r.session_id.to_string()}};
  std::string reply;
  if (!done.done() || !done.value) {
    reply = unanswered_reply(done.kind, r.id, kAssetFailed, params);
  } else if (auto* c = std::get_if<asset::AssetChunk>(&*done.value)) {
    protocol::reply::FileAsset a{r.id, r.session_id, r.rel, c->mime, c->total, c->digest, std::move(c->data),
                                 c->more ? std::optional<std::uint32_t>(c->next) : std::nullopt};
    reply = protocol::write_reply(protocol::Reply{std::move(a)});
  } else {
    reply = asset_refusal(r.id, std::get<asset::AssetFailure>(*done.value), std::move(params));
  }
  co_await send_json(out, std::move(reply));
}

asio::awaitable<void> asset_request(const rq::ReadFileAsset& r, const link::HandlerCtx& ctx, const FileServices& sv) {
  std::vector<std::pair<std::string, std::string>> params{{"rel", r.rel}, {"session_id", r.session_id.to_string()}};
  LiveRef live = sv.find ? sv.find(r.session_id.bytes) : nullptr;
  file_view::ViewRef view = live ? live->stored().file_view : nullptr;
  if (!view) {
    auto reply = live ? link::error_reply_json(r.id, kNoMarkdown, "file_not_watch", params)
                      : link::error_reply_json(r.id, "no such session", "file_no_session", params);
    co_await send_json(ctx.out, std::move(reply));
    co_return;
  }
  Roots roots;
  if (auto snap = sv.folders.state.browse ? sv.folders.state.browse->load() : nullptr) roots = snap->roots;
  else roots = std::vector<std::string>();
  auto call = fscall::pending_calls::register_key(fscall::path_key(view->path()));
  asio::co_spawn(sv.folders.ex, asset_task(sv, r, view, std::move(roots), std::move(call), asset_budget(r), ctx.out),
                 asio::detached);
}

}  // namespace

bool is_file_view_type(std::string_view type) { return type == "tail" || type == "watch"; }

asio::awaitable<Result<std::optional<std::string>, std::string>> check_file_bounded(FolderServices sv,
                                                                                   std::string path,
                                                                                   bool unrestricted) {
  auto call = fscall::pending_calls::register_key(fscall::path_key(path));
  auto roots = roots_for(sv, unrestricted);
  auto checking = run_file_check(sv, path, std::move(roots), std::move(call));
  auto r = co_await std::move(checking);
  if (r.kind == BoundedKind::Failed) co_return err(std::string(kFileCheckFailed));
  if (auto refusal = check_refusal(r)) co_return err(std::string(refusal->message));
  if (!*r.value) co_return std::optional<std::string>();  // in use
  co_return std::optional<std::string>(**r.value);
}

asio::awaitable<Result<ViewMaker, std::string>> prepare_file_view(FileServices sv, ViewReopen how) {
  const std::string* path = nullptr;
  bool local = false;
  for (const auto& [k, v] : how.params) {
    if (k == "path" && !path) path = &v;
    if (k == "from" && v == "local") local = true;
  }
  if (!path) co_return err(std::string(kNoFileParam));
  auto checking = check_file_bounded(sv.folders, *path, how.unrestricted);
  auto checked = co_await std::move(checking);
  if (!checked) co_return err(std::move(checked).error());
  auto mode = how.type == "tail" ? protocol::FileMode::tail : protocol::FileMode::watch;
  ViewLife life{how.id, how.prior, how.first_start_ms > 0 ? how.first_start_ms : 0};
  co_return view_maker(std::move(sv), *path, mode, local, how.unrestricted, std::move(life));
}

asio::awaitable<bool> handle_file_request(const protocol::Request& req, const link::HandlerCtx& ctx,
                                          const FileServices& sv) {
  if (auto* locate = std::get_if<rq::FileLocate>(&req)) {
    co_await locate_request(*locate, ctx, sv);
    co_return true;
  }
  if (auto* pic = std::get_if<rq::ReadFileAsset>(&req)) {
    co_await asset_request(*pic, ctx, sv);
    co_return true;
  }
  if (auto* read = std::get_if<rq::ReadFile>(&req)) {
    auto reply = read_file_reply(*read, sv);
    co_await send_json(ctx.out, std::move(reply));
    co_return true;
  }
  auto* r = std::get_if<rq::OpenFile>(&req);
  if (!r || !sv.start_view) co_return false;
  auto roots = roots_for(sv.folders, ctx.perms.system_browse);
  auto call = fscall::pending_calls::register_key(fscall::path_key(r->path));
  asio::co_spawn(sv.folders.ex,
                 open_view_task(sv, r->id, r->path, r->mode, std::move(roots), ctx.local_block, ctx.conn,
                                std::move(call), ctx.out),
                 asio::detached);
  co_return true;
}

}  // namespace brisel::runner::requests
