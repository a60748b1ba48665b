#include "testkit/testkit.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>

namespace brisel::testkit {

namespace fs = std::filesystem;

namespace {
fs::path make_temp(const char* tag) {
  std::string tmpl = (fs::temp_directory_path() / (std::string("brisel-") + tag + "-XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return fs::path(tmpl);
}
}  // namespace

TempHome::TempHome() : root_(make_temp("home")) {
  fs::create_directories(home());
  fs::create_directories(root_ / "run");
  set_env("HOME", home().string());
  set_env("BRISEL_HOME", home().string());
  set_env("XDG_RUNTIME_DIR", (root_ / "run").string());
  set_env("BRISEL_TEST_GUARD", "1");
}

void TempHome::set_env(const char* name, const std::string& value) {
  const char* old = std::getenv(name);
  saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  setenv(name, value.c_str(), 1);
}

TempHome::~TempHome() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) {
      setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      unsetenv(it->first.c_str());
    }
  }
  std::error_code ec;
  fs::remove_all(root_, ec);
}

TempDir::TempDir() : path_(make_temp("dir")) {}
TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::size_t program_threads() {
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream in(task.path() / "comm");
    std::string name;
    std::getline(in, name);
    if (name == "pty-reader" || name == "pty-control" || name == "pty-reaper") ++n;
  }
  return n;
}

}  // namespace brisel::testkit

namespace brisel::testkit {

struct LogCapture::Sink : log::Sink {
  mutable std::mutex mu;
  std::vector<std::string> lines;
  void write(std::string line) override {
    std::lock_guard lk(mu);
    lines.push_back(std::move(line));
  }
};

LogCapture::LogCapture(std::string_view directives) : sink_(std::make_shared<Sink>()) {
  auto f = log::Filter::parse(directives);
  log::install_for_tests({std::make_shared<log::Output>(sink_, *f, false)});
}
LogCapture::~LogCapture() { log::install_for_tests({}); }

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lk(sink_->mu);
  return sink_->lines;
}

std::size_t LogCapture::count(std::string_view needle) const {
  std::lock_guard lk(sink_->mu);
  std::size_t n = 0;
  for (auto& l : sink_->lines) n += l.find(needle) != std::string::npos;
  return n;
}

}  // namespace brisel::testkit
