// A program's output through the reader thread into the output channel, and
// the round trip of a key to its echo.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "runner/pty/spawn.hpp"

using namespace brisel::runner::pty;

namespace {

// A file of text lines, made once per run in a temporary folder.
class BigFile {
 public:
  explicit BigFile(std::size_t bytes) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "brisel-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    dir_ = tmpl;
    path_ = dir_ / "big.txt";
    std::ofstream out(path_, std::ios::binary);
    std::string line = "the quick brown fox jumps over the lazy dog 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ\n";
    for (std::size_t n = 0; n < bytes; n += line.size()) out << line;
    size_ = std::filesystem::file_size(path_);
  }
  ~BigFile() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string path() const { return path_.string(); }
  std::size_t size() const { return size_; }

 private:
  std::filesystem::path dir_, path_;
  std::size_t size_ = 0;
};

PtyStart start(const std::string& program, std::vector<std::string> args) {
  ResolvedSpawn s;
  s.program = program;
  s.args = std::move(args);
  auto r = spawn_session_program(s);
  if (!r.ok()) throw std::runtime_error(r.error().text());
  return std::move(*r);
}

void BM_CatThroughReader(benchmark::State& state) {
  static BigFile file(64 << 20);
  std::size_t total = 0, chunks = 0;
  for (auto _ : state) {
    auto s = start("cat", {file.path()});
    while (auto c = s.output.recv_blocking()) {
      total += (*c)->size();
      ++chunks;
    }
    s.exit.wait_blocking();
  }
  // Bytes as the channel delivers them (the terminal turns "\n" into "\r\n").
  state.SetBytesProcessed(static_cast<int64_t>(total));
  state.counters["avg_chunk"] = chunks ? static_cast<double>(total) / static_cast<double>(chunks) : 0;
}
BENCHMARK(BM_CatThroughReader)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_KeyToEcho(benchmark::State& state) {
  auto s = start("bash", {"--norc", "--noprofile", "-c", "stty raw -echo; echo ready; exec cat"});
  std::string seen;
  while (seen.find("ready") == std::string::npos) {
    auto c = s.output.recv_blocking();
    if (!c) throw std::runtime_error("no ready");
    seen += **c;
  }
  for (auto _ : state) {
    s.control.send_blocking(PtyCommand{PtyCommand::Input{"k"}});
    for (;;) {
      auto c = s.output.recv_blocking();
      if (!c || (*c)->find('k') != std::string::npos) break;
    }
  }
  s.control.send_blocking(PtyCommand{PtyCommand::Kill{}});
  s.exit.wait_blocking();
}
BENCHMARK(BM_KeyToEcho)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
