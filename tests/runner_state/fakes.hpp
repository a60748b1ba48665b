#pragma once
// A scripted session for the state code's tests, and a driver that runs a
// coroutine while moving a virtual clock forward in small steps.
#include <boost/asio.hpp>
#include <atomic>
#include <future>

#include "runner/state/session_entry.hpp"
#include "runtime/clock.hpp"

namespace brisel::test {

namespace asio = boost::asio;

class FakeSession : public runner::SessionEntry {
 public:
  enum class Mode { Polite, Stubborn, Immortal, Deaf };  // Deaf: takes no order at all
  FakeSession(runtime::VirtualClock& clock, std::string id, std::string type, Mode mode,
              std::uint64_t started_ms = 0)
      : clock_(clock), id_(std::move(id)), type_(std::move(type)), mode_(mode), started_(started_ms) {}

  std::string id() const override { return id_; }
  std::string session_type() const override { return type_; }
  bool exited() const override { return exited_; }
  std::uint64_t started_ms() const override { return started_; }
  std::int64_t console_closed_ms() const override { return console_closed_; }

  asio::awaitable<bool> kill() override {
    ++kills;
    if (mode_ == Mode::Deaf) co_await hang();
    if (mode_ != Mode::Immortal) exited_ = true;
    co_return !gone;
  }
  asio::awaitable<void> stop() override {
    ++stops;
    if (mode_ == Mode::Deaf) co_await hang();
    if (mode_ == Mode::Polite) exited_ = true;
  }
  asio::awaitable<bool> close_console() override {
    ++exit_requests;
    if (mode_ == Mode::Deaf) co_await hang();
    if (mode_ == Mode::Polite) exited_ = true;
    co_return takes_exit_request;
  }
  std::optional<runner::TakenEnd> take_end() override {
    std::lock_guard lk(mu_);
    return std::exchange(end_, std::nullopt);
  }

  std::optional<std::uint32_t> process_id() const override { return pid; }
  bool process_running() const override { return running; }
  void end_process() override {
    running = false;
    ++process_ends;
  }

  runner::SessionFacts facts() const override { return facts_; }
  runner::SessionFacts facts_;

  void set_end(runner::TakenEnd e) {
    std::lock_guard lk(mu_);
    end_ = std::move(e);
  }

  std::atomic<bool> exited_{false};
  std::atomic<std::int64_t> console_closed_{0};
  bool takes_exit_request = true;
  bool gone = false;
  int kills = 0, stops = 0, exit_requests = 0, process_ends = 0;
  std::optional<std::uint32_t> pid;
  std::atomic<bool> running{false};

 private:
  asio::awaitable<void> hang() { co_await clock_.sleep_for(std::chrono::hours(24)); }

  runtime::VirtualClock& clock_;
  std::string id_, type_;
  Mode mode_;
  std::uint64_t started_;
  std::mutex mu_;
  std::optional<runner::TakenEnd> end_;
};

// Runs `aw` to its end, advancing `clock` by `step` whenever nothing is left
// to run; answers the result and how much virtual time passed.
template <class T>
std::pair<T, std::chrono::milliseconds> drive(asio::io_context& io, runtime::VirtualClock& clock,
                                              asio::awaitable<T> aw,
                                              std::chrono::milliseconds step = std::chrono::milliseconds(5)) {
  auto start = clock.now();
  auto fut = asio::co_spawn(io, std::move(aw), asio::use_future);
  for (int i = 0; i < 1'000'000; ++i) {
    io.restart();
    io.poll();
    if (fut.wait_for(std::chrono::seconds(0)) == std::future_status::ready) break;
    clock.advance(step);
  }
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start);
  if constexpr (std::is_void_v<T>) {
    fut.get();
    return {{}, took};
  } else {
    return {fut.get(), took};
  }
}

}  // namespace brisel::test
