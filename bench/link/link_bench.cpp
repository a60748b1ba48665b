// Figures of the runner's link: a keystroke's round trip from the hub's
// input frame through the link, the runner's connection and bash to the
// echo's output frame; and output frames flowing to one and to four
// attached views of one session.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "e2e_runner/pty_handlers.hpp"

using namespace brisel::runner::link;
using namespace brisel::runner::link::testing;

namespace {


void BM_KeystrokeRoundTrip(benchmark::State& state) {
  PtyRunner runner;
  auto ended = std::make_shared<std::atomic<bool>>(false);
  auto hub = runner.connect(ended);
  runner(hub->request(req_json("spawn", 1)));
  auto spawned = runner(hub->reply(1));
  Uuid sid = *parse_uuid(*member_of(spawned->json, "session_id"));
  runner(hub->request(req_json("attach", 2, sid_member(sid))));
  runner(hub->reply(2));
  runner(hub->input(sid, "echo rea''dy\r"));
  runner(hub->output_until(sid, "ready"));
  std::vector<double> us;
  int n = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    runner(hub->input(sid, "a"));
    runner(hub->output_until(sid, "a"));
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    if (++n % 200 == 0) {
      state.PauseTiming();
      runner(hub->input(sid, "\x15"));  // clear the line
      runner(hub->input(sid, "echo cle''ared\r"));
      runner(hub->output_until(sid, "cleared"));
      state.ResumeTiming();
    }
  }
  std::sort(us.begin(), us.end());
  if (!us.empty()) {
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  }
  hub->drop();
}
BENCHMARK(BM_KeystrokeRoundTrip)->Iterations(2000)->UseRealTime();

// A session flooding 16 KiB output frames to `views` attached views.
void BM_OutputToViews(benchmark::State& state) {
  const int views = static_cast<int>(state.range(0));
  constexpr int kFrames = 2000;
  const std::string payload(16 * 1024, 'o');
  std::int64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto fx = std::make_unique<ConnFixture>();
    auto& f = *fx;
    f.handlers->session(uuid(1));
    for (int v = 1; v <= views; ++v) f.ask(req_json("attach", v, sid_member(uuid(1))), v);
    std::vector<std::shared_ptr<FakeStream>> streams;
    for (int v = 1; v <= views; ++v) {
      Uuid view = uuid(1);
      view[0] = static_cast<std::uint8_t>(v);
      streams.push_back(f.handlers->stream(view));
    }
    const std::string frame = binary_frame(Opcode::Stdout, uuid(1), 0, payload);
    state.ResumeTiming();
    std::thread feeder([&] {
      for (int k = 0; k < kFrames; ++k)
        for (auto& s : streams) s->ch->send_blocking(frame);
    });
    for (int k = 0; k < kFrames * views; ++k) {
      auto fr = f(f.hub->next_frame());
      bytes += static_cast<std::int64_t>(fr->size());
    }
    feeder.join();
    state.PauseTiming();
    fx.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(bytes);
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(kFrames * views) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OutputToViews)->Arg(1)->Arg(4)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
