#pragma once
// The process-wide table of folder calls in flight. A call registers the keys
// of the folders it works on; a later call on the same key learns of the
// earlier one and can wait for it instead of piling onto a folder that does
// not answer. Only the latest call on a key sits in the table.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "runtime/watch.hpp"

namespace brisel::runner::fscall {

// Completion signal: carries no value and fires once, when its sender goes.
class Signal {
 public:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    bool fired = false;
    runtime::Watch<bool> watch{false};
    std::vector<std::function<void()>> callbacks;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<State> st) : st_(std::move(st)) {}
    bool fired() const;
    // Completes once the signal has fired.
    boost::asio::awaitable<void> wait() const;
    // Blocks until fired or the deadline; answers whether it fired.
    bool wait_blocking_until(std::chrono::steady_clock::time_point deadline) const;
    // Runs `fn` once the signal has fired: at once when it has, else on the
    // thread that fires it (never under a lock).
    void on_fired(std::function<void()> fn) const;
    bool same_signal(const Receiver& o) const { return st_ == o.st_; }

   private:
    std::shared_ptr<State> st_;
  };

  class Sender {
   public:
    explicit Sender(std::shared_ptr<State> st) : st_(std::move(st)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& o) noexcept;
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    ~Sender() { fire(); }
    void fire();

   private:
    std::shared_ptr<State> st_;
  };

  // A fresh signal: one sender and one receiver.
  static std::pair<Sender, Receiver> make();
};

// The registration of one call. Dropping it releases it: its own table
// entries are removed (entries a later call put there stay) and its signal
// fires for everyone waiting on it.
class PendingCall {
 public:
  PendingCall(std::vector<Signal::Receiver> earlier, std::vector<std::string> keys, Signal::Receiver own,
              Signal::Sender done);
  PendingCall(PendingCall&&) noexcept = default;
  PendingCall& operator=(PendingCall&&) noexcept = default;
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;
  ~PendingCall() { release(); }

  const std::vector<Signal::Receiver>& earlier() const { return earlier_; }
  const std::vector<std::string>& keys() const { return keys_; }
  const Signal::Receiver& own() const { return *own_; }
  // Idempotent; the destructor calls it.
  void release();

 private:
  std::vector<Signal::Receiver> earlier_;
  std::vector<std::string> keys_;
  std::optional<Signal::Receiver> own_;
  std::optional<Signal::Sender> done_;
};

namespace pending_calls {

// Registers one key (a folder's comparison key, or the empty text for a
// caller without a folder).
PendingCall register_key(const std::string& key);
// Registers several keys, sorted and without duplicates.
PendingCall register_keys(std::vector<std::string> keys);
// The signal alone: no key, nothing to wait for.
PendingCall register_none();

// Puts `key` into the table with `rx`; answers the receiver it replaced.
// The caller holds the table's mutex (see table_mutex()).
std::optional<Signal::Receiver> insert(const std::string& key, Signal::Receiver rx);
std::mutex& table_mutex();
// Number of keys in the table (tests and diagnostics).
std::size_t size();

}  // namespace pending_calls

// Waits, receiver after receiver, until each earlier call has ended.
boost::asio::awaitable<void> wait_earlier(std::vector<Signal::Receiver> earlier);

// Keeps a call's place in line after its caller gave up waiting: the call is
// released once every earlier call has ended. Costs no thread and no task.
void finish_waiting(PendingCall call);

// Comparison key of a folder path: lexically normal, trailing separators
// trimmed, so that spellings of one folder share one key.
std::string path_key(const std::string& path);

}  // namespace brisel::runner::fscall
