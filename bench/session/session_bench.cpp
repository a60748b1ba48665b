// The session's output path and task: throughput to frames for one view,
// keystroke echo latency beside a flooding session, memory of idle sessions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <fstream>
#include <unistd.h>

#include "runner/pty/spawn.hpp"
#include "runner/session/pty_link.hpp"
#include "runner/session/task.hpp"
#include "runner/session/vt_terminal.hpp"

using namespace brisel::runner::session;
namespace asio = boost::asio;
namespace pty = brisel::runner::pty;
using namespace std::chrono_literals;

namespace {

std::string text_chunk(std::size_t size) {
  std::string line = "the quick brown fox jumps over the lazy dog 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n";
  std::string out;
  while (out.size() < size) out += line;
  out.resize(size);
  return out;
}

// A program side that takes every command and answers console closes.
class NullControl : public PtyControl {
 public:
  asio::awaitable<bool> send(PtyCommand c) override {
    if (auto* cc = std::get_if<pty_cmd::CloseConsole>(&c)) cc->reply.send(false);
    co_return true;
  }
};

void BM_PipelineToFrames(benchmark::State& state) {
  auto term = make_vt_terminal({200, 60});
  OutputHistory history;
  ViewTable views;
  ViewId vid{1};
  views.emplace(vid, View{{}, "v", {}, ViewQueue(1 << 20), {200, 60}, ViewKind::cli, ViewAccess::rw});
  auto& q = views.at(vid).queue;
  SessionId id{7};
  auto chunk = text_chunk(static_cast<std::size_t>(state.range(0)));
  std::size_t frames = 0;
  for (auto _ : state) {
    PipelineContext ctx{*term, history, views, id, {200, 60}, std::chrono::steady_clock::now()};
    auto answers = handle_pty_chunk(ctx, chunk);
    benchmark::DoNotOptimize(answers);
    while (q.try_recv()) ++frames;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chunk.size()));
  state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_PipelineToFrames)->Arg(32768)->Arg(4096)->Unit(benchmark::kMicrosecond);

struct TaskRig {
  asio::io_context io;
  OutputChannel out{256};
  std::optional<brisel::runtime::OneshotSender<PtyExit>> exit;
  std::optional<SessionHandle> h;
  explicit TaskRig(Size size = {200, 60}) {
    auto slot = brisel::runtime::oneshot<PtyExit>();
    exit.emplace(std::move(slot.first));
    ProgramLink link{.pid = std::nullopt, .started_at = std::nullopt, .control = std::make_unique<NullControl>(),
                     .output = out, .exit = std::move(slot.second)};
    SessionEnv env;
    env.terminal = make_vt_terminal;
    SessionLaunch l;
    l.size = size;
    h.emplace(start_session_task(io.get_executor(), std::move(link), l, std::move(env), std::nullopt, 2s, 1s));
  }
  ViewQueue attach(std::size_t cap) {
    ViewQueue q(cap);
    auto slot = brisel::runtime::oneshot<AttachOutcome>();
    SessionCommand c = cmd::AttachView{{}, {}, "v", {}, q, std::move(slot.first), {200, 60}, ViewKind::cli,
                                       ViewAccess::rw};
    asio::co_spawn(io, h->send(std::move(c)), asio::detached);
    while (!slot.second.ready()) io.run_one();
    return q;
  }
};

// Chunks through the whole task: output queue, OSC scan, query scan,
// framing, screen, history and frames for one view.
void BM_TaskToFrames(benchmark::State& state) {
  TaskRig rig;
  auto q = rig.attach(1 << 16);
  auto chunk = std::make_shared<const std::string>(text_chunk(static_cast<std::size_t>(state.range(0))));
  const int batch = 64;
  for (auto _ : state) {
    int sent = 0, got_bytes = 0;
    std::size_t want = batch * chunk->size();
    std::size_t seen = 0;
    while (seen < want) {
      while (sent < batch) {
        auto c = chunk;
        if (rig.out.try_send(c)) break;  // full: let the task catch up
        ++sent;
      }
      // The view's writer takes frames as they come, as a connection would.
      while (rig.io.poll_one() > 0)
        while (auto item = q.try_recv())
          if (auto* b = std::get_if<Bytes>(&*item)) seen += (*b)->size() - kFrameHeader;
      if (rig.io.stopped()) rig.io.restart();
    }
    benchmark::DoNotOptimize(got_bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * batch * chunk->size()));
}
BENCHMARK(BM_TaskToFrames)->Arg(32768)->Arg(4096)->Unit(benchmark::kMillisecond);

struct LiveSession {
  std::optional<SessionHandle> h;
  ViewQueue q{256};
};

// The run time of the sessions with real programs. It is never destroyed:
// a program's reader thread outlives its session and may still complete a
// wait on it after the benchmark that started it has returned.
asio::io_context& live_io() {
  static auto* io = [] {
    auto* c = new asio::io_context;
    new auto(asio::make_work_guard(*c));
    return c;
  }();
  return *io;
}

SessionHandle start_live(asio::io_context& io, const std::string& script, Size size) {
  pty::ResolvedSpawn spec;
  spec.program = "sh";
  spec.args = {"-c", script};
  spec.cols = size.cols;
  spec.rows = size.rows;
  auto started = pty::spawn_session_program(spec, pty::SpawnContext{});
  if (!started) throw std::runtime_error(started.error().text());
  SessionEnv env;
  env.terminal = make_vt_terminal;
  SessionLaunch l;
  l.size = size;
  return start_session_task(io.get_executor(), link_program(std::move(*started)), l, std::move(env), std::nullopt,
                            2s, 1s);
}

