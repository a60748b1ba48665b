#include "runner/monitor/instance_watch.hpp"

#include "runner/monitor/codex_live.hpp"

#include <algorithm>
#include <mutex>

#include "agent_state/claude/live.hpp"
#include "agent_state/codex/history.hpp"
#include "agent_state/codex/home.hpp"
#include "agent_state/codex/processes.hpp"
#include "agent_state/codex/rollouts.hpp"
#include "agent_state/files.hpp"
#include "runner/monitor/scan.hpp"
#include "runtime/log.hpp"

namespace brisel::runner::monitor {

namespace cs = agent_state::claude_state;
namespace xs = agent_state::codex_state;

namespace {
constexpr std::string_view kTarget = "brisel_runner::instance_watch";

// A record set aside because its pid now names a later process is logged
// once per process life.
void note_set_aside(const cs::ReusedInstance& r) {
  static std::mutex mu;
  static std::set<std::pair<std::uint32_t, std::string>> seen;
  std::lock_guard lk(mu);
  if (!seen.emplace(r.instance.pid, r.recorded).second) return;
  log::debug(kTarget, "claude record dropped: the pid is alive but started at another time (recycled pid, #50)",
             {{"pid", std::to_string(r.instance.pid)},
              {"session", r.instance.sessionId},
              {"record", r.instance.path.string()},
              {"recorded", r.recorded},
              {"now", r.actual}});
}

std::string stem_of(const std::filesystem::path& p) {
  auto name = p.filename().string();
  auto dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}
}  // namespace

WatchFingerprint fingerprint(const std::filesystem::path& claude_dir, const std::filesystem::path& codex_home) {
  WatchFingerprint fp;
  auto rollouts = xs::list_rollouts(codex_home);
  std::int64_t newest = 0;
  for (const auto& f : rollouts.files) {
    auto facts = agent_state::file_facts(f);
    if (!facts) continue;
    if (auto ms = agent_state::unix_ms_of(facts->modified)) newest = std::max(newest, *ms);
  }
  auto live = cs::live_instances(claude_dir);
  for (const auto& r : live.reused) note_set_aside(r);
  for (const auto& r : live.live) fp.insert({r.sessionId, r.pid, r.status});
  for (auto pid : xs::codex_processes()) fp.insert({"", pid, "codex"});
  for (const auto& f : rollouts.files) {
    auto stem = stem_of(f);
    if (!stem.empty()) fp.insert({stem, 0, "codex-rollout"});
  }
  if (auto stamp = file_stamp(xs::history_path(codex_home)); !stamp.empty()) fp.insert({stamp, 0, "codex-history"});
  if (newest > 0) fp.insert({std::to_string(newest / 5000), 0, "codex-write"});
  return fp;
}

std::set<std::string> held_threads(const std::filesystem::path& codex_home) {
  auto live = live_threads(codex_home);
  return std::set<std::string>(live.begin(), live.end());
}

boost::asio::awaitable<void> run_instance_watch(WatchOptions o) {
  auto& clock = o.clock ? *o.clock : runtime::system_clock();
  auto take = o.take ? o.take : [c = o.claude_dir, h = o.codex_home] { return fingerprint(c, h); };
  auto held = o.held ? o.held : [h = o.codex_home] { return held_threads(h); };
  auto scan = [&]() -> boost::asio::awaitable<WatchFingerprint> {
    try {
      auto job = o.pool->run(take);
      co_return co_await std::move(job);
    } catch (const std::exception&) {
      co_return WatchFingerprint{};
    }
  };
  auto first = scan();
  auto current = co_await std::move(first);
  auto last_change = clock.now() - kWatchSpacing;
  auto next_sweep = clock.now();
  while (!o.alive || o.alive()) {
    auto wait = clock.sleep_until(next_sweep);
    co_await std::move(wait);
    next_sweep = clock.now() + kWatchSweep;
    if (clock.now() - last_change < kWatchSpacing) {
      auto spacing = clock.sleep_until(last_change + kWatchSpacing);
      co_await std::move(spacing);
    }
    std::set<std::string> threads;
    try {
      auto job = o.pool->run(held);
      threads = co_await std::move(job);
    } catch (const std::exception&) {
    }
    auto again = scan();
    auto fresh = co_await std::move(again);
    for (const auto& t : threads) fresh.insert({t, 0, "codex-held"});
    if (fresh == current) continue;
    current = std::move(fresh);
    last_change = clock.now();
    if (o.signal) o.signal->publish();
  }
}

}  // namespace brisel::runner::monitor
