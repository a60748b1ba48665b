#pragma once
// A runner connection on an in-memory link, served on a background thread,
// with request handlers and sessions faked; the test plays the hub.
#include <boost/asio.hpp>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "runner/link/connection.hpp"
#include "runner/link/hub_driver.hpp"
#include "runner/link/memory_link.hpp"
#include "runner/link/replies.hpp"
#include "runner/link/request_ops.hpp"
#include "gates.hpp"
#include "testkit/testkit.hpp"

namespace brisel::runner::link::testing {

namespace asio = boost::asio;

template <class T>
T call(asio::io_context& io, asio::awaitable<T> aw) {
  auto fut = asio::co_spawn(io, std::move(aw), asio::use_future);
  if (fut.wait_for(std::chrono::seconds(60)) != std::future_status::ready) throw std::runtime_error("hung");
  return fut.get();
}

// Serves a new connection on `io`; `ended` is set once it has closed.
inline std::unique_ptr<HubDriver> connect_link(asio::io_context& io, const std::shared_ptr<LinkServices>& services,
                                               std::shared_ptr<std::atomic<bool>> ended) {
  auto [runner_end, hub_end] = memory_link_pair();
  std::shared_ptr<FrameLink> r(std::move(runner_end));
  asio::co_spawn(io, run_connection(r, services, ConnectionOptions{}), [ended](std::exception_ptr) { *ended = true; });
  return std::make_unique<HubDriver>(std::move(hub_end));
}

inline Uuid uuid(int n) {
  Uuid u{};
  u[15] = static_cast<std::uint8_t>(n);
  u[6] = 0x70;
  return u;
}

class FakeSession : public ViewTarget {
 public:
  explicit FakeSession(bool stalls = false) : stalls_(stalls) {}
  bool ended() const override { return ended_; }
  asio::awaitable<bool> write_input(std::string bytes) override {
    if (stalls_) co_await never_->recv();  // a program that never reads
    std::lock_guard lk(mu_);
    input_ += bytes;
    co_return true;
  }
  asio::awaitable<bool> resize(const Uuid& view, std::uint16_t cols, std::uint16_t rows) override {
    std::lock_guard lk(mu_);
    resizes_.push_back({view, cols, rows});
    co_return true;
  }
  asio::awaitable<bool> detach_view(const Uuid& view) override {
    std::lock_guard lk(mu_);
    detached_.push_back(view);
    co_return true;
  }
  struct ResizeSeen {
    Uuid view;
    std::uint16_t cols, rows;
  };
  std::string input() {
    std::lock_guard lk(mu_);
    return input_;
  }
  std::vector<ResizeSeen> resizes() {
    std::lock_guard lk(mu_);
    return resizes_;
  }
  std::vector<Uuid> detached() {
    std::lock_guard lk(mu_);
    return detached_;
  }
  // Lets a stalled program read again.
  void unstall() { never_->close(); }
  std::atomic<bool> ended_{false};

