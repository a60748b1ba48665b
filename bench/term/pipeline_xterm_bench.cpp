// The runner's whole output pipeline (query scan, synchronized-update
// framing, screen, history frames for one view) beside @xterm/headless on
// the same generated files, in one run: each benchmark reports both rates
// and their ratio. bench/term/run_side_by_side.sh installs the npm package
// (bench/term/package.json and its lock) and runs this program.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "common/bench_files.hpp"
#include "runner/session/pipeline.hpp"
#include "runner/session/vt_terminal.hpp"

using namespace brisel::runner::session;

namespace {

constexpr std::size_t kBlock = 32 * 1024;

// @xterm/headless's rate on the file in MB/s; 0 when node or the package is missing.
double xterm_rate(const std::filesystem::path& file) {
  const std::filesystem::path dir = BRISEL_BENCH_TERM_DIR;
  if (!std::filesystem::exists(dir / "node_modules" / "@xterm" / "headless")) return 0;
  std::string cmd = "node '" + (dir / "xterm_feed.mjs").string() + "' 200 60 '" + file.string() + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return 0;
  std::string out;
  char buf[512];
  while (std::size_t n = ::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ::pclose(p);
  auto at = out.find("\"mb_per_s\":");
  return at == std::string::npos ? 0 : std::stod(out.substr(at + 11));
}

void feed_file(benchmark::State& state, const std::filesystem::path& file) {
  const std::string data = brisel::bench::read_file(file);
  double seconds = 0;
  for (auto _ : state) {
    auto term = make_vt_terminal({200, 60});
    OutputHistory history;
    ViewTable views;
    ViewId vid{1};
    views.emplace(vid, View{{}, "v", {}, ViewQueue(1 << 12), {200, 60}, ViewKind::cli, ViewAccess::rw});
    auto& q = views.at(vid).queue;
    SessionId id{7};
    auto t0 = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < data.size(); at += kBlock) {
      PipelineContext ctx{*term, history, views, id, {200, 60}, std::chrono::steady_clock::now()};
      auto answers = handle_pty_chunk(ctx, std::string_view(data).substr(at, kBlock));
      benchmark::DoNotOptimize(answers);
      while (q.try_recv()) {
      }
    }
    PipelineContext ctx{*term, history, views, id, {200, 60}, std::chrono::steady_clock::now()};
    if (auto rest = term->flush_sync()) feed_and_publish(ctx, *rest);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
  const double runner = static_cast<double>(state.iterations() * data.size()) / seconds / 1e6;
  const double xterm = xterm_rate(file);
  state.counters["runner_MBps"] = runner;
  state.counters["xterm_MBps"] = xterm;
  state.counters["ratio"] = xterm > 0 ? runner / xterm : 0;
  if (xterm == 0) state.SetLabel("no @xterm/headless: run bench/term/run_side_by_side.sh");
}

void BM_PipelineVsXtermPlain(benchmark::State& state) { feed_file(state, brisel::bench::BenchFiles::get().plain()); }
BENCHMARK(BM_PipelineVsXtermPlain)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_PipelineVsXtermColour(benchmark::State& state) { feed_file(state, brisel::bench::BenchFiles::get().colour()); }
BENCHMARK(BM_PipelineVsXtermColour)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