ViewQueue attach_live(asio::io_context& io, SessionHandle& h, std::size_t cap) {
  ViewQueue q(cap);
  auto slot = brisel::runtime::oneshot<AttachOutcome>();
  SessionCommand c = cmd::AttachView{{}, {}, "v", {}, q, std::move(slot.first), {80, 24}, ViewKind::cli,
                                     ViewAccess::rw};
  asio::co_spawn(io, h.send(std::move(c)), asio::detached);
  while (!slot.second.ready()) io.run_one();
  return q;
}

// A key written to a session whose program echoes it, while another
// session on the same thread prints without pause: time from the write to
// the echo's output frame.
void BM_KeystrokeLatencyUnderFlood(benchmark::State& state) {
  auto& io = live_io();
  auto flood = start_live(io, "yes 'flooding output line of some length................................'", {80, 24});
  auto typist = start_live(io, "stty raw; cat", {80, 24});
  auto flood_view = attach_live(io, flood, 256);
  auto view = attach_live(io, typist, 256);
  std::vector<double> samples;
  auto drain_flood = [&] {
    while (flood_view.try_recv()) {
    }
  };
  // Let both programs settle.
  auto until = std::chrono::steady_clock::now() + 300ms;
  while (std::chrono::steady_clock::now() < until) {
    io.run_for(1ms);
    drain_flood();
    while (view.try_recv()) {
    }
  }
  char key = 'a';
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    SessionCommand c = cmd::WriteInput{std::string(1, key)};
    asio::co_spawn(io, typist.send(std::move(c)), asio::detached);
    bool seen = false;
    while (!seen) {
      io.run_one_for(1ms);
      drain_flood();
      while (auto item = view.try_recv())
        if (auto* b = std::get_if<Bytes>(&*item)) seen = seen || (*b)->find(key, kFrameHeader) != std::string::npos;
      if (std::chrono::steady_clock::now() - t0 > 5s) break;
    }
    auto dt = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    samples.push_back(dt);
    state.SetIterationTime(dt / 1e6);
    key = key == 'z' ? 'a' : static_cast<char>(key + 1);
  }
  std::sort(samples.begin(), samples.end());
  if (!samples.empty()) {
    state.counters["median_us"] = samples[samples.size() / 2];
    state.counters["p99_us"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
  }
  for (auto* h : {&flood, &typist}) {
    SessionCommand k = cmd::Kill{};
    asio::co_spawn(io, h->send(std::move(k)), asio::detached);
  }
  auto stop_at = std::chrono::steady_clock::now() + 2s;
  while (std::chrono::steady_clock::now() < stop_at && !(flood.ended() && typist.ended())) {
    io.run_for(5ms);
    drain_flood();
  }
}
BENCHMARK(BM_KeystrokeLatencyUnderFlood)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

// A real program writing flat out through its pseudo-terminal, the reader
// thread, the task and the framing to one view that takes frames as they
// come: the time from the first frame to the last.
void BM_ProgramToFrames(benchmark::State& state) {
  const std::size_t total = 32u << 20;
  std::size_t frames = 0;
  for (auto _ : state) {
    auto& io = live_io();
    auto h = start_live(io,
                        "stty -opost; sleep 0.2; yes 'the quick brown fox jumps over the lazy dog 0123456789' | head -c " +
                            std::to_string(total),
                        {200, 60});
    auto q = attach_live(io, h, 1 << 16);
    std::size_t got = 0;
    std::optional<std::chrono::steady_clock::time_point> first;
    auto give_up = std::chrono::steady_clock::now() + 60s;
    while (got < total && std::chrono::steady_clock::now() < give_up) {
      io.run_one_for(5ms);
      while (auto item = q.try_recv())
        if (auto* b = std::get_if<Bytes>(&*item)) {
          if (!first) first = std::chrono::steady_clock::now();
          got += (*b)->size() - kFrameHeader;
          ++frames;
        }
    }
    auto dt = first ? std::chrono::duration<double>(std::chrono::steady_clock::now() - *first).count() : 0.0;
    state.SetIterationTime(dt);
    if (got < total) state.SkipWithError("the program's output did not arrive");
    auto stop_at = std::chrono::steady_clock::now() + 2s;
    while (!h.ended() && std::chrono::steady_clock::now() < stop_at) io.run_for(5ms);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
  state.counters["bytes_per_frame"] = frames ? static_cast<double>(state.iterations() * total) / frames : 0.0;
}
BENCHMARK(BM_ProgramToFrames)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

std::size_t rss_bytes() {
  std::ifstream f("/proc/self/statm");
  std::size_t size = 0, resident = 0;
  f >> size >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Sessions that printed enough to fill their scroll-back and history, then
// went idle.
void BM_IdleSessionMemory(benchmark::State& state) {
  const int n = 40;
  for (auto _ : state) {
    state.PauseTiming();
    auto before = rss_bytes();
    std::vector<std::unique_ptr<TaskRig>> rigs;
    auto chunk = std::make_shared<const std::string>(text_chunk(32768));
    for (int i = 0; i < n; ++i) {
      rigs.push_back(std::make_unique<TaskRig>());
      auto& r = *rigs.back();
      for (int k = 0; k < 12; ++k) {  // ~4,700 lines: scroll-back and history full
        auto c = chunk;
        while (r.out.try_send(c)) r.io.poll();
      }
      while (r.io.poll() > 0) {
      }
    }
    auto after = rss_bytes();
    state.counters["bytes_per_session"] = static_cast<double>(after - before) / n;
    rigs.clear();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_IdleSessionMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
