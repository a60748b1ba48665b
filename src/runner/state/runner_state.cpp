#include "runner/state/runner_state.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <set>
#include <system_error>

#include "config_common/paths.hpp"
#include "config_common/safe_write.hpp"
#include "runner/fscall/bounded.hpp"
#include "runtime/log.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/supervised.hpp"
#include "runtime/thread.hpp"

namespace brisel::runner {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> probe_roots(const std::vector<RootItem>& roots) {
  std::vector<std::string> out;
  for (const auto& r : roots) {
    std::error_code ec;
    auto real = fs::canonical(r.path, ec);
    if (!ec && fscall::is_folder(real.string())) out.push_back(r.path);
  }
  return out;
}

namespace runner_state {

namespace {

constexpr auto kTick = 3s;
constexpr auto kRecheckWait = 10s;
constexpr auto kStartsWait = 3s;
constexpr auto kStartsPoll = 10ms;
constexpr const char* kRecheckThread = "roots-recheck";

void log_warnings(const EffectiveSettings& eff) {
  for (const auto& w : eff.roots.warnings) log::warn(kLogTarget, w);
}

void publish(const RunnerState& state, EffectiveSettings eff) {
  state.session_types->store(std::move(eff.session_types));
  state.browse->store(std::move(eff.roots));
}

void apply_settings(const RunnerState& state, const SettingsSidecar& file, EffectiveSettings eff) {
  state.settings->set_writable(true);
  log_warnings(eff);
  publish(state, std::move(eff));
  state.settings->apply(file);
}

std::set<std::string> keys_of(const std::vector<std::string>& roots) {
  std::set<std::string> out;
  for (const auto& r : roots) out.insert(fscall::path_key(r));
  return out;
}

// The settings check of one tick (steps 1 to 3); false when the file does
// not read, which ends the tick.
asio::awaitable<bool> check_file(const RunnerState& state) {
  auto loaded = runner_settings::load();
  auto& view = *state.settings;
  if (!loaded.readable) {
    if (view.exchange_writable(false))
      log::error(kLogTarget,
                 "runner-settings.json became corrupt — keeping the live settings; mutations are refused until it "
                 "is fixed or removed");
    co_return false;
  }
  if (loaded.record.version != view.version() || !view.writable()) {
    if (co_await reload_settings(state)) {
      view.changed().send(0);
      log::info(kLogTarget, "runner-settings.json changed out-of-band — reloaded + notified clients",
                {log::unum("version", loaded.record.version)});
    }
  }
  co_return true;
}

// The recheck of the roots in flight, kept across ticks while it hangs.
struct Recheck {
  std::optional<runtime::OneshotReceiver<std::vector<std::string>>> outstanding;
  bool warned = false;
};

asio::awaitable<void> compare_roots(const RunnerState& state, const std::vector<std::string>& usable) {
  auto current = state.browse->load();
  if (keys_of(usable) == keys_of(current->roots)) co_return;
  if (co_await reload_settings(state)) {
    state.settings->changed().send(0);
    log::info(kLogTarget, "the browse roots available changed — reloaded + notified clients");
  }
}

asio::awaitable<void> recheck_roots(const RunnerState& state, Recheck& rc) {
  if (rc.outstanding) {
    if (!rc.outstanding->ready()) {
      log::debug(kLogTarget, "browse roots recheck skipped: the previous one has not answered yet");
      co_return;
    }
    auto late = rc.outstanding->wait_blocking(std::chrono::milliseconds(0));
    rc.outstanding.reset();
    if (late) co_await compare_roots(state, *late);  // a late answer leaves `warned` set
    co_return;
  }
  auto loaded = runner_settings::load();
  if (!loaded.readable) co_return;
  auto roots = runner_settings::roots_from_file(state.settings->base().roots, loaded.record);
  auto [tx, rx] = runtime::oneshot<std::vector<std::string>>();
  auto shared_tx = std::make_shared<runtime::OneshotSender<std::vector<std::string>>>(std::move(tx));
  try {
    auto t = runtime::spawn_named_thread(kRecheckThread, [shared_tx, roots, probe = state.roots_probe] {
      try {
        shared_tx->send(probe(roots));
      } catch (...) {
        // Ends without a reply; the tick sees the slot dropped.
      }
    });
    t.detach();
  } catch (const std::system_error&) {
    co_return;
  }
  shared_tx.reset();
  using namespace asio::experimental::awaitable_operators;
  auto deadline = state.clock->now() + kRecheckWait;
  auto which = co_await (rx.wait() || state.clock->sleep_until(deadline));
  if (which.index() == 1) {
    if (!rc.warned) {
      rc.warned = true;
      log::warn(kLogTarget,
                "the browse roots are taking long to answer (a drive that does not respond?) — the recheck of the "
                "roots and of runner-settings.json waits for it");
    }
    rc.outstanding.emplace(std::move(rx));
    co_return;
  }
  auto reply = std::move(std::get<0>(which));
  if (!reply) co_return;  // the thread ended without answering
  rc.warned = false;
  co_await compare_roots(state, *reply);
}

asio::awaitable<void> wait_starts(RunnerState state) {
  auto start = state.clock->now();
  for (;;) {
    auto passed = state.clock->now() - start;
    if (passed >= kStartsWait && passed >= std::chrono::nanoseconds(0)) break;
    {
      std::lock_guard lk(state.starts->mu);
      if (state.starts->in_flight == 0) co_return;
    }
    co_await state.clock->sleep_for(kStartsPoll);
  }
  std::uint64_t left;
  {
    std::lock_guard lk(state.starts->mu);
    left = state.starts->in_flight;
  }
  if (left != 0)
    log::warn(kLogTarget, "reap_sessions: sessions still starting when the wait for them ran out",
              {log::unum("left", left)});
}

}  // namespace

std::vector<PersistedSession> snapshot(const RunnerState& state) {
  auto exists = [](const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
  };
  const auto& runner_claude = *state.claude_dir;
  auto present = [&](const std::optional<fs::path>& folder, const std::string& prior) {
    return !folder || !state.conversation_check || state.conversation_check(folder, prior);
  };
  auto session_claude_dir = [&](const SessionFacts& f) -> std::optional<fs::path> {
    if (f.record.agent != "claude" || !f.resumable) return std::nullopt;
    auto dir = f.own_claude_dir ? f.own_claude_dir : runner_claude;
    if (dir && exists(*dir)) return dir;
    return std::nullopt;
  };
  auto now = static_cast<std::int64_t>(runtime::now_ms(*state.clock));
  std::vector<PersistedSession> out;
  std::set<std::string> written;
  for (const auto& h : state.sessions->handles()) {
    auto f = h->facts();
    if (!f.has_prior) continue;
    if (!f.has_cwd && f.record.params.empty()) continue;
    if (h->exited() && !f.move_held && !f.resumable && f.record.params.empty()) continue;
    if (!present(session_claude_dir(f), f.record.prior)) continue;
    written.insert(f.record.prior);
    auto rec = f.record;
    rec.last_ts = now;
    if (f.first_start_ms >= 1) rec.started_ms = f.first_start_ms;
    out.push_back(std::move(rec));
  }
  state.restorable->with_lock([&](std::vector<RestorableEntry>& list) {
    auto folder_of = [&](const PersistedSession& r) -> std::optional<fs::path> {
      if (r.claude_dir) {
        if (exists(*r.claude_dir)) return fs::path(*r.claude_dir);
        return std::nullopt;
      }
      if (r.session_type == "claude") return runner_claude;
      return std::nullopt;
    };
    std::erase_if(list, [&](const RestorableEntry& e) { return !present(folder_of(e.record), e.record.prior); });
    for (const auto& e : list)
      if (!written.count(e.record.prior)) out.push_back(e.record);
    return 0;
  });
  return out;
}

asio::awaitable<void> snapshot_worker(RunnerState state, runtime::Broadcast<std::uint64_t>::Subscriber changes,
                                      fs::path path) {
  for (;;) {
    auto item = co_await changes.recv();
    if (std::holds_alternative<runtime::Closed>(item)) co_return;
    // A lag is one more notice: the next snapshot covers whatever was missed.
    co_await state.clock->sleep_for(500ms);
    for (;;) {
      auto more = changes.try_recv();
      if (!more || !std::holds_alternative<std::uint64_t>(*more)) break;
    }
    auto list = snapshot(state);
    bool stopping;
    {
      std::lock_guard lk(state.starts->mu);
      stopping = state.starts->stopping;
    }
    if (stopping) continue;  // the shutdown writes its own list
    std::function<void()> job = [path, list = std::move(list)] { open_sessions::write(path, list); };
    co_await state.pool->run(std::move(job));
  }
}

std::atomic<bool>& bus_command_switch() {
  static std::atomic<bool> on{false};
  return on;
}

bool is_agent_type(const std::vector<SessionType>& types, const std::string& id) {
  auto it = std::find_if(types.begin(), types.end(), [&](const SessionType& t) { return t.id == id; });
  if (it == types.end()) return true;
  auto mentions = [](const std::vector<std::string>& args) {
    return std::any_of(args.begin(), args.end(), [](const std::string& a) {
      return a.find("{session_id}") != std::string::npos || a.find("{prior_session_id}") != std::string::npos;
    });
  };
  return mentions(it->args) || mentions(it->remote_args) || (it->resume_args && mentions(*it->resume_args)) ||
         (it->fork_args && mentions(*it->fork_args));
}

RunnerState start(const asio::any_io_executor& ex, RunnerConfig config) {
  RunnerState st;
  st.clock = config.clock ? config.clock : &runtime::system_clock();
  st.pool = config.pool ? config.pool : std::make_shared<runtime::BlockingPool>();
  st.roots_check = config.roots_check;
  st.roots_probe = config.roots_probe;
  st.sessions = std::make_shared<SessionTable>();
  st.claude_dir = std::make_shared<const std::optional<fs::path>>(config.claude_dir);
  bus_command_switch().store(config.bus);
  st.changes = std::make_shared<runtime::Broadcast<std::uint64_t>>(64);
  st.conversation_check = config.conversation_check;
  // What interrupted writes left behind goes before anything is read.
  if (auto dir = config_common::paths::config_dir()) config_common::paths::remove_leftover_temps(*dir);
  st.restorable = std::make_shared<RestorableList>(
      open_sessions::load(static_cast<std::int64_t>(runtime::now_ms(*st.clock))));
  auto snapshot_changes = st.changes->subscribe();  // taken now so that no notice is missed

  auto loaded = runner_settings::load();
  if (!loaded.readable)
    log::error(kLogTarget,
               "runner-settings.json is corrupt — running on the runner.toml base; settings mutations are refused "
               "until it is fixed or removed");
  auto eff = runner_settings::session_type_list(config.programs, config.allowed_roots, config.default_cwd,
                                                loaded.record, {}, config.roots_check);
  log_warnings(eff);
  if (eff.roots.roots.empty()) log::info(kLogTarget, "folder browsing disabled (no browse_roots configured)");
  st.session_types = std::make_shared<Snapshot<std::vector<SessionType>>>(std::move(eff.session_types));
  st.browse = std::make_shared<Snapshot<EffectiveRoots>>(std::move(eff.roots));

  RunnerSettingsView::Base base{config.programs, config.allowed_roots, config.default_cwd, config.local,
                                config.network};
  st.settings = std::make_shared<RunnerSettingsView>(std::move(base), loaded.record.version, loaded.readable,
                                                     config.name_check, config_common::machine_name());
  st.settings->with_base_name(config.name);
  st.settings->apply(loaded.record);
  st.settings->bus_on.store(config.bus);

  st.ended = ended::init();
  runtime::spawn_supervised(ex, "ended states", ended::worker(st.sessions, st.ended, st.changes->subscribe(), *st.pool));

  // The endpoint, the connector and the bus: this edition runs with both
  // switches off; the endpoint and the bus live elsewhere when they are on.
  if (config.bus || config.with_connector)
    log::warn(kLogTarget, "endpoint: cannot open", {log::text("error", "this edition has no local endpoint")});
  st.settings->plugin_connection.store(false);

  st.starts = std::make_shared<StartGate>();
  st.watch_ticks = std::make_shared<std::atomic<std::uint64_t>>(0);
  if (auto dir = config_common::paths::config_dir())
    runtime::spawn_supervised(ex, "sessions snapshot",
                              snapshot_worker(st, std::move(snapshot_changes), *dir / open_sessions::kFileName));
  runtime::spawn_supervised(ex, "runner settings reload", watch_settings(st));
  return st;
}

asio::awaitable<bool> reload_settings(RunnerState state) {
  auto& view = *state.settings;
  co_await view.write_lock().lock();
  auto loaded = runner_settings::load();
  if (!loaded.readable) {
    if (view.exchange_writable(false))
      log::error(kLogTarget,
                 "runner-settings.json became corrupt — keeping the live settings; mutations are refused until it "
                 "is fixed or removed");
    view.write_lock().unlock();
    co_return false;
  }
  std::function<EffectiveSettings()> job = [base = view.base(), file = loaded.record, check = state.roots_check] {
    return runner_settings::session_type_list(base.session_types, base.roots, base.default_cwd, file, {}, check);
  };
  std::optional<EffectiveSettings> eff;
  try {
    eff.emplace(co_await state.pool->run(std::move(job)));
  } catch (...) {
    eff.reset();
  }
  if (eff) apply_settings(state, loaded.record, std::move(*eff));
  view.write_lock().unlock();
  co_return eff.has_value();
}

asio::awaitable<void> watch_settings(RunnerState state) {
  Recheck rc;
  auto next = state.clock->now();
  for (;;) {
    if (co_await check_file(state)) co_await recheck_roots(state, rc);
    state.watch_ticks->fetch_add(1);
    auto now = state.clock->now();
    while (next <= now) next += kTick;  // ticks missed while working are skipped
    co_await state.clock->sleep_until(next);
  }
}

Status<> guarded_change(const RunnerState& state, std::optional<std::uint64_t> base_version,
                        const SettingsEdit& edit) {
  auto& view = *state.settings;
  if (!view.writable()) return err("runner-settings.json is corrupt — mutations refused until it is fixed");
  auto live = view.version();
  if (base_version && *base_version != live)
    return err("settings changed (version " + std::to_string(live) + "); refetch and retry");
  auto loaded = runner_settings::load();
  if (!loaded.readable) {
    view.set_writable(false);
    return err("runner-settings.json became unreadable — mutation refused");
  }
  if (loaded.record.version != live)
    return err("runner-settings.json changed underneath us (on disk " + std::to_string(loaded.record.version) +
               ", expected " + std::to_string(live) + ") — mutation refused; reload and try again");
  auto rec = loaded.record;
  if (auto e = edit(rec); !e) return e;
  rec.version = live + 1;
  if (auto s = runner_settings::save(rec); !s) return err("failed to persist settings: " + s.error());
  auto& base = view.base();
  auto eff = runner_settings::session_type_list(base.session_types, base.roots, base.default_cwd, rec, {},
                                                state.roots_check);
  publish(state, std::move(eff));
  view.apply(rec);
  return Ok{};
}

asio::awaitable<Status<>> change_settings(RunnerState state, std::optional<std::uint64_t> base_version,
                                          SettingsEdit edit) {
  co_await state.settings->write_lock().lock();
  std::function<Status<>()> job = [state, base_version, edit] { return guarded_change(state, base_version, edit); };
  std::optional<Status<>> out;
  try {
    out.emplace(co_await state.pool->run(std::move(job)));
  } catch (...) {
    state.settings->write_lock().unlock();
    throw;
  }
  state.settings->write_lock().unlock();
  co_return std::move(*out);
}

asio::awaitable<void> reap_sessions(RunnerState state) {
  {
    std::function<void()> save = [list = snapshot(state)] { open_sessions::save_on_shutdown(list); };
    co_await state.pool->run(std::move(save));
  }
  std::vector<SessionRef> list = state.sessions->with_lock([&](const auto& map) {
    {
      std::lock_guard lk(state.starts->mu);
      state.starts->stopping = true;
    }
    std::vector<SessionRef> out;
    for (const auto& [id, s] : map) out.push_back(s);
    return out;
  });
  for (auto& s : state.ended->take_stopping()) list.push_back(s);
  auto second = list;

  auto types = state.session_types->load();
  reap_sessions::IsAgentType is_agent = [types](const std::string& id) {
    return is_agent_type(*types, id);
  };
  using namespace asio::experimental::awaitable_operators;
  auto reap = reap_sessions::stop_then_kill(*state.clock, list, is_agent);
  auto starts = wait_starts(state);
  co_await (std::move(reap) && std::move(starts));

  for (auto& s : state.ended->take_stopping()) second.push_back(s);
  co_await ended::save_from_sessions(state.ended, std::move(second), *state.pool);
}

}  // namespace runner_state

}  // namespace brisel::runner