 private:
  bool stalls_;
  std::shared_ptr<runtime::Channel<int>> never_ = std::make_shared<runtime::Channel<int>>(1);
  std::mutex mu_;
  std::string input_;
  std::vector<ResizeSeen> resizes_;
  std::vector<Uuid> detached_;
};

class FakeStream : public ViewStream {
 public:
  asio::awaitable<std::optional<std::string>> next() override { co_return co_await ch->recv(); }
  void close() override { ch->close(); }
  std::shared_ptr<runtime::Channel<std::string>> ch = std::make_shared<runtime::Channel<std::string>>(64);
};

// Answers list, attach (views onto registered fake sessions, view id =
// session id + 100 * attach count), kill and an oversized list_recent;
// starts wait for their gate, then answer spawned.
class FakeHandlers : public RequestHandlers, public Gates {
 public:
  asio::awaitable<void> handle_control(RawRequest req, const HandlerCtx& ctx, ConnViews& views) override {
    note(std::string(op_name(req.op)) + " " + std::to_string(req.id));
    conn = ctx.conn;
    std::string reply;
    if (req.op == ops::attach) {
      auto sid = named_session(req);
      auto target = session(*sid);
      Uuid view = *sid;
      view[0] = static_cast<std::uint8_t>(++attaches);
      auto stream = std::make_shared<FakeStream>();
      {
        std::lock_guard lk(mu_);
        streams[view] = stream;
      }
      views.add(view, *sid, target, stream);
      reply = "{\"op\":\"attached\",\"id\":" + std::to_string(req.id) + ",\"view_id\":\"" + uuid_text(view) + "\"}";
    } else if (req.op == ops::list_recent) {
      reply = "{\"op\":\"recent\",\"id\":" + std::to_string(req.id) + ",\"recent\":[\"" + std::string(70000, 'r') + "\"]}";
    } else {
      reply = "{\"op\":\"ok\",\"id\":" + std::to_string(req.id) + "}";
    }
    co_await send_frame(*ctx.out, reply_frame(reply));
  }
  asio::awaitable<void> run_start(RawRequest req, const HandlerCtx& ctx, std::optional<StartTicket>) override {
    note("start " + std::to_string(req.id));
    auto g = gate(req.id);
    co_await g->recv();
    co_await send_frame(*ctx.out, reply_frame("{\"op\":\"spawned\",\"id\":" + std::to_string(req.id) + "}"));
  }
  asio::awaitable<void> push_session_list(HandlerCtx ctx, std::uint64_t counter) override {
    if (mark_push_sent(*ctx.list_last_sent, counter))
      co_await send_frame(*ctx.out, reply_frame("{\"op\":\"sessions\",\"id\":0,\"sessions\":[]}"));
  }

  std::shared_ptr<FakeSession> session(const Uuid& id, bool stalls = false) {
    std::lock_guard lk(mu_);
    auto& s = sessions[id];
    if (!s) s = std::make_shared<FakeSession>(stalls);
    return s;
  }
  std::shared_ptr<FakeStream> stream(const Uuid& view) {
    std::lock_guard lk(mu_);
    return streams[view];
  }
  std::atomic<std::uint64_t> conn{0};
  std::atomic<int> attaches{0};

 private:
  std::mutex mu_;
  std::map<Uuid, std::shared_ptr<FakeSession>> sessions;
  std::map<Uuid, std::shared_ptr<FakeStream>> streams;
};

struct ConnFixture {
  asio::io_context io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{io.get_executor()};
  std::shared_ptr<FakeHandlers> handlers = std::make_shared<FakeHandlers>();
  std::shared_ptr<LinkServices> services = std::make_shared<LinkServices>();
  std::unique_ptr<HubDriver> hub;
  std::atomic<bool> ended{false};
  std::thread th;

  explicit ConnFixture(ConnKind kind = ConnKind::InProcess, runtime::Clock* clock = nullptr) {
    services->handlers = handlers;
    services->session_list_notices = std::make_shared<runtime::Broadcast<std::uint64_t>>(16);
    services->runner_events = std::make_shared<runtime::Broadcast<std::string>>(16);
    services->clock = clock;
    services->local.manage_bus = true;
    services->local.run_commands = true;
    auto [runner_end, hub_end] = memory_link_pair();
    hub = std::make_unique<HubDriver>(std::move(hub_end));
    std::shared_ptr<FrameLink> r(std::move(runner_end));
    ConnectionOptions opt;
    opt.kind = kind;
    asio::co_spawn(io, run_connection(r, services, opt), [this](std::exception_ptr) { ended = true; });
    th = std::thread([this] { io.run(); });
  }
  ~ConnFixture() {
    hub->drop();
    testkit::wait_until([&] { return ended.load(); });
    work.reset();
    io.stop();
    th.join();
  }
  template <class T>
  T operator()(asio::awaitable<T> aw) {
    return call(io, std::move(aw));
  }
  std::optional<FrameView> ask(const std::string& json, std::uint64_t id) {
    (*this)(hub->request(json));
    return (*this)(hub->reply(id));
  }
};

inline std::string req_json(std::string_view op, std::uint64_t id, const std::string& extra = "") {
  return "{\"op\":\"" + std::string(op) + "\",\"id\":" + std::to_string(id) + extra + "}";
}
inline std::string sid_member(const Uuid& sid) { return ",\"session_id\":\"" + uuid_text(sid) + "\""; }

}  // namespace brisel::runner::link::testing
