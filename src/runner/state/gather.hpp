#pragma once
// Runs several awaitables side by side, each under one shared deadline, and
// collects their outcomes in input order (none where the deadline came first).
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <memory>
#include <optional>
#include <vector>

#include "runtime/channel.hpp"
#include "runtime/clock.hpp"

namespace brisel::runner::detail {

template <class T>
boost::asio::awaitable<std::optional<T>> before(runtime::Clock& clock, boost::asio::awaitable<T> aw,
                                                runtime::Clock::steady_point deadline) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto which = co_await (std::move(aw) || clock.sleep_until(deadline));
  if (which.index() == 0) co_return std::move(std::get<0>(which));
  co_return std::nullopt;
}

template <class T>
boost::asio::awaitable<std::vector<std::optional<T>>> gather_before(runtime::Clock& clock,
                                                                    std::vector<boost::asio::awaitable<T>> tasks,
                                                                    runtime::Clock::steady_point deadline) {
  struct Shared {
    explicit Shared(std::size_t n) : out(n), done(n == 0 ? 1 : n) {}
    std::vector<std::optional<T>> out;
    runtime::Channel<int> done;
  };
  auto ex = co_await boost::asio::this_coro::executor;
  auto sh = std::make_shared<Shared>(tasks.size());
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    boost::asio::co_spawn(ex, before<T>(clock, std::move(tasks[i]), deadline),
                          [sh, i](std::exception_ptr e, std::optional<T> v) {
                            if (!e) sh->out[i] = std::move(v);
                            sh->done.try_send(1);
                          });
  }
  for (std::size_t i = 0; i < tasks.size(); ++i) co_await sh->done.recv();
  co_return std::move(sh->out);
}

}  // namespace brisel::runner::detail
