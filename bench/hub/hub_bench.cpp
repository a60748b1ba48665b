// A keystroke's round trip from the page's leg through the hub, the link to
// the runner, the runner and bash to the echo's output frame back on the
// page's leg; beside it the same round trip without the hub (the runner's
// link played directly), so that one run shows what the hub adds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "e2e_runner/real_runner.hpp"
#include "hub/engine/engine.hpp"
#include "testkit/testkit.hpp"

using namespace brisel;
using namespace brisel::runner::link;
using namespace brisel::runner::link::testing;
using brisel::runner::requests::testing::RealRunner;

namespace {

struct Runner {
  testkit::TempHome home;
  testkit::TempDir folder;
  std::unique_ptr<RealRunner> runner = std::make_unique<RealRunner>(std::make_shared<runtime::BlockingPool>(2));
  ~Runner() { runner->shut_down(); }
  std::string spawn_json(std::uint64_t id) const {
    return req_json("spawn", id, ",\"session_type\":\"bash\",\"cwd\":\"" + folder.path().string() + "\"");
  }
};

std::string attach_json(std::uint64_t id, const std::string& sid) {
  return req_json("attach", id, ",\"session_id\":\"" + sid + "\",\"label\":\"b\",\"kind\":\"cli\",\"access\":\"rw\"");
}

void report(benchmark::State& state, std::vector<double>& us) {
  std::sort(us.begin(), us.end());
  if (us.empty()) return;
  state.counters["median_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

// Times `key` then `clear` every 200 keys, around the two steps given.
template <class Type, class Until>
void keystrokes(benchmark::State& state, Type type, Until until) {
  type("echo rea''dy\r");
  until("ready");
  std::vector<double> us;
  int n = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    type("a");
    until("a");
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    if (++n % 200 == 0) {
      state.PauseTiming();
      type("\x15");
      type("echo cle''ared\r");
      until("cleared");
      state.ResumeTiming();
    }
  }
  report(state, us);
}

void BM_KeystrokeWithoutHub(benchmark::State& state) {
  Runner r;
  auto& run = *r.runner;
  auto ended = std::make_shared<std::atomic<bool>>(false);
  auto hub = run.connect(ended);
  run(hub->request(r.spawn_json(1)));
  auto sid_text = *member_of(run(hub->reply(1))->json, "session_id");
  auto sid = *parse_uuid(sid_text);
  run(hub->request(attach_json(2, sid_text)));
  run(hub->reply(2));
  keystrokes(
      state, [&](std::string_view keys) { run(hub->input(sid, keys)); },
      [&](std::string_view needle) { run(hub->output_until(sid, needle)); });
  hub->drop();
}
BENCHMARK(BM_KeystrokeWithoutHub)->Iterations(2000)->UseRealTime();

void BM_KeystrokeThroughHub(benchmark::State& state) {
  Runner r;
  auto& run = *r.runner;
  boost::asio::io_context io;
  auto work = boost::asio::make_work_guard(io);
  std::thread th([&] { io.run(); });
  hub::HubRuntime rt;
  rt.ex = io.get_executor();
  auto state_of_hub = hub::start_engine(hub::HubConfig::desktop(), rt);
  auto [runner_end, hub_end] = memory_link_pair();
  std::shared_ptr<FrameLink> served(std::move(runner_end));
  boost::asio::co_spawn(run.io, run_connection(served, run.services, ConnectionOptions{}), boost::asio::detached);
  std::shared_ptr<FrameLink> hub_side(std::move(hub_end));
  std::promise<hub::PageQueues> opened;
  boost::asio::post(io, [&] {
    hub::link_local_runner(state_of_hub, hub_side, "bench");
    opened.set_value(hub::open_local_edge_leg(state_of_hub, "local", false));
  });
  auto page = opened.get_future().get();
  auto reply = [&](std::uint64_t id) -> std::string {
    for (;;) {
      auto f = page.down->recv_blocking(std::chrono::seconds(20));
      if (!f) return {};
      auto v = view_frame(*f);
      if (v && v->opcode == 3 && v->id == id) return v->json;
    }
  };
  page.up->send_blocking("\x03" + r.spawn_json(1));
  auto sid_text = *member_of(reply(1), "session_id");
  auto sid = *parse_uuid(sid_text);
  page.up->send_blocking("\x03" + attach_json(2, sid_text));
  reply(2);
  keystrokes(
      state, [&](std::string_view keys) { page.up->send_blocking(binary_frame(Opcode::Stdin, sid, 0, keys)); },
      [&](std::string_view needle) {
        std::string seen;
        while (seen.find(needle) == std::string::npos) {
          auto f = page.down->recv_blocking(std::chrono::seconds(20));
          if (!f) return;
          if (f->size() >= kHeaderLen && (*f)[0] == 0 && std::memcmp(f->data() + 1, sid.data(), 16) == 0)
            seen.append(*f, kHeaderLen);
        }
      });
  page.up->close();
  boost::asio::post(io, [&] { hub::shutdown(state_of_hub); });
  work.reset();
  io.stop();
  th.join();
}
BENCHMARK(BM_KeystrokeThroughHub)->Iterations(2000)->UseRealTime();

}  // namespace
