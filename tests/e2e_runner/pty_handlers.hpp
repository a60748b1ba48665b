#pragma once
#include <cstdio>
#include <cstdlib>
// Request handlers that start bash in a pty on spawn and attach views onto
// it: enough of a runner for the link's own end-to-end checks and figures.
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "pty_view.hpp"
#include "runner/link/held_requests.hpp"
#include "runner/link/replies.hpp"
#include "runner/link/request_ops.hpp"
#include "runner_link/connection_fixture.hpp"
#include "testkit/testkit.hpp"

namespace brisel::runner::link::testing {

class PtyHandlers : public RequestHandlers {
 public:
  boost::asio::awaitable<void> handle_control(RawRequest req, const HandlerCtx& ctx, ConnViews& views) override {
    std::string reply;
    if (req.op == ops::attach) {
      auto sid = named_session(req);
      auto v = sid ? view(*sid) : nullptr;
      if (!v) {
        reply = Refusal::of_text(kUnknownSession).into_reply_json(req.id);
      } else {
        Uuid view_id = *sid;
        view_id[0] ^= 0xFF;
        views.add(view_id, *sid, v, v);
        reply = "{\"op\":\"attached\",\"id\":" + std::to_string(req.id) + ",\"view_id\":\"" + uuid_text(view_id) + "\"}";
      }
    } else {
      reply = error_reply_json(req.id, cannot_handle_text(op_name(req.op)));
    }
    co_await send_frame(*ctx.out, reply_frame(reply));
  }
  boost::asio::awaitable<void> run_start(RawRequest req, const HandlerCtx& ctx, std::optional<StartTicket>) override {
    auto started = start_bash();
    std::string reply;
    if (!started) {
      reply = error_reply_json(req.id, started.error().text());
    } else {
      Uuid sid = uuid(++count_);
      {
        std::lock_guard lk(mu_);
        views_[sid] = std::make_shared<PtyView>(sid, std::move(*started));
      }
      reply = "{\"op\":\"spawned\",\"id\":" + std::to_string(req.id) + ",\"session_id\":\"" + uuid_text(sid) + "\"}";
    }
    co_await send_frame(*ctx.out, reply_frame(reply));
  }
  boost::asio::awaitable<void> push_session_list(HandlerCtx, std::uint64_t) override { co_return; }

  std::shared_ptr<PtyView> view(const Uuid& sid) {
    std::lock_guard lk(mu_);
    auto it = views_.find(sid);
    return it == views_.end() ? nullptr : it->second;
  }
  // Lets go of every session; the last holder of one kills its program.
  void drop_all() {
    std::lock_guard lk(mu_);
    views_.clear();
  }

 private:
  std::mutex mu_;
  std::map<Uuid, std::shared_ptr<PtyView>> views_;
  std::atomic<int> count_{0};
};

// One io thread serving any number of connections of one runner.
struct PtyRunner {
  boost::asio::io_context io;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work{io.get_executor()};
  std::shared_ptr<PtyHandlers> handlers = std::make_shared<PtyHandlers>();
  std::shared_ptr<LinkServices> services = std::make_shared<LinkServices>();
  std::thread th;

  PtyRunner() {
    services->handlers = handlers;
    th = std::thread([this] { io.run(); });
  }
  ~PtyRunner() {
    handlers->drop_all();
    // The program threads of its sessions complete waits on this loop: it
    // stops only once they are gone.
    if (!testkit::wait_until([] { return testkit::program_threads() == 0; })) {
      std::fputs("a session still runs a minute after the test\n", stderr);
      std::abort();
    }
    work.reset();
    io.stop();
    th.join();
  }
  // A new connection; `ended` is set when it has closed.
  std::unique_ptr<HubDriver> connect(std::shared_ptr<std::atomic<bool>> ended) {
    return connect_link(io, services, std::move(ended));
  }
  template <class T>
  T operator()(boost::asio::awaitable<T> aw) {
    return call(io, std::move(aw));
  }
};

}  // namespace brisel::runner::link::testing
