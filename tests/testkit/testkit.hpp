#pragma once
// Shared test helpers: temporary homes, running coroutines to completion,
// and waiting for real-time events with generous limits.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace brisel::testkit {

// A fresh folder under the system temp folder, removed at the end of the test.
// Sets HOME, BRISEL_HOME and XDG_RUNTIME_DIR to folders inside it (restored
// afterwards), and turns the home guard on, so nothing reaches the real home.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path home() const { return root_ / "home"; }

 private:
  std::filesystem::path root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  void set_env(const char* name, const std::string& value);
};

// A temporary folder, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Runs `aw` on `io` until it completes (rethrowing its failure). A real-time
// limit guards against a hung test; it is far above any expected time.
template <class T>
T run(boost::asio::io_context& io, boost::asio::awaitable<T> aw,
      std::chrono::seconds limit = std::chrono::seconds(60)) {
  auto fut = boost::asio::co_spawn(io, std::move(aw), boost::asio::use_future);
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (fut.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("test coroutine hung");
    if (io.stopped()) io.restart();
    io.run_for(std::chrono::milliseconds(10));
  }
  return fut.get();
}

// Polls `pred` until it holds or `limit` passes; answers whether it held.
// The limit only guards against a hung test: far above any expected time,
// also on a loaded two-core machine.
bool wait_until(const std::function<bool()>& pred,
                std::chrono::milliseconds limit = std::chrono::milliseconds(60000));

// Threads of this process that carry a program's terminal (reader, control,
// reaper). They complete waits on the run loop of their session, so a test's
// run loop may stop only once none is left.
std::size_t program_threads();

}  // namespace brisel::testkit

#include <mutex>
#include <vector>

#include "runtime/log.hpp"

namespace brisel::testkit {

// Installs a log subscriber that keeps every line, for the life of the object.
class LogCapture {
 public:
  explicit LogCapture(std::string_view directives = "trace");
  ~LogCapture();
  std::vector<std::string> lines() const;
  // Lines containing `needle`.
  std::size_t count(std::string_view needle) const;

 private:
  struct Sink;
  std::shared_ptr<Sink> sink_;
};

}  // namespace brisel::testkit
