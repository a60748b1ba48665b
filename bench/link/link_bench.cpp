// Figures of the runner's link: a keystroke's round trip from the hub's
// input frame through the link, the runner's connection and bash to the
// echo's output frame, also while another session on the same connection
// floods its view; output frames flowing to one and to four attached views
// of one session; and cat of a big file through the whole runner beside the
// same file read from a bare pseudo-terminal.
#include <benchmark/benchmark.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "common/bench_files.hpp"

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

  RealSession() { sid = spawn(1, sid_text); }
  // Starts another bash session on the same connection.
  Uuid spawn(std::uint64_t id, std::string& text) {
    auto& r = *runner;
    r(hub->request(req_json("spawn", id, ",\"session_type\":\"bash\",\"cwd\":\"" + folder.path().string() + "\"")));
    text = *member_of(r(hub->reply(id))->json, "session_id");
    return *parse_uuid(text);
  }
  void attach(std::uint64_t id) { attach(id, sid_text); }
  void attach(std::uint64_t id, const std::string& session) {
    auto& r = *runner;
    r(hub->request(req_json("attach", id, ",\"session_id\":\"" + session + "\",\"label\":\"b\",\"kind\":\"cli\",\"access\":\"rw\"")));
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


bool output_of(const std::string& frame, const Uuid& sid) {
  return frame.size() > kHeaderLen && frame[0] == 0 && std::memcmp(frame.data() + 1, sid.data(), sid.size()) == 0;
}

struct Echo {
  double us = 0;
  std::int64_t flood_frames = 0;
};

// Types `key` and takes frames on the runner's loop (as the hub's reader
// would) until the one with its echo; the flood's frames pass on the way.
boost::asio::awaitable<Echo> echo_of(HubDriver* hub, Uuid sid, Uuid flood, char key) {
  Echo e;
  const auto t0 = std::chrono::steady_clock::now();
  co_await hub->input(sid, std::string(1, key));
  for (;;) {
    auto f = co_await hub->next_frame();
    if (!f) break;
    if (output_of(*f, flood)) ++e.flood_frames;
    if (output_of(*f, sid) && f->find(key, kHeaderLen) != std::string::npos) break;
  }
  e.us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
  co_return e;
}

// A key typed into one bash session while another one on the same
// connection prints without pause to its view: time from the input frame to
// the output frame with the echo.
void BM_EchoWhileAnotherSessionFloods(benchmark::State& state) {
  RealSession s;
  auto& r = *s.runner;
  s.attach(2);
  std::string flood_text;
  Uuid flood = s.spawn(3, flood_text);
  s.attach(4, flood_text);
  r(s.hub->input(s.sid, "echo rea''dy\r"));
  r(s.hub->output_until(s.sid, "ready"));
  r(s.hub->input(flood, "yes 'flooding output line of some length......................................'\r"));
  std::vector<double> us;
  int n = 0;
  std::int64_t flood_frames = 0;
  for (auto _ : state) {
    const char key = static_cast<char>('a' + n % 26);
    const auto got = r(echo_of(s.hub.get(), s.sid, flood, key));
    flood_frames += got.flood_frames;
    us.push_back(got.us);
    if (++n % 200 == 0) {
      state.PauseTiming();
      r(s.hub->input(s.sid, "\x15"));  // clear the line
      state.ResumeTiming();
    }
  }
  r(s.hub->input(flood, "\x03"));
  std::sort(us.begin(), us.end());
  if (!us.empty()) {
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  }
  state.counters["flood_frames"] = static_cast<double>(flood_frames);
}
BENCHMARK(BM_EchoWhileAnotherSessionFloods)->Iterations(500)->UseRealTime();

struct Drained {
  std::size_t bytes = 0;
  std::size_t frames = 0;
  std::chrono::steady_clock::time_point last;
};

// Takes the view's frames on the runner's own loop up to the one holding
// `mark`, so that handing each frame to the bench's thread does not weigh on
// the loop the session runs on.
boost::asio::awaitable<Drained> drain_until(HubDriver* hub, Uuid sid, std::string mark) {
  Drained d;
  for (;;) {
    auto f = co_await hub->next_frame();
    // The mark is followed only by the prompt: look at the frame's end.
    if (!f || f->find(mark, f->size() > 256 ? f->size() - 256 : 0) != std::string::npos) break;
    if (!output_of(*f, sid)) continue;
    d.bytes += f->size() - kHeaderLen;
    ++d.frames;
    d.last = std::chrono::steady_clock::now();
  }
  co_return d;
}

// Seconds to read a whole file that `cat` writes to a bare pseudo-terminal.
double bare_pty_cat(const std::string& file, std::size_t& bytes) {
  int master = -1;
  winsize ws{60, 200, 0, 0};
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) return 0;
  if (pid == 0) {
    ::execlp("cat", "cat", file.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  auto t0 = std::chrono::steady_clock::now();
  std::string buf(64 * 1024, '\0');
  bytes = 0;
  for (;;) {
    ssize_t k = ::read(master, buf.data(), buf.size());
    if (k > 0) {
      bytes += static_cast<std::size_t>(k);
      continue;
    }
    if (k < 0 && errno == EINTR) continue;
    break;  // EIO once cat has ended
  }
  double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ::close(master);
  ::waitpid(pid, nullptr, 0);
  return dt;
}

// cat of a generated file in a bash session to one attached view, through
// the pty reader, the session's pipeline, the connection and the in-memory
// link, beside the same file read from a bare pseudo-terminal in the same
// run. A pty's own rate swings by half from one read to the next on a busy
// machine, so each round reads both ways back to back (in turns, which goes
// first) and the ratio is the median of the rounds' ratios.
void cat_through_runner(benchmark::State& state, const std::filesystem::path& file) {
  RealSession s;
  auto& r = *s.runner;
  s.attach(2);
  // The view sizes the session as a window would, so the runner's screen and
  // the pty are 200 by 60 like the bare pty read beside it.
  r(s.hub->request(req_json("claim_size", 3, ",\"session_id\":\"" + s.sid_text + "\"")));
  r(s.hub->reply(3));
  r(s.hub->resize("{\"session_id\":\"" + s.sid_text + "\",\"cols\":200,\"rows\":60}"));
  r(s.hub->event("resize_applied"));
  r(s.hub->input(s.sid, "echo size $(stty size) rea''dy\r"));
  r(s.hub->output_until(s.sid, "size 60 200 ready"));
  double runner_s = 0, pty_s = 0;
  std::size_t runner_bytes = 0, pty_bytes = 0, view_frames = 0;
  std::vector<double> ratios;
  int round = 0;
  const auto file_bytes = std::filesystem::file_size(file);
  auto bare = [&]() {
    std::size_t got = 0;
    double dt = bare_pty_cat(file.string(), got);
    pty_s += dt;
    pty_bytes += got;
    return dt > 0 ? static_cast<double>(got) / dt : 0.0;
  };
  for (auto _ : state) {
    std::string mark = "end" + std::to_string(++round);
    double bare_rate = 0;
    if (round % 2 == 0) {
      state.PauseTiming();
      bare_rate = bare();
      state.ResumeTiming();
    }
    // The mark comes a moment after cat ends, so that a view still behind
    // has drained and cannot miss it; the time taken is that of the last
    // frame before it.
    auto t0 = std::chrono::steady_clock::now();
    r(s.hub->input(s.sid, "cat '" + file.string() + "'; sleep 0.3; echo " + mark.substr(0, 2) + "''" +
                              mark.substr(2) + "\r"));
    const auto got = r(drain_until(s.hub.get(), s.sid, mark));
    runner_bytes += got.bytes;
    view_frames += got.frames;
    const double dt = std::chrono::duration<double>((got.frames ? got.last : t0) - t0).count();
    runner_s += dt;
    state.PauseTiming();
    if (round % 2 == 1) bare_rate = bare();
    if (dt > 0 && bare_rate > 0) ratios.push_back(static_cast<double>(file_bytes) / dt / bare_rate);
    state.ResumeTiming();
  }
  // Frames a full view missed are not in the views' bytes; the rate is of
  // what cat wrote.
  state.counters["view_bytes_share"] = static_cast<double>(runner_bytes) / static_cast<double>(file_bytes * round);
  // Output bytes per frame the view received: each frame costs a pass
  // through the connection and the link, so fewer, fuller frames go faster.
  state.counters["bytes_per_frame"] = view_frames ? static_cast<double>(runner_bytes) / static_cast<double>(view_frames) : 0;
  runner_bytes = file_bytes * round;
  state.counters["runner_MBps"] = static_cast<double>(runner_bytes) / runner_s / 1e6;
  state.counters["bare_pty_MBps"] = pty_s > 0 ? static_cast<double>(pty_bytes) / pty_s / 1e6 : 0;
  std::sort(ratios.begin(), ratios.end());
  if (!ratios.empty()) {
    state.counters["ratio"] = ratios[ratios.size() / 2];
    state.counters["ratio_min"] = ratios.front();
    state.counters["ratio_max"] = ratios.back();
  }
}

void BM_CatThroughRunnerPlain(benchmark::State& state) { cat_through_runner(state, brisel::bench::BenchFiles::get().plain()); }
BENCHMARK(BM_CatThroughRunnerPlain)->Iterations(15)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CatThroughRunnerColour(benchmark::State& state) {
  cat_through_runner(state, brisel::bench::BenchFiles::get().colour());
}
BENCHMARK(BM_CatThroughRunnerColour)->Iterations(15)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
