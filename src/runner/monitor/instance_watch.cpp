#include "runner/monitor/instance_watch.hpp"

#include "runner/monitor/codex_live.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/this_coro.hpp>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "agent_state/claude/folders.hpp"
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

namespace {

constexpr std::string_view kWatchTarget = "brisel_runner::instance_watch";
constexpr std::uint32_t kWatchEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                       IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

// File-system notices for the places the watch looks at. A folder watched
// with everything below it gets a watch of its own for each folder in it,
// also for the ones made later.
class Notices {
 public:
  explicit Notices(const boost::asio::any_io_executor& ex) : sd_(ex) {
    int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd >= 0) sd_.assign(fd);
  }
  // False (logged) when the place cannot be watched yet.
  bool watch(const std::filesystem::path& p, bool below) {
    std::string error;
    if (!sd_.is_open()) error = "no file-system notices on this system";
    else if (!add(p, below, error)) {
    } else {
      if (below) add_folders_below(p);
      log::debug(kWatchTarget, "watching the agent instance registry", {log::text("dir", p.string())});
      return true;
    }
    log::debug(kWatchTarget, "instance registry not watchable yet — falling back to the periodic sweep",
               {log::text("dir", p.string()), log::text("error", error)});
    return false;
  }
  boost::asio::awaitable<void> wait() {
    auto waiting = sd_.async_wait(boost::asio::posix::stream_descriptor::wait_read, boost::asio::use_awaitable);
    co_await std::move(waiting);
  }
  // Takes every notice already there; watches folders made below a folder
  // watched with everything below it.
  void drain() {
    alignas(inotify_event) std::array<char, 16 * 1024> buf;
    for (;;) {
      auto n = ::read(sd_.native_handle(), buf.data(), buf.size());
      if (n <= 0) return;
      for (std::size_t at = 0; at + sizeof(inotify_event) <= static_cast<std::size_t>(n);) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf.data() + at);
        at += sizeof(inotify_event) + e->len;
        auto it = watched_.find(e->wd);
        if (it == watched_.end() || !it->second.second || !(e->mask & IN_ISDIR) || !(e->mask & (IN_CREATE | IN_MOVED_TO)) ||
            e->len == 0)
          continue;
        // Folders made inside it before its watch began are watched too.
        auto made = it->second.first / e->name;
        std::string error;
        if (add(made, true, error)) add_folders_below(made);
      }
    }
  }

 private:
  void add_folders_below(const std::filesystem::path& p) {
    std::error_code ec;
    std::string error;
    for (std::filesystem::recursive_directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_directory(ec)) add(it->path(), true, error);
  }
  bool add(const std::filesystem::path& p, bool below, std::string& error) {
    int wd = ::inotify_add_watch(sd_.native_handle(), p.c_str(), kWatchEvents);
    if (wd < 0) {
      error = std::strerror(errno);
      return false;
    }
    watched_[wd] = {p, below};
    return true;
  }
  boost::asio::posix::stream_descriptor sd_;
  std::map<int, std::pair<std::filesystem::path, bool>> watched_;
};

}  // namespace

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
  // The three places whose changes are noticed at once: Claude Code's live
  // records, Codex's rollouts (with every folder below) and its history.
  struct Slot {
    std::filesystem::path path;
    bool below = false;
    bool filled = false;
  };
  std::vector<Slot> slots;
  if (!o.claude_dir.empty()) slots.push_back({cs::sessions_dir(o.claude_dir), false});
  if (!o.codex_home.empty()) {
    slots.push_back({xs::sessions_dir(o.codex_home), true});
    slots.push_back({xs::history_path(o.codex_home), false});
  }
  Notices notices(co_await boost::asio::this_coro::executor);
  auto fill = [&] {
    for (auto& s : slots)
      if (!s.filled) s.filled = notices.watch(s.path, s.below);
  };
  fill();
  auto first = scan();
  auto current = co_await std::move(first);
  auto last_change = clock.now() - kWatchSpacing;
  auto next_sweep = clock.now();
  std::set<std::string> threads;
  while (!o.alive || o.alive()) {
    bool sweep = true;
    if (std::any_of(slots.begin(), slots.end(), [](const Slot& s) { return s.filled; })) {
      using namespace boost::asio::experimental::awaitable_operators;
      auto which = co_await (notices.wait() || clock.sleep_until(next_sweep));
      sweep = which.index() == 1;
    } else {
      auto wait = clock.sleep_until(next_sweep);
      co_await std::move(wait);
    }
    if (sweep) {
      next_sweep = clock.now() + kWatchSweep;
      fill();
    } else {
      // A burst of notices is taken as one.
      auto settle = clock.sleep_until(clock.now() + kNoticeSettle);
      co_await std::move(settle);
      notices.drain();
    }
    if (clock.now() - last_change < kWatchSpacing) {
      auto spacing = clock.sleep_until(last_change + kWatchSpacing);
      co_await std::move(spacing);
      notices.drain();
    }
    if (sweep) {
      threads.clear();
      try {
        auto job = o.pool->run(held);
        threads = co_await std::move(job);
      } catch (const std::exception&) {
      }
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
