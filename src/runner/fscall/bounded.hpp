#pragma once
// Bounded file-system calls: work that may hang on a folder that does not
// answer (a network share, a sleeping drive, a device) runs on a thread of its
// own under one deadline, one call at a time per folder key, with at most 64
// such threads in the process. The caller always has an answer by its
// deadline; a hanging folder ties up one thread however often it is asked.
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "runner/fscall/pending_calls.hpp"
#include "runtime/clock.hpp"
#include "runtime/oneshot.hpp"

namespace brisel::runner::fscall {

enum class BoundedKind { Done, TimedOut, Blocked, Busy, Failed };

// Outcome of one bounded call; the caller words it in its own texts.
template <class T>
struct Bounded {
  BoundedKind kind = BoundedKind::Failed;
  std::optional<T> value;  // set for Done only
  bool done() const { return kind == BoundedKind::Done; }
};

// A count of calls in flight against a limit.
struct CallLimit {
  explicit CallLimit(std::uint64_t max_calls) : max(max_calls) {}
  std::atomic<std::uint64_t> in_flight{0};
  const std::uint64_t max;
};

// The process-wide limit of 64 calls in flight.
CallLimit& process_limit();
inline constexpr std::uint64_t kProcessMaxCalls = 64;

// Name of the worker threads.
inline constexpr const char* kWorkerThread = "brisel-fs";

namespace detail {

// Slots taken on the process-wide limit and optionally the caller's own;
// given back when dropped.
class Slots {
 public:
  Slots() = default;
  Slots(Slots&& o) noexcept : a_(std::exchange(o.a_, nullptr)), b_(std::exchange(o.b_, nullptr)) {}
  Slots& operator=(Slots&& o) noexcept {
    if (this != &o) {
      give_back();
      a_ = std::exchange(o.a_, nullptr);
      b_ = std::exchange(o.b_, nullptr);
    }
    return *this;
  }
  ~Slots() { give_back(); }
  // Takes one slot of each limit or none (Busy).
  static std::optional<Slots> take(CallLimit& process, CallLimit* own);
  void give_back();

 private:
  CallLimit* a_ = nullptr;
  CallLimit* b_ = nullptr;
};

// Starts a detached "brisel-fs" thread; false when it cannot be started.
bool start_worker(std::function<void()> body);

template <class T>
struct Job {
  std::function<T()> work;
  std::optional<PendingCall> call;
  Slots slots;
  std::optional<runtime::OneshotSender<T>> tx;

  void run() {
    std::optional<T> value;
    try {
      value.emplace(work());
    } catch (...) {
      // An abrupt end: no answer; the caller sees Failed.
    }
    work = nullptr;
    call.reset();  // releases the registration, waking later calls
    if (value) {
      tx->send(std::move(*value));
    }
    tx.reset();
    slots.give_back();
  }
};

// Steps shared by both forms once the earlier calls have ended: take the
// slots and start the worker. Answers the receiver, or the outcome when the
// work never started.
template <class T>
std::variant<runtime::OneshotReceiver<T>, BoundedKind> launch(PendingCall call, CallLimit* own,
                                                              std::function<T()> work) {
  auto slots = Slots::take(process_limit(), own);
  if (!slots) return BoundedKind::Busy;  // dropping `call` releases it
  auto [tx, rx] = runtime::oneshot<T>();
  auto job = std::make_shared<Job<T>>();
  job->work = std::move(work);
  job->call.emplace(std::move(call));
  job->slots = std::move(*slots);
  job->tx.emplace(std::move(tx));
  if (!start_worker([job] { job->run(); })) {
    job->call.reset();
    job->slots.give_back();
    return BoundedKind::Failed;
  }
  return std::move(rx);
}

}  // namespace detail

// One bounded call under a registration the caller made when the request
// arrived, so that calls on one folder keep their arrival order. `own` is the
// caller's second limit, taken after the process-wide one.
template <class Fn, class T = std::invoke_result_t<Fn>>
boost::asio::awaitable<Bounded<T>> run_call(runtime::Clock& clock, PendingCall call, std::chrono::nanoseconds timeout,
                                            CallLimit* own, Fn work) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto deadline = clock.now() + timeout;
  for (const auto& rx : call.earlier()) {
    if (rx.fired()) continue;
    co_await (rx.wait() || clock.sleep_until(deadline));
    if (!rx.fired()) {
      finish_waiting(std::move(call));
      co_return Bounded<T>{BoundedKind::Blocked, std::nullopt};
    }
  }
  auto launched = detail::launch<T>(std::move(call), own, std::function<T()>(std::move(work)));
  if (auto* kind = std::get_if<BoundedKind>(&launched)) co_return Bounded<T>{*kind, std::nullopt};
  auto rx = std::move(std::get<0>(launched));
  auto which = co_await (rx.wait() || clock.sleep_until(deadline));
  if (which.index() == 1) co_return Bounded<T>{BoundedKind::TimedOut, std::nullopt};
  auto got = std::move(std::get<0>(which));
  if (!got) co_return Bounded<T>{BoundedKind::Failed, std::nullopt};
  co_return Bounded<T>{BoundedKind::Done, std::move(got)};
}

