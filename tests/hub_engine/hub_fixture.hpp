#pragma once
// A hub engine on its own io thread, and a page leg driven from the test
// thread through the blocking forms of its two queues.
#include <boost/asio.hpp>
#include <deque>
#include <future>
#include <thread>

#include "hub/engine/engine.hpp"
#include "runner/link/hub_driver.hpp"
#include "runner/link/memory_link.hpp"
#include "testkit/testkit.hpp"

namespace brisel::hub::testing {

namespace asio = boost::asio;
using runner::link::FrameView;
using runner::link::member_of;
using runner::link::view_frame;

inline std::string req(std::string_view op, std::uint64_t id, const std::string& extra = "") {
  return "\x03{\"op\":\"" + std::string(op) + "\",\"id\":" + std::to_string(id) + extra + "}";
}

struct HubThread {
  asio::io_context io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{io.get_executor()};
  HubState hub;
  std::vector<RunnerConn> links;
  std::thread th;

  explicit HubThread(runtime::Clock* clock = nullptr) {
    HubRuntime rt;
    rt.ex = io.get_executor();
    if (clock) rt.clock = clock;
    hub = start_engine(HubConfig::desktop(), rt);
    th = std::thread([this] { io.run(); });
  }
  ~HubThread() {
    shutdown(hub);
    // The links' tasks end on the hub's thread before it stops.
    for (auto& c : links) testkit::wait_until([&] { return !c.alive->load(); }, std::chrono::seconds(10));
    work.reset();
    io.stop();
    th.join();
  }
  // Runs on the hub's thread and waits for it.
  template <class Fn>
  auto on_hub(Fn fn) {
    std::packaged_task<decltype(fn())()> task(std::move(fn));
    auto fut = task.get_future();
    asio::post(io, [&task] { task(); });
    return fut.get();
  }
  RunnerConn link(std::shared_ptr<runner::link::FrameLink> end, std::string name = "box") {
    auto c = on_hub([&] { return link_local_runner(hub, std::move(end), name); });
    links.push_back(c);
    return c;
  }
  struct Page;
  Page open(std::string runner = "local", bool view_only = false);
};

// One page leg: frames go up, frames come down; frames a test did not ask
// for yet are kept for later looks.
struct HubThread::Page {
  PageQueues q;
  std::deque<std::string> kept;
  bool ended = false;

  void send(std::string frame) { ASSERT_TRUE(q.up->send_blocking(std::move(frame))); }
  // The next frame from the hub; none when the leg ended or nothing came in time.
  std::optional<std::string> next(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    if (!kept.empty()) {
      auto f = std::move(kept.front());
      kept.pop_front();
      return f;
    }
    auto f = q.down->recv_blocking(limit);
    if (!f && q.down->closed()) ended = true;
    return f;
  }
  // The first frame (kept ones first, then new ones) that passes `pred`.
  std::optional<FrameView> take(const std::function<bool(const FrameView&)>& pred) {
    for (auto it = kept.begin(); it != kept.end(); ++it) {
      auto v = view_frame(*it);
      if (v && pred(*v)) {
        kept.erase(it);
        return v;
      }
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      auto f = q.down->recv_blocking(std::chrono::milliseconds(200));
      if (!f) {
        if (q.down->closed()) break;
        continue;
      }
      auto v = view_frame(*f);
      if (v && pred(*v)) return v;
      kept.push_back(std::move(*f));
    }
    return std::nullopt;
  }
  // A JSON frame of that tag, name and (when given) id whose text passes `pred`.
  std::optional<FrameView> find(std::uint8_t tag, std::string_view name, std::optional<std::uint64_t> id,
                                std::function<bool(const std::string&)> pred = {}) {
    return take([&](const FrameView& v) {
      return v.opcode == tag && v.name == name && (!id || v.id == *id) && (!pred || pred(v.json));
    });
  }
  std::optional<FrameView> reply(std::uint64_t id, std::string_view name = {}) {
    return take([&](const FrameView& v) { return v.opcode == 3 && v.id == id && (name.empty() || v.name == name); });
  }
  // Whether the leg ended: its down queue closed once drained.
  bool closes_within(std::chrono::seconds limit = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      auto f = q.down->recv_blocking(std::chrono::milliseconds(100));
      if (!f && q.down->closed()) return true;
    }
    return false;
  }
  void leave() { q.up->close(); }
};

inline HubThread::Page HubThread::open(std::string runner, bool view_only) {
  Page p;
  p.q = on_hub([&] { return open_local_edge_leg(hub, runner, view_only); });
  return p;
}

}  // namespace brisel::hub::testing
