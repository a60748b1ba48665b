#include "runner/requests/folders.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <fstream>
#include <map>
#include <pwd.h>
#include <unistd.h>
#include <unordered_map>

#include "config_common/unicode_text.hpp"
#include "protocol/replies.hpp"
#include "runner/fscall/bounded.hpp"
#include "runner/link/replies.hpp"
#include "wire/value.hpp"

namespace brisel::runner::requests {

namespace asio = boost::asio;
namespace rq = protocol::request;
using fscall::BoundedKind;

namespace {

// Folder probes of "check_dirs" running at once in the process.
fscall::CallLimit& probe_gate() {
  static fscall::CallLimit gate(16);
  return gate;
}

using Out = std::shared_ptr<link::Outbound>;

asio::awaitable<void> send_reply(Out out, protocol::Reply reply) {
  auto frame = link::reply_frame(protocol::write_reply(reply));
  co_await link::send_frame(*out, std::move(frame));
}

asio::awaitable<void> send_error(Out out, std::uint64_t id, std::string_view text) {
  auto frame = link::reply_frame(link::error_reply_json(id, text));
  co_await link::send_frame(*out, std::move(frame));
}

std::optional<std::string> home_of_user() {
  if (const char* h = ::getenv("HOME"); h && *h) return std::string(h);
  if (auto* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return std::string(pw->pw_dir);
  return std::nullopt;
}

using Listing = Result<protocol::DirListing, browse::BrowseError>;

// The bounded listing of "browse_dir" and "browse_system": one reply.
asio::awaitable<void> list_bounded(runtime::Clock& clock, std::uint64_t id, fscall::PendingCall call,
                                   std::function<Listing()> work, std::string_view failed, Out out) {
  auto r = co_await fscall::run_call(clock, std::move(call), kListingDeadline, nullptr, std::move(work));
  switch (r.kind) {
    case BoundedKind::Done: break;
    case BoundedKind::TimedOut:
    case BoundedKind::Blocked: co_await send_error(out, id, kFolderNoAnswer); co_return;
    case BoundedKind::Busy: co_await send_error(out, id, kTooManyHung); co_return;
    case BoundedKind::Failed: co_await send_error(out, id, failed); co_return;
  }
  auto& listing = *r.value;
  if (!listing) {
    co_await send_error(out, id, browse::text_of(listing.error()));
    co_return;
  }
  protocol::reply::DirListing reply;
  reply.id = id;
  reply.listing = std::move(*listing);
  co_await send_reply(out, protocol::Reply{std::move(reply)});
}

asio::awaitable<void> check_dirs_task(runtime::Clock& clock, std::uint64_t id, std::vector<std::string> dirs,
                                      Out out) {
  fscall::ProbeBatch batch;
  batch.per_call = kProbeDeadline;
  batch.budget = kListingDeadline;
  batch.paths = dirs;
  batch.batch = 16;
  batch.limit = &probe_gate();
  batch.allow_remote = false;
  batch.is_remote = [](const std::string& p) { return browse::is_network_or_device_path(p); };
  auto found = co_await fscall::run_many(clock, std::move(batch));
  protocol::reply::DirsChecked reply;
  reply.id = id;
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    auto o = i < found.size() ? found[i] : fscall::FolderProbe::NoAnswer;
    reply.exists.push_back({dirs[i], o == fscall::FolderProbe::Yes, o == fscall::FolderProbe::NoAnswer});
  }
  co_await send_reply(out, protocol::Reply{std::move(reply)});
}

asio::awaitable<std::string> home_text(runtime::Clock& clock, std::optional<std::string> home) {
  if (!home) co_return std::string();
  std::vector<std::string> keys(1, fscall::path_key(*home));
  std::function<std::string()> work = [h = *home] { return browse::canonical_text(h); };
  auto r = co_await fscall::run_keys(clock, std::move(keys), kProbeDeadline, nullptr, std::move(work));
  co_return r.done() ? std::move(*r.value) : std::string();
}

asio::awaitable<std::vector<std::string>> checked_recent(runtime::Clock& clock, std::vector<std::string> recent) {
  fscall::ProbeBatch batch;
  batch.per_call = kProbeDeadline;
  batch.budget = kListingDeadline;
  batch.paths = recent;
  batch.batch = kRecentDirsMax;
  batch.max_found = kRecentDirsMax;
  batch.allow_remote = true;
  auto found = co_await fscall::run_many(clock, std::move(batch));
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < found.size() && i < recent.size() && kept.size() < kRecentDirsMax; ++i)
    if (found[i] == fscall::FolderProbe::Yes) kept.push_back(recent[i]);
  co_return kept;
}

asio::awaitable<void> list_dirs_task(FolderServices sv, std::uint64_t id, std::shared_ptr<const EffectiveRoots> roots,
                                     bool manage_types, Out out) {
  using namespace asio::experimental::awaitable_operators;
  std::vector<std::string> recent;
  if (sv.recent_dirs && sv.state.pool) {
    // Named locals and no co_await inside a try block: g++ 12 destroys such
    // temporaries twice.
    std::optional<std::filesystem::path> claude;
    if (sv.state.claude_dir) claude = *sv.state.claude_dir;
    std::function<std::vector<std::string>()> job = [f = sv.recent_dirs, claude] {
      try {
        return f(claude);
      } catch (...) {
        return std::vector<std::string>();
      }
    };
    auto reading = sv.state.pool->run(std::move(job));
    recent = co_await std::move(reading);
  }
  std::optional<std::string> home;
  if (manage_types && sv.home_folder) home = sv.home_folder();
  auto& clock = sv.clock();
  auto checking = checked_recent(clock, std::move(recent));
  auto homing = home_text(clock, std::move(home));
  auto both = co_await (std::move(checking) && std::move(homing));
  protocol::reply::Dirs reply;
  reply.id = id;
  reply.dirs = std::move(std::get<0>(both));
  reply.home = std::move(std::get<1>(both));
  if (roots->default_cwd) reply.default_cwd = browse::path_to_utf8(*roots->default_cwd);
  for (const auto& r : roots->roots) reply.roots.push_back(browse::path_to_utf8(r));
  co_await send_reply(out, protocol::Reply{std::move(reply)});
}

asio::awaitable<void> make_dir_task(FolderServices sv, fscall::PendingCall call, std::uint64_t id,
                                    std::string parent, std::string name, std::vector<std::string> roots, Out out) {
  std::function<Result<std::string, browse::BrowseError>()> work = [f = sv.make_dir, parent, name, roots] {
    return f(parent, name, roots);
  };
  auto r = co_await fscall::run_call(sv.clock(), std::move(call), kListingDeadline, nullptr, std::move(work));
  std::string_view text;
  switch (r.kind) {
    case BoundedKind::Done:
      if (*r.value) {
        protocol::reply::DirMade reply;
        reply.id = id;
        reply.path = std::move(**r.value);
        co_await send_reply(out, protocol::Reply{std::move(reply)});
        co_return;
      }
      text = browse::text_of(r.value->error());
      break;
    case BoundedKind::TimedOut:
      text = "the drive did not answer within 10 s; whether the folder was made is not known";
      break;
    case BoundedKind::Blocked: text = "the drive did not answer within 10 s; the folder was not made"; break;
    case BoundedKind::Busy: text = "too many folders are not answering; try again later; the folder was not made"; break;
    case BoundedKind::Failed: text = "mkdir task failed"; break;
  }
  co_await send_error(out, id, text);
}

// Search walks running at once in the process.
fscall::CallLimit& search_gate() {
  static fscall::CallLimit gate(4);
  return gate;
}

asio::awaitable<void> search_task(runtime::Clock& clock, std::uint64_t id, search::Prepared job,
                                  fscall::PendingCall call, search::FolderReader read, Out out) {
  auto results = std::make_shared<search::Results>();
  job.walk.results = results;
  job.walk.deadline = std::chrono::steady_clock::now() + search::kTimeBound;
  std::function<search::Outcome()> work = [w = job.walk, read] { return search::walk(w, read); };
  auto r = co_await fscall::run_call(clock, std::move(call), search::kTimeBound, &search_gate(), std::move(work));
  search::forget(job.key, job.walk.cancel);
  bool answered = r.kind == BoundedKind::TimedOut || (r.done() && *r.value != search::Outcome::Busy);
  if (!answered) {
    co_await send_error(out, id, r.kind == BoundedKind::Failed ? kSearchFailed : kSearchNoAnswer);
    co_return;
  }
  protocol::reply::DirMatches reply;
  reply.id = id;
  reply.matches = results->take();
  reply.incomplete = !r.done() || *r.value == search::Outcome::Incomplete;
  co_await send_reply(out, protocol::Reply{std::move(reply)});
}

// The registration of a listing: the path as given, or the empty key for
// the list of roots, so that those queue behind each other too.
fscall::PendingCall register_path(const std::optional<std::string>& path) {
  return fscall::pending_calls::register_key(path ? fscall::path_key(*path) : std::string());
}

// The keys a creation touches: the parent as given and the target, sorted.
std::vector<std::string> make_dir_keys(const std::string& parent, const std::string& name) {
  std::string base = parent;
  while (!base.empty() && (base.back() == '/' || base.back() == '\\')) base.pop_back();
  auto target = base + "/" + std::string(config_common::text::trim_white_space(name));
  std::vector<std::string> keys{fscall::path_key(parent), fscall::path_key(target)};
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

}  // namespace

runtime::Clock& FolderServices::clock() const { return state.clock ? *state.clock : runtime::system_clock(); }

FolderServices folder_services(RunnerState state, asio::any_io_executor ex) {
  FolderServices sv;
  sv.state = std::move(state);
  sv.ex = std::move(ex);
  sv.home_folder = home_of_user;
  sv.recent_dirs = recent_project_dirs;
  return sv;
}

asio::awaitable<bool> handle_folder_request(const protocol::Request& req, const link::HandlerCtx& ctx,
                                            const FolderServices& sv) {
  auto roots_now = [&] {
    auto snap = sv.state.browse ? sv.state.browse->load() : nullptr;
    return snap ? snap : std::make_shared<const EffectiveRoots>();
  };
  auto& clock = sv.clock();
  if (auto* r = std::get_if<rq::ListDirs>(&req)) {
    asio::co_spawn(sv.ex, list_dirs_task(sv, r->id, roots_now(), ctx.perms.manage_types, ctx.out), asio::detached);
    co_return true;
  }
  if (auto* r = std::get_if<rq::CheckDirs>(&req)) {
    std::vector<std::string> dirs(r->dirs.begin(), r->dirs.begin() + static_cast<std::ptrdiff_t>(
                                                                          std::min(r->dirs.size(), kCheckDirsMax)));
    asio::co_spawn(sv.ex, check_dirs_task(clock, r->id, std::move(dirs), ctx.out), asio::detached);
    co_return true;
  }
  if (auto* r = std::get_if<rq::BrowseDir>(&req)) {
    auto roots = roots_now();
    // Sessions per folder, counted now: the listing shows them as they were
    // at the request.
    auto counts = std::make_shared<std::unordered_map<std::string, std::uint32_t>>();
    if (sv.state.sessions)
      sv.state.sessions->with_lock([&](const auto& map) {
        for (const auto& [id, s] : map) {
          auto facts = s->facts();
          if (facts.has_cwd && !facts.record.cwd.empty()) ++(*counts)[fscall::path_key(facts.record.cwd)];
        }
        return 0;
      });
    std::function<Listing()> work = [f = sv.list_in_roots, path = r->path, files = r->include_files, roots,
                                     counts]() -> Listing {
      auto listing = f(path, files, roots->roots);
      if (listing)
        for (auto& e : listing->entries) {
          auto it = counts->find(fscall::path_key(e.path));
          e.session_count = e.running_count = it == counts->end() ? 0 : it->second;
        }
      return listing;
    };
    asio::co_spawn(sv.ex, list_bounded(clock, r->id, register_path(r->path), std::move(work), kBrowseFailed, ctx.out),
                   asio::detached);
    co_return true;
  }
  if (auto* r = std::get_if<rq::BrowseSystem>(&req)) {
    if (!ctx.perms.system_browse) {
      co_await send_error(ctx.out, r->id, kRequiresAdmin);
      co_return true;
    }
    std::function<Listing()> work = [f = sv.list_system, path = r->path, files = r->include_files] {
      return f(path, files);
    };
    asio::co_spawn(sv.ex,
                   list_bounded(clock, r->id, register_path(r->path), std::move(work), kSystemBrowseFailed, ctx.out),
                   asio::detached);
    co_return true;
  }
  if (auto* r = std::get_if<rq::SearchDirs>(&req)) {
    auto roots = roots_now();
    auto job = search::prepare(r->query, r->limit, r->include_files, search::SearchKey{ctx.conn, r->client},
                               roots->roots);
    if (!job) {
      co_await send_error(ctx.out, r->id, search::text_of(job.error()));
      co_return true;
    }
    auto call = fscall::pending_calls::register_key(job->label);
    asio::co_spawn(sv.ex, search_task(clock, r->id, std::move(*job), std::move(call), sv.search_read, ctx.out),
                   asio::detached);
    co_return true;
  }
  if (auto* r = std::get_if<rq::MakeDir>(&req)) {
    auto call = fscall::pending_calls::register_keys(make_dir_keys(r->parent, r->name));
    auto roots = roots_now();
    asio::co_spawn(sv.ex, make_dir_task(sv, std::move(call), r->id, r->parent, r->name, roots->roots, ctx.out),
                   asio::detached);
    co_return true;
  }
  co_return false;
}

std::vector<std::string> recent_project_dirs(const std::optional<std::filesystem::path>& claude_dir) {
  if (!claude_dir) return {};
  std::ifstream in(*claude_dir / "history.jsonl", std::ios::binary);
  if (!in) return {};
  struct Seen {
    double ts;
    std::size_t first;
  };
  std::map<std::string, Seen> latest;
  std::string line;
  std::size_t n = 0;
  wire::Document doc;
  while (std::getline(in, line)) {
    if (!wire::parse(line, doc) || doc.root().kind() != wire::Kind::map) continue;
    std::optional<std::string> project;
    std::optional<double> ts;
    for (auto it = doc.root().map_begin(); !it.done(); it.advance()) {
      auto v = it.value();
      if (it.name() == "project" && v.kind() == wire::Kind::string) project = std::string(v.as_string());
      if (it.name() == "timestamp") {
        if (v.kind() == wire::Kind::uinteger) ts = static_cast<double>(v.as_uint());
        else if (v.kind() == wire::Kind::sinteger) ts = static_cast<double>(v.as_sint());
        else if (v.kind() == wire::Kind::floating) ts = v.as_float();
      }
    }
    if (!project || !ts) continue;
    auto [it, fresh] = latest.try_emplace(*project, Seen{*ts, n++});
    if (!fresh && *ts > it->second.ts) it->second.ts = *ts;
  }
  std::vector<std::pair<std::string, Seen>> list(latest.begin(), latest.end());
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
    if (a.second.ts != b.second.ts) return a.second.ts > b.second.ts;
    return a.second.first < b.second.first;
  });
  std::vector<std::string> out;
  for (auto& [p, s] : list) out.push_back(p);
  return out;
}

}  // namespace brisel::runner::requests
