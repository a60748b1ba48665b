#include "runner/requests/main_road.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cctype>
#include <set>

#include "protocol/events.hpp"
#include "protocol/dispatch.hpp"
#include "protocol/replies.hpp"
#include "protocol/request_ops.hpp"
#include "runner/files/search.hpp"
#include "runner/link/replies.hpp"
#include "runner/requests/admission.hpp"
#include "runner/requests/agent_connect.hpp"
#include "runner/requests/agent_fields.hpp"
#include "runner/requests/browse_roots.hpp"
#include "runner/requests/program_types.hpp"
#include "runner/requests/spawn_params.hpp"
#include "runner/monitor/flag_probe.hpp"
#include "runner/monitor/instance_watch.hpp"
#include "runner/requests/files.hpp"
#include "runner/requests/grab.hpp"
#include "runner/requests/kill.hpp"
#include "runner/requests/recent_list.hpp"
#include "runner/requests/restorable_names.hpp"
#include "runner/requests/restore_one.hpp"
#include "runner/requests/resume_requests.hpp"
#include "runner/requests/runner_settings.hpp"
#include "runner/requests/session_edits.hpp"
#include "runner/requests/uploads.hpp"
#include "runner/requests/session_types.hpp"
#include "runner/requests/writers.hpp"
#include "runner/start/start_in_folder.hpp"
#include "agent_state/claude/folders.hpp"
#include "agent_state/codex/home.hpp"
#include "runtime/supervised.hpp"
#include "config_common/paths.hpp"
#include "runner/monitor/auto_restart.hpp"
#include "runner/state/async_lock.hpp"
#include "runtime/log.hpp"

namespace brisel::runner::requests {

namespace asio = boost::asio;
namespace rq = protocol::request;

namespace {

constexpr std::string_view kRestoreTarget = "brisel_runner::ws::conn::restore";
// Session creations in flight in the whole process.
constexpr std::size_t kCreations = 4;

using Gate = StartGate;

std::string id_text(const link::Uuid& u) { return wire::Uuid{u}.to_string(); }
link::Uuid uuid_of(const wire::Uuid& u) { return u.bytes; }

LiveRef live_of(const SessionRef& s) { return std::dynamic_pointer_cast<LiveSession>(s); }

using Started = StartedSession;

}  // namespace

struct MainRoadCore final : StartKit, std::enable_shared_from_this<MainRoadCore> {
  MainRoadServices sv;
  AgentReaders agent_readers;
  std::shared_ptr<monitor::AgentBook> agent_book = std::make_shared<monitor::AgentBook>();
  std::shared_ptr<monitor::AgentChangeSignal> agent_changes = std::make_shared<monitor::AgentChangeSignal>();
  std::shared_ptr<ConversationClaims> conversation_claims = std::make_shared<ConversationClaims>();
  std::mutex start_lock;
  runtime::Channel<int> creations{kCreations};
  AsyncLock restore_lock;
  ViewServices views;
  EditServices edits;
  UploadServices uploads;
  FileServices file_services;
  GrabServices grab;

  runtime::Clock& clock() const { return sv.state.clock ? *sv.state.clock : runtime::system_clock(); }

  LiveRef find_live(const link::Uuid& id) const {
    auto key = id_text(id);
    return live_of(sv.state.sessions->with_lock([&](const auto& map) -> SessionRef {
      auto it = map.find(key);
      return it == map.end() ? nullptr : it->second;
    }));
  }

  std::vector<LiveRef> table() const {
    std::vector<LiveRef> out;
    for (auto& s : sv.state.sessions->handles())
      if (auto l = live_of(s)) out.push_back(std::move(l));
    return out;
  }


  Admission<Gate> admission() {
    return Admission<Gate>(*sv.state.sessions, sv.state.starts, start_lock, sv.being_updated, clock());
  }

