// Figures of the runner's link: a keystroke's round trip from the hub's
// input frame through the link, the runner's connection and bash to the
// echo's output frame; and output frames flowing to one and to four
// attached views of one session.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "e2e_runner/pty_handlers.hpp"
#include "e2e_runner/real_runner.hpp"
#include "testkit/testkit.hpp"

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

// The same through the whole runner: its request handlers, the session task
// with its screen model and history, and the view queues.
using brisel::runner::requests::testing::RealRunner;

struct RealSession {
  brisel::testkit::TempHome home;
  brisel::testkit::TempDir folder;
  std::unique_ptr<RealRunner> runner = std::make_unique<RealRunner>(std::make_shared<brisel::runtime::BlockingPool>(2));
  std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<HubDriver> hub = runner->connect(ended);
  Uuid sid{};
  std::string sid_text;

  RealSession() {
    auto& r = *runner;
    r(hub->request(req_json("spawn", 1, ",\"session_type\":\"bash\",\"cwd\":\"" + folder.path().string() + "\"")));
    sid_text = *member_of(r(hub->reply(1))->json, "session_id");
    sid = *parse_uuid(sid_text);
  }
  void attach(std::uint64_t id) {
    auto& r = *runner;
    r(hub->request(req_json("attach", id, ",\"session_id\":\"" + sid_text + "\",\"label\":\"b\",\"kind\":\"cli\",\"access\":\"rw\"")));
    r(hub->reply(id));
  }
  ~RealSession() {
    hub->drop();
    runner->shut_down();
  }
};

void BM_KeystrokeRoundTripSession(benchmark::State& state) {
  RealSession s;
  auto& r = *s.runner;
  s.attach(2);
  r(s.hub->input(s.sid, "echo rea''dy\r"));
  r(s.hub->output_until(s.sid, "ready"));
  std::vector<double> us;
  int n = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    r(s.hub->input(s.sid, "a"));
    r(s.hub->output_until(s.sid, "a"));
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    if (++n % 200 == 0) {
      state.PauseTiming();
      r(s.hub->input(s.sid, "\x15"));
      r(s.hub->input(s.sid, "echo cle''ared\r"));
      r(s.hub->output_until(s.sid, "cleared"));
      state.ResumeTiming();
    }
  }
  std::sort(us.begin(), us.end());
  if (!us.empty()) {
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  }
}
BENCHMARK(BM_KeystrokeRoundTripSession)->Iterations(2000)->UseRealTime();

// bash floods 8 MB of output; every attached view gets all of it.
void BM_SessionOutputToViews(benchmark::State& state) {
  const int views = static_cast<int>(state.range(0));
  std::int64_t bytes = 0;
  std::int64_t frames = 0;
  RealSession s;
  auto& r = *s.runner;
  for (int v = 0; v < views; ++v) s.attach(10 + v);
  int round = 0;
  for (auto _ : state) {
    ++round;
    std::string mark = "fin" + std::to_string(round);
    r(s.hub->input(s.sid, "head -c 8000000 /dev/zero | tr '\\0' o; echo " + mark.substr(0, 2) + "''" + mark.substr(2) + "\r"));
    // A view whose queue is full misses frames (the session never waits for
    // a view), so the round ends at the first view that saw the end mark.
    int seen = 0;
    while (seen < 1) {
      auto f = r(s.hub->next_frame());
      if (!f) break;
      if (f->empty() || (*f)[0] != 0) continue;
      bytes += static_cast<std::int64_t>(f->size());
      ++frames;
      if (f->find(mark) != std::string::npos) ++seen;
    }
  }
  state.SetBytesProcessed(bytes);
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SessionOutputToViews)->Arg(1)->Arg(4)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
