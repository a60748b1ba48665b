// Throughput of the screen feed, cost of an attach snapshot and memory of a
// session screen. Run on one core.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "runner/vt/query.hpp"
#include "runner/vt/session_screen.hpp"
#include "runner/vt/sync_frame.hpp"
#include "term/screen.hpp"

namespace {

using namespace brisel;

constexpr std::size_t kBlock = 32 * 1024;

// A generated log: lines of 30-150 printable characters.
const std::string& plain_log() {
  static const std::string log = [] {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> len(30, 150), ch(0x20, 0x7E);
    std::string s;
    s.reserve(50u << 20);
    std::size_t n = 0;
    while (s.size() < (50u << 20)) {
      s += "2026-12-16T21:00:00Z INFO request " + std::to_string(n++) + " ";
      for (int i = len(rng); i > 0; --i) s += static_cast<char>(ch(rng));
      s += "\r\n";
    }
    return s;
  }();
  return log;
}

// Output with an SGR sequence before most cells.
const std::string& colour_output() {
  static const std::string out = [] {
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> col(0, 255), ch(0x21, 0x7E), pick(0, 9);
    std::string s;
    s.reserve(20u << 20);
    while (s.size() < (20u << 20)) {
      for (int c = 0; c < 100; ++c) {
        int p = pick(rng);
        if (p < 5) s += "\033[38;5;" + std::to_string(col(rng)) + "m";
        else if (p < 7) s += "\033[1;3" + std::to_string(col(rng) % 8) + ";4" + std::to_string(col(rng) % 8) + "m";
        else if (p < 9) s += "\033[38;2;" + std::to_string(col(rng)) + ";" + std::to_string(col(rng)) + ";" +
                              std::to_string(col(rng)) + "m";
        s += static_cast<char>(ch(rng));
      }
      s += "\033[m\r\n";
    }
    return s;
  }();
  return out;
}

void feed_all(benchmark::State& state, const std::string& data) {
  term::ScreenPerformer perf(60, 200, 1000);
  term::ScreenParser parser;
  for (auto _ : state) {
    for (std::size_t at = 0; at < data.size(); at += kBlock)
      parser.advance(perf, std::string_view(data).substr(at, kBlock));
    benchmark::DoNotOptimize(perf.screen.grid().pos());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void BM_PlainTextFeed(benchmark::State& state) { feed_all(state, plain_log()); }
BENCHMARK(BM_PlainTextFeed)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ColourHeavyFeed(benchmark::State& state) { feed_all(state, colour_output()); }
BENCHMARK(BM_ColourHeavyFeed)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The runner's whole path for plain text: query scan, framing, screen feed.
void BM_PlainTextRunnerPath(benchmark::State& state) {
  const std::string& data = plain_log();
  runner::vt::SessionScreen screen(200, 60);
  runner::query::QueryScanner scanner(false);
  runner::sync_frame::SyncFramer framer;
  auto now = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (std::size_t at = 0; at < data.size(); at += kBlock) {
      for (auto& item : runner::query::answer_terminal_queries(scanner, std::string_view(data).substr(at, kBlock), now))
        for (auto& block : runner::sync_frame::split_sync_frames(framer, item.bytes, now))
          runner::vt::screen_feed(screen, block, 200, 60);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_PlainTextRunnerPath)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A full 200x60 screen (every cell written, some colour) and 1,000 rows of
// scrollback of the same kind.
void fill_full(runner::vt::SessionScreen& s) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> ch(0x21, 0x7E), col(0, 7);
  std::string out;
  for (int line = 0; line < 1060; ++line) {
    for (int c = 0; c < 200; ++c) {
      if (c % 20 == 0) out += "\033[3" + std::to_string(col(rng)) + "m";
      out += static_cast<char>(ch(rng));
    }
    out += "\033[m\r\n";
  }
  out.resize(out.size() - 2);
  runner::vt::screen_feed(s, out, 200, 60);
}

void BM_AttachSnapshotFull200x60(benchmark::State& state) {
  runner::vt::SessionScreen s(200, 60);
  fill_full(s);
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string snap = runner::vt::screen_snapshot(s);
    bytes = snap.size();
    benchmark::DoNotOptimize(snap);
  }
  state.counters["snapshot_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_AttachSnapshotFull200x60)->Unit(benchmark::kMillisecond);

// Bytes held by a 200x60 screen with 1,000 scrollback rows: of log lines
// (30-150 characters), and of rows written across their whole width.
void BM_MemoryScreen200x60(benchmark::State& state) {
  bool full = state.range(0) != 0;
  std::size_t held = 0, rows = 0;
  for (auto _ : state) {
    runner::vt::SessionScreen s(200, 60);
    if (full) fill_full(s);
    else runner::vt::screen_feed(s, std::string_view(plain_log()).substr(0, 200000), 200, 60);
    held = s.screen().bytes_held();
    rows = s.screen().primary_grid().scrollback().size();
  }
  state.counters["bytes_held"] = static_cast<double>(held);
  state.counters["MB_held"] = static_cast<double>(held) / (1 << 20);
  state.counters["scrollback_rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_MemoryScreen200x60)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
