#pragma once
// A session task on a virtual clock with a scripted program side and the
// stand-in terminal, run by polling one io_context.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "fake_terminal.hpp"
#include "runner/session/task.hpp"
#include "runtime/clock.hpp"

namespace brisel::runner::session::testing {

namespace asio = boost::asio;

// Records what the session sends its program; answers console closes.
struct PtyLog {
  std::vector<PtyCommand> commands;
  bool close_answer = true;
  bool suspend_on_send = false;  // let other work of the strand run first, as a busy control side would
  std::string input() const {
    std::string out;
    for (auto& c : commands)
      if (auto* i = std::get_if<pty_cmd::Input>(&c)) out += i->bytes;
    return out;
  }
  template <class T>
  std::size_t count() const {
    return std::count_if(commands.begin(), commands.end(), [](auto& c) { return std::holds_alternative<T>(c); });
  }
};

class FakeControl : public PtyControl {
 public:
  explicit FakeControl(std::shared_ptr<PtyLog> log) : log_(std::move(log)) {}
  asio::awaitable<bool> send(PtyCommand c) override {
    if (log_->suspend_on_send) co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    if (auto* cc = std::get_if<pty_cmd::CloseConsole>(&c)) cc->reply.send(log_->close_answer);
    log_->commands.push_back(std::move(c));
    co_return true;
  }

 private:
  std::shared_ptr<PtyLog> log_;
};

struct Rig {
  asio::io_context io;
  runtime::VirtualClock clock;
  std::shared_ptr<PtyLog> pty = std::make_shared<PtyLog>();
  OutputChannel out{256};
  std::optional<runtime::OneshotSender<PtyExit>> exit_tx;
  std::vector<Event> client_events;
  int changed = 0;
  FakeTerminal* term = nullptr;
  std::optional<SessionHandle> h;

  explicit Rig(SessionLaunch l = {}, std::optional<PriorLife> prior = std::nullopt,
               std::function<void(SessionEnv&)> tweak = {}, std::optional<std::uint32_t> pid = 42) {
    auto [tx, rx] = runtime::oneshot<PtyExit>();
    exit_tx.emplace(std::move(tx));
    SessionEnv env;
    env.clock = &clock;
    env.terminal = [this](Size s) {
      auto t = std::make_unique<FakeTerminal>(s);
      term = t.get();
      return t;
    };
    env.changed = [this] { ++changed; };
    env.client_events = [this](const Event& e) { client_events.push_back(e); };
    if (tweak) tweak(env);
    ProgramLink link{.pid = pid, .started_at = std::nullopt, .control = std::make_unique<FakeControl>(pty),
                     .output = out, .exit = std::move(rx)};
    if (l.session_id == SessionId{}) l.session_id = SessionId{0x5e};
    h.emplace(start_session_task(io.get_executor(), std::move(link), l, std::move(env), prior,
                                 std::chrono::seconds(2), std::chrono::seconds(1)));
    settle();
  }
  void settle() {
    for (int idle = 0; idle < 3;) idle = io.poll() == 0 ? idle + 1 : 0;
  }
  void send(SessionCommand c) {
    asio::co_spawn(io, h->send(std::move(c)), asio::detached);
    settle();
  }
  void output(std::string s) {
    out.try_send(std::make_shared<const std::string>(std::move(s)));
    settle();
  }
  void advance(std::chrono::milliseconds d) {
    clock.advance(d);
    settle();
  }
  void exit(std::uint32_t code, bool success, bool wait_failed = false) {
    exit_tx->send(PtyExit{code, success, wait_failed});
    settle();
  }
  struct Attached {
    ViewQueue queue;
    AttachOutcome outcome;
  };
  Attached attach(std::optional<std::uint64_t> since = std::nullopt, std::size_t cap = 1024,
                  ViewAccess access = ViewAccess::rw, Size size = {80, 24}, std::optional<std::string> tab = {},
                  std::optional<std::uint64_t> load = {}) {
    ViewQueue q(cap);
    auto [tx, rx] = runtime::oneshot<AttachOutcome>();
    send(cmd::AttachView{since, load, "view", tab, q, std::move(tx), size, ViewKind::browser, access});
    auto got = rx.wait_blocking(std::chrono::milliseconds(0));
    if (!got) throw std::runtime_error("attach not answered");
    return {q, std::move(*got)};
  }
  SessionState status() const { return h->cells().status.get(); }
};

inline std::vector<ViewItem> drain(ViewQueue& q) {
  std::vector<ViewItem> out;
  while (auto i = q.try_recv()) out.push_back(std::move(*i));
  return out;
}
inline std::string frames_text(const std::vector<ViewItem>& items) {
  std::string out;
  for (auto& i : items)
    if (auto* b = std::get_if<Bytes>(&i)) out += (*b)->substr(kFrameHeader);
  return out;
}
inline std::vector<std::uint64_t> frame_seqs(const std::vector<ViewItem>& items) {
  std::vector<std::uint64_t> out;
  for (auto& i : items)
    if (auto* b = std::get_if<Bytes>(&i)) {
      std::uint64_t s = 0;
      for (int k = 0; k < 8; ++k) s = (s << 8) | static_cast<unsigned char>((**b)[17 + k]);
      out.push_back(s);
    }
  return out;
}
template <class T>
std::vector<T> events_of(const std::vector<ViewItem>& items) {
  std::vector<T> out;
  for (auto& i : items)
    if (auto* e = std::get_if<EventPtr>(&i))
      if (auto* t = std::get_if<T>(e->get())) out.push_back(*t);
  return out;
}
// The kinds of events in order, by variant index.
inline std::vector<std::size_t> event_kinds(const std::vector<ViewItem>& items) {
  std::vector<std::size_t> out;
  for (auto& i : items)
    if (auto* e = std::get_if<EventPtr>(&i)) out.push_back((*e)->index());
  return out;
}

}  // namespace brisel::runner::session::testing