// One bounded call under the given keys (usually `path_key` of the paths the
// work touches; none: bounded in time and number only).
template <class Fn, class T = std::invoke_result_t<Fn>>
boost::asio::awaitable<Bounded<T>> run_keys(runtime::Clock& clock, std::vector<std::string> keys,
                                            std::chrono::nanoseconds timeout, CallLimit* own, Fn work) {
  auto call = keys.empty() ? pending_calls::register_none() : pending_calls::register_keys(std::move(keys));
  return run_call(clock, std::move(call), timeout, own, std::move(work));
}

// The same keyed by the paths the work touches.
template <class Fn, class T = std::invoke_result_t<Fn>>
boost::asio::awaitable<Bounded<T>> run(runtime::Clock& clock, const std::vector<std::string>& paths,
                                       std::chrono::nanoseconds timeout, CallLimit* own, Fn work) {
  std::vector<std::string> keys;
  for (const auto& p : paths) keys.push_back(path_key(p));
  return run_keys(clock, std::move(keys), timeout, own, std::move(work));
}

// The blocking form, for code that already runs on a blocking worker; the
// deadline is on the steady clock.
template <class Fn, class T = std::invoke_result_t<Fn>>
Bounded<T> run_blocking(const std::vector<std::string>& paths, std::chrono::nanoseconds timeout, CallLimit* own,
                        Fn work) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<std::string> keys;
  for (const auto& p : paths) keys.push_back(path_key(p));
  auto call = keys.empty() ? pending_calls::register_none() : pending_calls::register_keys(std::move(keys));
  for (const auto& rx : call.earlier()) {
    if (!rx.wait_blocking_until(deadline)) {
      finish_waiting(std::move(call));
      return {BoundedKind::Blocked, std::nullopt};
    }
  }
  auto launched = detail::launch<T>(std::move(call), own, std::function<T()>(std::move(work)));
  if (auto* kind = std::get_if<BoundedKind>(&launched)) return {*kind, std::nullopt};
  auto& rx = std::get<0>(launched);
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  auto got = rx.wait_blocking(std::max(left, std::chrono::milliseconds(0)));
  if (!got && rx.ready()) got = rx.wait_blocking(std::chrono::milliseconds(0));
  if (got) return {BoundedKind::Done, std::move(got)};
  return {rx.ready() ? BoundedKind::Failed : BoundedKind::TimedOut, std::nullopt};
}

// Whether `path` leads to a folder (metadata read through links); false when
// the metadata cannot be read.
bool is_folder(const std::string& path);

// A batch probe: which of many paths are folders, under one time budget.
enum class FolderProbe : std::uint8_t { No = 0, Yes = 1, NoAnswer = 2 };

struct ProbeBatch {
  std::chrono::nanoseconds per_call{};
  std::chrono::nanoseconds budget{};
  std::vector<std::string> paths;
  std::size_t batch = 1;  // 0 reads as 1
  std::size_t max_found = SIZE_MAX;
  CallLimit* limit = nullptr;
  bool allow_remote = false;
  // Tells network and device paths apart (the browsing code supplies it);
  // without one no path counts as remote.
  std::function<bool(const std::string&)> is_remote;
};

boost::asio::awaitable<std::vector<FolderProbe>> run_many(runtime::Clock& clock, ProbeBatch req);

}  // namespace brisel::runner::fscall
