#pragma once
// The instance watch: a small comparable summary of what the agent programs
// do on this machine (live Claude Code records and their status, running
// Codex processes, rollout files, Codex's history stamp, the newest rollout
// write to five seconds, the threads Codex holds open), taken every two
// seconds, and a new generation published whenever it changed.
#include <boost/asio/awaitable.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <tuple>

#include "runtime/blocking_pool.hpp"
#include "runtime/broadcast.hpp"
#include "runtime/clock.hpp"

namespace brisel::runner::monitor {

struct WatchMark {
  std::string detail;
  std::uint32_t pid = 0;
  std::string label;
  friend auto operator<=>(const WatchMark&, const WatchMark&) = default;
};
using WatchFingerprint = std::set<WatchMark>;

// Blocking: lists and stats files and processes, reads no rollout or
// history contents.
WatchFingerprint fingerprint(const std::filesystem::path& claude_dir, const std::filesystem::path& codex_home);
// Thread ids whose rollouts running Codex processes hold open.
std::set<std::string> held_threads(const std::filesystem::path& codex_home);

// The generation counter and the channel that carries each new one.
struct AgentChangeSignal {
  std::atomic<std::uint64_t> generation{0};
  runtime::Broadcast<std::uint64_t> changes{1};
  void publish() { changes.send(generation.fetch_add(1) + 1); }
};

struct WatchOptions {
  std::filesystem::path claude_dir;
  std::filesystem::path codex_home;
  runtime::Clock* clock = nullptr;
  std::shared_ptr<runtime::BlockingPool> pool;
  std::shared_ptr<AgentChangeSignal> signal;
  std::function<bool()> alive;
  // Tests give their own readings.
  std::function<WatchFingerprint()> take;
  std::function<std::set<std::string>()> held;
};
inline constexpr std::chrono::seconds kWatchSweep{2};
inline constexpr std::chrono::seconds kWatchSpacing{1};
inline constexpr std::chrono::milliseconds kNoticeSettle{150};

// Looks again when the file system tells of a change in the agents' live
// records, rollouts or history, and sweeps every two seconds; at most one
// change a second is published.
boost::asio::awaitable<void> run_instance_watch(WatchOptions o);

}  // namespace brisel::runner::monitor
