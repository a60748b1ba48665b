#pragma once
// Asking an outside program for a quick answer ("--help", "--version"):
// each program file (by path and modification time) is asked once per
// argument, a program that could not answer is asked again only after a
// pause, and every run is bounded by a deadline.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "platform/run_program.hpp"
#include "runtime/blocking_pool.hpp"

namespace brisel::runner::monitor {

inline constexpr std::chrono::seconds kProbeRetry{60};

// What a probe runs; tests give their own deadline.
using ProgramRunner = std::function<platform::RunOutcome(const std::string&, const std::vector<std::string>&)>;

class ProbeCache {
 public:
  explicit ProbeCache(ProgramRunner run = {});
  // The program's output to one argument: its standard output, a line
  // feed, then its standard error; none when it is not on the path, would
  // not start, did not finish in time, or printed nothing.
  std::optional<std::string> program_output(const std::string& program, const std::string& arg);
  // Whether the program's help lists the option as a word of its own.
  bool knows_flag(const std::string& program, const std::string& flag);
  // The arguments without the gated options the program does not know.
  std::vector<std::string> filter_gated_flags(const std::string& program, const std::vector<std::string>& args);
  // Programs run so far (for tests).
  int runs() const;

  struct State;

 private:
  std::shared_ptr<State> st_;
};

// The process-wide cache.
ProbeCache& probe_cache();

// A start that must know its agent program's version first: the program is
// asked "--version" (that one argument, never through a shell) on the
// blocking pool, and the probe's answer comes back as it is. Abandoning the
// wait does not stop a probe already running.
boost::asio::awaitable<std::optional<std::string>> version_probe_task(runtime::BlockingPool& pool,
                                                                      std::string program,
                                                                      ProbeCache& cache = probe_cache());

// Whether `text`, split at white space and ",<=>[]", has `flag` as a word.
bool lists_flag(std::string_view text, std::string_view flag);

// The first word of the first line when it is a version "x.y.z" (three
// runs of digits, each fitting 64 bits) with an optional "-" or "+" suffix.
std::optional<std::string_view> version_word(std::string_view answer);

}  // namespace brisel::runner::monitor