  // StartKit
  const RunnerState& state() const override { return sv.state; }
  LiveRef find(const link::Uuid& id) const override { return find_live(id); }
  std::vector<pty::SessionType> types_for(const link::HandlerCtx& ctx) const override;
  session::FolderStart folder_start(pty::ResolvedStart resolved, const session::SessionId& id,
                                    SessionOrigin origin) const override;
  asio::awaitable<Result<StartedSession, std::string>> start(session::FolderStart fs) override;
  asio::awaitable<Result<std::string>> admit(StartedSession s) override;
  asio::awaitable<Result<std::string>> replace(LiveRef old, StartedSession fresh) override;
  const FileServices& files() const override { return file_services; }
  Result<StartedSession, std::string> start_view(const ViewMaker& make) override;
  void notice(std::uint64_t conn) override {
    if (sv.state.changes) sv.state.changes->send(conn);
  }
  bool being_updated() const override { return sv.being_updated && sv.being_updated(); }
  asio::any_io_executor executor() const override { return sv.ex; }
  const AgentReaders& readers() const override { return agent_readers; }
  const std::shared_ptr<ConversationClaims>& claims() const override { return conversation_claims; }
};

asio::awaitable<std::vector<std::string>> list_frames(std::shared_ptr<MainRoadCore> core, std::uint64_t id);
AgentListInput agent_list_input(const MainRoadCore& core);
std::string restorable_list_frame(const MainRoadCore& core, std::uint64_t id);

namespace {

using SharedPtr = std::shared_ptr<MainRoadCore>;

asio::awaitable<void> send_json(const link::HandlerCtx& ctx, std::string json) {
  co_await link::send_frame(*ctx.out, link::reply_frame(json));
}

asio::awaitable<void> refuse(const link::HandlerCtx& ctx, std::uint64_t id, std::string text) {
  co_await send_json(ctx, link::error_reply_json(id, text));
}

// The common start: refused while the runner stops or updates; the session
// is created on the blocking pool, at most four creations at once.
asio::awaitable<Result<Started, std::string>> start_session(SharedPtr s, session::FolderStart fs) {
  auto& st = s->sv.state;
  auto token = begin_start(st.starts);
  if (!token) co_return err(std::string(link::kStoppingNoStart));
  co_await s->creations.send(1);
  std::optional<std::string_view> refusal;
  if (stopping_now(*st.starts)) refusal = link::kStoppingNoStart;
  else if (s->sv.being_updated && s->sv.being_updated()) refusal = link::kUpdating;
  if (refusal) {
    s->creations.try_recv();
    co_return err(std::string(*refusal));
  }
  // The session task runs on the runner's executor, not on the strand of the
  // connection that asked for it.
  auto out = co_await asio::co_spawn(s->sv.ex, session::start_in_folder_on(*st.pool, std::move(fs)),
                                     asio::use_awaitable);
  s->creations.try_recv();
  if (!out) co_return err(out.error().text());
  LiveRef live = std::move(*out);
  if (s->sv.being_updated && s->sv.being_updated()) {
    std::vector<SessionRef> ending(1, live);
    co_await state::wait_sessions(s->clock(), std::move(ending));
    co_return err(std::string(link::kUpdating));
  }
  co_return Started{std::move(live), std::move(*token)};
}

session::FolderStart folder_start(const SharedPtr& s, pty::ResolvedStart resolved, const session::SessionId& id,
                                  SessionOrigin origin) {
  session::FolderStart fs;
  fs.task.launch.session_id = id;
  fs.task.env = s->sv.session_env;
  fs.resolved = std::move(resolved);
  fs.origin = std::move(origin);
  fs.spawn.flag_probe = [](const std::string& program, const std::string& flag) {
    return monitor::probe_cache().knows_flag(program, flag);
  };
  return fs;
}

// Admits a started session into the table and the live list; the session's
// id, or the refusal text once the session has been ended.
asio::awaitable<Result<std::string>> admit(SharedPtr s, Started started) {
  LiveRef live = started.live;
  // Every argument is a named local: g++ 12 destroys some temporaries of a
  // co_await expression twice, which released a session's reference early.
  SessionRef entry = live;
  auto admitting = admit_start<Gate>(s->admission(), std::move(started.token), std::move(entry));
  auto r = co_await std::move(admitting);
  if (r) s->sv.live->add(live);
  co_return r;
}

// A new session of a type in a folder: the session's id, or the reply text.
asio::awaitable<Result<session::SessionId, std::string>> start_new_session(SharedPtr s, const link::HandlerCtx& ctx,
                                                                           std::string type,
                                                                           std::optional<std::string> cwd,
                                                                           const std::optional<link::StartTicket>& ticket) {
  auto roots = s->sv.state.browse->load();
  auto id = session::new_view_id(runtime::now_ms(s->clock()));
  auto resolved = pty::spawn_resolve::resolve_start(s->types_for(ctx), type, cwd, roots->default_cwd, id_text(id));
  if (!resolved) co_return err(resolved.error().text());
  SessionOrigin origin;
  origin.session_type = type;
  auto fs = folder_start(s, std::move(*resolved), id, std::move(origin));
  auto starting = start_session(s, std::move(fs));
  auto started = co_await std::move(starting);
  if (!started) co_return err(std::move(started).error());
  if (ticket) co_await link::wait_turn(*ticket);
  order_start_time(ticket, *started->live);
  auto admitted = co_await admit(s, std::move(*started));
  if (!admitted) co_return err(std::move(admitted).error());
  s->notice(ctx.conn);
  co_return id;
}

}  // namespace

std::vector<pty::SessionType> MainRoadCore::types_for(const link::HandlerCtx& ctx) const {
  return session_types_for_connection(*sv.state.session_types->load(), ctx.perms);
}

session::FolderStart MainRoadCore::folder_start(pty::ResolvedStart resolved, const session::SessionId& id,
                                                SessionOrigin origin) const {
  return requests::folder_start(std::const_pointer_cast<MainRoadCore>(shared_from_this()), std::move(resolved), id,
                                std::move(origin));
}

asio::awaitable<Result<StartedSession, std::string>> MainRoadCore::start(session::FolderStart fs) {
  return start_session(shared_from_this(), std::move(fs));
}

asio::awaitable<Result<std::string>> MainRoadCore::admit(StartedSession started) {
  return requests::admit(shared_from_this(), std::move(started));
}

Result<StartedSession, std::string> MainRoadCore::start_view(const ViewMaker& make) {
  auto token = begin_start(sv.state.starts);
  if (!token) return err(std::string(link::kStoppingNoStart));
  auto made = make();
  if (!made) return err(std::move(made).error());
  return StartedSession{std::move(*made), std::move(*token)};
}

asio::awaitable<Result<std::string>> MainRoadCore::replace(LiveRef old, StartedSession fresh) {
  auto key = old->id();
  enum { Replaced, Stopping, Gone } outcome = Gone;
  {
    std::lock_guard lk(start_lock);
    if (stopping_now(*sv.state.starts)) {
      outcome = Stopping;
    } else if (sv.state.sessions->replace(key, old, fresh.live)) {
      outcome = Replaced;
    }
  }
  if (outcome == Stopping) {
    std::vector<SessionRef> ending(1, fresh.live);
    co_await state::wait_sessions(clock(), std::move(ending));
    co_return err(std::string(link::kStoppingNotAgain));
  }
  if (outcome == Gone) {
    co_await fresh.live->stop();
    co_return err(std::string(link::kUnknownSession));
  }
  // The user's threshold and mail switch go with the session.
  auto [compact_at, mail] = old->handle().cells().locked([](session::SessionCells& c) {
    return std::make_pair(c.compact_at, c.mail);
  });
  auto h = fresh.live->handle();
  h.set_compact_at(compact_at && *compact_at < 100, compact_at.value_or(0));
  h.set_mail(mail);
  co_await old->stop();
  sv.live->remove(key);
  sv.live->add(fresh.live);
  co_return key;
}

namespace {

// ---- the session list ---------------------------------------------------

protocol::SessionInfo session_info(const LiveSession& live) {
  const auto& h = live.handle();
  auto& cells = h.cells();
  protocol::SessionInfo i;
  i.session_id = wire::Uuid{h.session_id};
  i.cwd = h.folder.value_or(std::string());
  i.title = cells.title.get();
  i.session_name = cells.name.get();
  // No restart marks in this edition: an ended session is settled.
  bool settled = h.ended();
  auto status = cells.status.get();
  if (settled) {
    i.state = protocol::SessionState::dead;
  } else if (status == session::SessionState::dead || status == session::SessionState::unknown) {
    i.state = protocol::SessionState::running;
  } else {
    i.state = status;
  }
  i.owned = true;
  i.session_type = live.stored().origin.session_type;
  i.agent_uuid = live.prior().value_or(std::string());
  i.target = live.stored().origin.ssh_target;
  i.starting = !settled && cells.starting.load();
  i.compacting = h.agent_compacting();
  cells.locked([&](session::SessionCells& c) {
    i.mail = c.mail;
    i.compact_at = c.compact_at;
    if (settled && c.ended_state) i.ended = *c.ended_state;
    return 0;
  });
  if (settled && !i.target.empty())
    if (auto p = h.host_key_problem()) i.host_key_changed = protocol::HostKeyChanged{p->fingerprint, p->host};
  // A restored session carries the start of its first life.
  auto carried = live.stored().origin.first_start_ms;
  auto started = carried >= 1 ? carried : static_cast<std::int64_t>(live.started_ms());
  if (started > 0) i.started_ms = started;
  if (const auto& view = live.stored().file_view) i.file = view->snapshot();
  if (auto part = live.stored().origin.part)
    i.part = *part == SessionPart::Maintainer ? protocol::SessionPart::maintainer : protocol::SessionPart::unknown;
  return i;
}

protocol::RestorableInfo restorable_info(const RestorableEntry& e) {
  const auto& r = e.record;
  protocol::RestorableInfo i;
  i.session_id = r.session_id;
  i.session_type = r.session_type;
  i.cwd = r.cwd;
  i.last_ts = r.last_ts;
  i.name = shown_name(e);
  i.refused = e.refused;
  i.refused_detail = e.refused_detail;
  i.resume_anyway = e.resume_anyway;
  if (r.session_type == "tail" || r.session_type == "watch")
    for (const auto& [k, v] : r.params)
      if (k == "path") {
        i.file = protocol::RestorableFile{v, r.session_type == "tail" ? protocol::FileMode::tail : protocol::FileMode::watch};
        break;
      }
  return i;
}

asio::awaitable<void> send_all(const link::HandlerCtx& ctx, std::vector<std::string> frames) {
  for (auto& f : frames) co_await link::send_frame(*ctx.out, std::move(f));
}

// ---- kill -----------------------------------------------------------------

asio::awaitable<void> kill_request(SharedPtr s, MainRoad* road, rq::Kill r, const link::HandlerCtx& ctx) {
  auto key = id_text(uuid_of(r.session_id));
  KillHooks hooks;
  auto ended = s->sv.state.ended;
  auto live = s->sv.live;
  if (ended) {
    hooks.ending_add = [ended](const SessionRef& e) { ended->add_stopping(e); };
    hooks.save_ended = [ended, found = s->find_live(uuid_of(r.session_id))] {
      if (!found) return;
      if (auto end = found->take_end()) ended->record(end->key, end->state, end->at_ms);
    };
  }
  hooks.ending_remove = [live, ended](const std::string& id) {
    live->remove(id);
    if (!ended) return;
    // Off the list of sessions being stopped: its end is recorded.
    for (auto& other : ended->take_stopping())
      if (other->id() != id) ended->add_stopping(std::move(other));
  };
  hooks.restarting = [](const SessionEntry& e) {
    auto* l = dynamic_cast<const LiveSession*>(&e);
    return l && l->restarting.load();
  };
  auto refusal = co_await kill_session(*s->sv.state.sessions, key, std::move(hooks), s->clock());
  if (refusal) {
    co_await refuse(ctx, r.id, *refusal);
    co_return;
  }
  co_await send_json(ctx, ok_json(r.id));
  auto list = road->session_list_frames(0);
  auto frames = co_await std::move(list);
  co_await send_all(ctx, std::move(frames));
  s->notice(ctx.conn);
}

// ---- restore --------------------------------------------------------------

asio::awaitable<void> restore_sessions(SharedPtr s, MainRoad* road, rq::RestoreSessions r,
                                       const link::HandlerCtx& ctx) {
  std::set<std::string> ids;
  for (const auto& u : r.session_ids) ids.insert(u.to_string());
  auto store = s->sv.state.restorable;
  // An empty list clears the offer only when the request says so: a client
  // that lost its selection must not drop every session the user kept.
  if (ids.empty() && r.dismiss_all)
    store->with_lock([](std::vector<RestorableEntry>& list) {
      std::erase_if(list, [](const RestorableEntry& e) { return !e.taken; });
      return 0;
    });
  std::uint32_t restored = 0, refused = 0;
  std::optional<std::string> stop;
  co_await s->restore_lock.lock();
  {
    auto claim = restorable::take(store, ids);
    std::shared_ptr<StartKit> kit = s;
    for (const auto& e : claim.entries()) {
      auto id = e.record.session_id.to_string();
      auto restoring = restore_one(kit, ctx, e.record, false);
      auto out = co_await std::move(restoring);
      if (out.kind == RestoreOutcome::Kind::Stopped) {
        stop = std::string(link::kStoppingNoStart);
        break;
      }
      if (out.kind != RestoreOutcome::Kind::Started) {
        settle_refused(claim, id, out);
        // A conversation open here already is no refusal: its record just goes.
        if (!(out.conflict && std::holds_alternative<conflict::Owned>(*out.conflict))) ++refused;
        continue;
      }
      auto admitted = co_await admit(s, std::move(*out.started));
      if (!admitted) {
        stop = std::move(admitted).error();
        break;
      }
      restorable::dismiss(claim, id);
      ++restored;
    }
  }
  s->restore_lock.unlock();
  log::info(kRestoreTarget, "restore complete",
            {log::unum("restored", restored), log::unum("refused", refused),
             log::display("stops", stop ? *stop : std::string("none"))});
  std::string reply = stop ? link::error_reply_json(r.id, *stop) : ok_json(r.id);
  co_await send_json(ctx, std::move(reply));
  s->notice(ctx.conn);
  co_await road->find_names();
  co_await link::send_frame(*ctx.out, road->restorable_frame(0));
}

// A file view: counted as a start in flight, made, then admitted like any
// started session.
asio::awaitable<Result<std::string>> start_file_view(std::weak_ptr<MainRoadCore> weak,
                                                     std::function<Result<LiveRef, std::string>()> make,
                                                     std::uint64_t conn) {
  auto s = weak.lock();
  if (!s) co_return err(std::string(link::kStoppingNoStart));
  auto token = begin_start(s->sv.state.starts);
  if (!token) co_return err(std::string(link::kStoppingNoStart));
  auto made = make();
  if (!made) co_return err(std::move(made).error());
  auto admitting = admit(s, Started{std::move(*made), std::move(*token)});
  auto admitted = co_await std::move(admitting);
  if (admitted) s->notice(conn);
  co_return admitted;
}

}  // namespace

namespace {

// What the restarts by themselves read of the runner and how they restart.
monitor::RestartHost restart_host(const SharedPtr& s, const AgentListInput& in) {
  std::weak_ptr<MainRoadCore> weak = s;
  monitor::RestartHost h;
  auto data = config_common::paths::config_dir();
  h.plugins = [settings = s->sv.state.settings, data]() -> std::optional<monitor::PluginSetup> {
    if (!settings || !data) return std::nullopt;
    monitor::PluginSetup p;
    p.enabled_builtins = [settings] {
      std::vector<std::string> on;
      auto switches = settings->plugins();
      for (const auto& b : builtin_plugins())
        if (plugin_enabled(*switches, b.name)) on.emplace_back(b.name);
      return on;
    };
    p.updater_on = [settings] { return plugin_enabled(*settings->plugins(), "updater"); };
    p.claude_restart_on = [settings] { return settings->restart_claude_code(); };
    p.data_folder = *data / "plugins";
    return p;
  };
  h.stopping = [starts = s->sv.state.starts] { return stopping_now(*starts); };
  h.sessions = [weak] {
    std::vector<monitor::RestartCandidate> out;
    auto c = weak.lock();
    if (!c) return out;
    for (const auto& l : c->table()) {
      monitor::RestartCandidate rc;
      rc.id = l->id();
      rc.handle = std::make_shared<session::SessionHandle>(l->handle());
      auto facts = c->agent_book->get(rc.id);
      rc.conversation_id = facts && facts->conversation_id ? facts->conversation_id : l->stored().origin.prior;
      if (facts) {
        rc.claude_versions = facts->outdated;
        if (facts->claude_link) {
          rc.bound_marker = facts->claude_link->first;
          rc.bound_pid = facts->claude_link->second;
        }
      }
      out.push_back(std::move(rc));
    }
    return out;
  };
  h.restart = [weak](std::string id, monitor::RestartGate gate) -> asio::awaitable<monitor::StartAnswer> {
    auto c = weak.lock();
    auto uuid = wire::Uuid::parse(id);
    if (!c || !uuid) co_return monitor::StartAnswer{monitor::StartAnswer::Declined, std::string(link::kUnknownSession), {}};
    std::shared_ptr<StartKit> kit = c;
    auto restarting = restart_by_itself(kit, uuid->bytes, std::move(gate));
    co_return co_await std::move(restarting);
  };
  h.changed = [changes = s->sv.state.changes] {
    if (changes) changes->send(0);
  };
  h.claude_dir = in.claude_dir;
  h.clock = in.clock ? in.clock : &runtime::system_clock();
  h.pool = s->sv.state.pool;
  return h;
}

// The task "agent monitor", for as long as the handlers live.
void start_agent_monitor(const SharedPtr& s) {
  std::weak_ptr<MainRoadCore> weak = s;
  auto in = agent_list_input(*s);
  monitor::MonitorOptions o;
  o.sessions = [weak] {
    std::vector<monitor::MonitoredSession> out;
    if (auto c = weak.lock())
      for (const auto& l : c->table()) {
        auto m = monitored(*l);
        m.follow = [weak = std::weak_ptr<LiveSession>(l)](std::string id) {
          if (auto live = weak.lock()) live->follow_conversation(std::move(id));
        };
        out.push_back(std::move(m));
      }
    return out;
  };
  o.alive = [weak] { return !weak.expired(); };
  o.claude_dir = in.claude_dir;
  o.codex_home = in.codex_home;
  o.clock = in.clock;
  o.pool = s->sv.state.pool;
  o.book = s->agent_book;
  o.changed = [changes = s->sv.state.changes] {
    if (changes) changes->send(0);
  };
  o.publish_event = s->sv.publish_event;
  auto task = [](monitor::MonitorOptions o) -> asio::awaitable<void> {
    monitor::AgentMonitor m(std::move(o));
    co_await m.run();
  };
  runtime::spawn_supervised(s->sv.ex, "agent monitor", task(std::move(o)));

  monitor::WatchOptions w;
  w.claude_dir = in.claude_dir;
  w.codex_home = in.codex_home;
  w.clock = in.clock;
  w.pool = s->sv.state.pool;
  w.signal = s->agent_changes;
  w.alive = [weak] { return !weak.expired(); };
  boost::asio::co_spawn(s->sv.ex, monitor::run_instance_watch(std::move(w)), boost::asio::detached);
  runtime::spawn_supervised(s->sv.ex, "auto-restart", monitor::run_auto_restart(restart_host(s, in), [weak] { return !weak.expired(); }));
}

}  // namespace

MainRoad::MainRoad(MainRoadServices sv) : s_(std::make_shared<MainRoadCore>()) {
  s_->sv = std::move(sv);
  std::weak_ptr<MainRoadCore> weak = s_;
  s_->views.lookup = [weak](const link::Uuid& id) -> std::shared_ptr<const SessionHandle> {
    auto s = weak.lock();
    auto live = s ? s->find_live(id) : nullptr;
    // Shares the live session's ownership: a weak copy lapses with it.
    return live ? std::shared_ptr<const SessionHandle>(live, &live->handle()) : nullptr;
  };
  s_->views.events = event_json;
  s_->views.writers = attach_writers();
  s_->edits.state = s_->sv.state;
  s_->edits.find = [weak](const link::Uuid& id) -> LiveRef {
    auto s = weak.lock();
    return s ? s->find_live(id) : nullptr;
  };
  s_->uploads.state = s_->sv.state;
  s_->uploads.find = s_->edits.find;
  s_->uploads.tables = std::make_shared<UploadTables>();
  s_->file_services.folders = folder_services(s_->sv.state, s_->sv.ex);
  s_->file_services.session_env = s_->sv.session_env;
  s_->file_services.find = s_->edits.find;
  s_->file_services.publish_event = s_->sv.publish_event;
  s_->file_services.start_view = [weak](std::function<Result<LiveRef, std::string>()> make, std::uint64_t conn) {
    return start_file_view(weak, std::move(make), conn);
  };
  s_->grab = grab_services(agent_list_input(*s_));
  s_->agent_readers = agent_readers(agent_list_input(*s_).claude_dir, agent_list_input(*s_).codex_home);
  if (s_->sv.agent_monitor) start_agent_monitor(s_);
}

asio::awaitable<void> MainRoad::handle_control(link::RawRequest raw, const link::HandlerCtx& ctx,
                                               link::ConnViews& views) {
  auto in = protocol::read_inbound(raw.body);
  auto* req = std::get_if<protocol::Request>(&in);
  if (!req) {
    co_await refuse(ctx, raw.id, protocol::cannot_handle(protocol::request_ops()[raw.op].op));
    co_return;
  }
  if (co_await handle_view_request(*req, ctx, views, s_->views)) co_return;
  if (co_await handle_settings_request(*req, ctx, s_->sv.state)) co_return;
  if (co_await handle_browse_roots_request(*req, ctx, s_->sv.state)) co_return;
  if (co_await handle_program_type_request(*req, ctx, s_->sv.state)) co_return;
  if (co_await handle_agent_connect_request(*req, ctx, s_->sv.state)) co_return;
  if (co_await handle_edit_request(*req, ctx, s_->edits)) co_return;
  const auto agents = agent_list_input(*s_);
  if (co_await handle_recent_request(*req, ctx, s_->sv.state, agents)) co_return;
  if (co_await handle_upload_request(*req, ctx, s_->uploads)) co_return;
  std::shared_ptr<StartKit> kit = s_;
  auto push = list_pusher();
  if (co_await handle_restart_request(kit, *req, ctx, std::move(push))) co_return;
  if (co_await handle_folder_request(*req, ctx, s_->file_services.folders)) co_return;
  if (co_await handle_file_request(*req, ctx, s_->file_services)) co_return;
  if (auto* k = std::get_if<rq::Kill>(req)) {
    co_await kill_request(s_, this, *k, ctx);
  } else if (std::holds_alternative<rq::List>(*req)) {
    auto list = session_list_frames(raw.id);
    auto frames = co_await std::move(list);
    co_await send_all(ctx, std::move(frames));
  } else if (std::holds_alternative<rq::ListRestorable>(*req)) {
    co_await find_names();
    co_await link::send_frame(*ctx.out, restorable_frame(raw.id));
  } else {
    co_await refuse(ctx, raw.id, protocol::cannot_handle(protocol::request_op(*req).op));
  }
}

asio::awaitable<void> MainRoad::run_start(link::RawRequest raw, const link::HandlerCtx& ctx,
                                          std::optional<link::StartTicket> ticket) {
  auto in = protocol::read_inbound(raw.body);
  auto* req = std::get_if<protocol::Request>(&in);
  if (auto* sp = req ? std::get_if<rq::Spawn>(req) : nullptr) {
    auto started = co_await start_new_session(s_, ctx, sp->session_type, sp->cwd, ticket);
    if (ticket) co_await link::wait_turn(*ticket);
    // Built before the await: g++ 12 mishandles a conditional inside co_await.
    std::string reply = started ? spawned_json(sp->id, *started) : link::error_reply_json(sp->id, started.error());
    co_await send_json(ctx, std::move(reply));
  } else if (auto* rs = req ? std::get_if<rq::RestoreSessions>(req) : nullptr) {
    co_await restore_sessions(s_, this, *rs, ctx);
  } else if (auto* one = req ? std::get_if<rq::RestoreSession>(req) : nullptr) {
    co_await s_->restore_lock.lock();
    auto frame = [weak = std::weak_ptr<MainRoadCore>(s_)] {
      auto s = weak.lock();
      return s ? restorable_list_frame(*s, 0) : std::string();
    };
    std::shared_ptr<StartKit> kit = s_;
    try {
      co_await restore_session(kit, *one, ctx, std::move(frame));
    } catch (...) {
      s_->restore_lock.unlock();
      throw;
    }
    s_->restore_lock.unlock();
  } else {
    bool handled = false;
    std::shared_ptr<StartKit> kit = s_;
    if (req) handled = co_await run_resume_start(kit, *req, ctx);
    if (req && !handled) handled = co_await run_params_start(kit, *req, ctx, ticket);
    if (req && !handled) handled = co_await run_grab_start(kit, *req, ctx, s_->grab);
    if (!handled) {
      auto op = req ? protocol::request_op(*req).op : protocol::request_ops()[raw.op].op;
      co_await refuse(ctx, raw.id, protocol::cannot_handle(op));
    }
  }
  // The ticket goes only once the reply is queued, so no later start's
  // reply overtakes it.
}

asio::awaitable<monitor::StartAnswer> MainRoad::restart_by_itself(link::Uuid id, monitor::RestartGate gate) {
  std::shared_ptr<StartKit> kit = s_;
  auto restarting = requests::restart_by_itself(kit, id, std::move(gate));
  co_return co_await std::move(restarting);
}

asio::awaitable<void> MainRoad::find_names() const {
  auto& st = s_->sv.state;
  co_await find_restorable_names(*st.restorable, *st.claude_dir, *st.pool);
}

asio::awaitable<void> MainRoad::push_session_list(link::HandlerCtx ctx, std::uint64_t counter) {
  co_await find_names();
  auto list = session_list_frames(0);
  auto frames = co_await std::move(list);
  frames.push_back(restorable_frame(0));
  if (!link::mark_push_sent(*ctx.list_last_sent, counter)) co_return;
  co_await send_all(ctx, std::move(frames));
}

asio::awaitable<void> MainRoad::upload_chunk(const link::HandlerCtx& ctx, link::Uuid upload, std::uint64_t number,
                                             std::string bytes) {
  co_await requests::upload_chunk(ctx, s_->uploads, upload, number, std::move(bytes));
}

void MainRoad::connection_closed(const link::HandlerCtx& ctx) {
  s_->uploads.tables->close(ctx.conn);
  search::forget_connection(ctx.conn);
}

ListPush MainRoad::list_pusher() const {
  return [weak = std::weak_ptr<MainRoadCore>(s_)](link::HandlerCtx ctx) -> asio::awaitable<void> {
    auto s = weak.lock();
    if (!s) co_return;
    auto list = list_frames(s, 0);
    auto frames = co_await std::move(list);
    co_await send_all(ctx, std::move(frames));
  };
}

asio::awaitable<void> MainRoad::push_runner_settings(link::HandlerCtx ctx) {
  co_await send_json(ctx, runner_settings_json(0, s_->sv.state, ctx.perms, ctx.local_block));
}

asio::awaitable<std::vector<std::string>> MainRoad::session_list_frames(std::uint64_t id) const {
  return list_frames(s_, id);
}

std::string MainRoad::restorable_frame(std::uint64_t id) const { return restorable_list_frame(*s_, id); }

AgentListInput agent_list_input(const MainRoadCore& core) {
  AgentListInput in;
  // The runner's Claude Code folder, else the one Claude Code itself uses.
  if (core.sv.state.claude_dir && *core.sv.state.claude_dir)
    in.claude_dir = **core.sv.state.claude_dir;
  else
    in.claude_dir = agent_state::claude_state::config_dir();
  in.codex_home = agent_state::codex_state::home_dir();
  in.book = core.agent_book;
  in.pool = core.sv.state.pool.get();
  in.clock = &core.clock();
  return in;
}

asio::awaitable<std::vector<std::string>> list_frames(std::shared_ptr<MainRoadCore> s, std::uint64_t id) {
  const MainRoadCore& core = *s;
  // One look at the table: everything below describes the same moment.
  auto sessions = core.table();
  protocol::reply::Sessions reply;
  reply.id = id;
  struct Marks {
    session::SessionId id;
    bool muted;
    std::uint64_t unread_since;
    bool quiet;
  };
  std::vector<Marks> marks;
  for (const auto& live : sessions) {
    reply.sessions.push_back(session_info(*live));
    auto& c = live->handle().cells();
    marks.push_back({live->handle().session_id, c.muted.load(), c.unread_since.load(), c.quiet.load()});
  }
  // The agent fields, read afresh from the agents' own files.
  auto fill = fill_agent_fields(sessions, reply.sessions, agent_list_input(core));
  auto agent_events = co_await std::move(fill);
  std::vector<std::string> frames{link::reply_frame(protocol::write_reply(protocol::Reply{std::move(reply)}))};
  // Activity times come from the agents' own files; sessions without an
  // agent transcript have none, and get no activity event.
  for (auto& e : agent_events) frames.push_back(link::event_frame(e));
  auto now = runtime::now_ms(core.clock());
  // File views know when their file last changed.
  for (const auto& live : sessions)
    if (const auto& view = live->stored().file_view)
      if (auto last = view->last_change.load(); last >= 1) {
        protocol::event::Activity a{wire::Uuid{live->handle().session_id}, static_cast<std::int64_t>(last),
                                    static_cast<std::int64_t>(now)};
        frames.push_back(link::event_frame(protocol::write_event(protocol::Event{a})));
      }
  auto event = [&](const session::Event& ev) {
    frames.push_back(link::event_frame(event_json(ev)));
  };
  for (const auto& m : marks) {
    event(session::MuteEvent{session::wire_id(m.id), m.muted});
    event(session::unread_event(m.id, m.unread_since, m.quiet, now));
  }
  co_return frames;
}

std::string restorable_list_frame(const MainRoadCore& core, std::uint64_t id) {
  protocol::reply::Restorable reply;
  reply.id = id;
  for (const auto& e : core.sv.state.restorable->entries()) reply.sessions.push_back(restorable_info(e));
  return link::reply_frame(protocol::write_reply(protocol::Reply{std::move(reply)}));
}

}  // namespace brisel::runner::requests
