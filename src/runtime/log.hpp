#pragma once
// The process-wide structured logging facility: levels, targets (module
// paths), fields, per-output reloadable filters, a console writer and a daily
// rolling file writer fed by a background thread. The set-up that picks the
// directives and the file folder lives in config_common::logging.
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisel::log {

enum class Level : std::uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// One named field of an event. Text given as a plain value is written in
// double quotes; values marked for display (and numbers) are written bare.
struct Field {
  std::string name;
  std::string value;
  bool quoted = true;
};
Field text(std::string_view name, std::string_view value);
// Appends `v` between double quotes with quotes, backslashes and control
// characters escaped (\n, \u{1b}); shared by log lines and error texts.
void append_quoted(std::string& out, std::string_view v);
Field display(std::string_view name, std::string_view value);
Field num(std::string_view name, std::int64_t value);
Field unum(std::string_view name, std::uint64_t value);

// A filter built from directive text: "level" or "target=level", joined by ",".
class Filter {
 public:
  struct Directive {
    std::string target;  // empty: applies to every target no other directive names
    Level level;
  };
  // Reads strictly: every directive must parse, or nothing is returned.
  static std::optional<Filter> parse(std::string_view text);
  Level level_for(std::string_view target) const;
  Level max_level() const;
  bool enabled(Level level, std::string_view target) const {
    return level != Level::Off && level <= level_for(target);
  }

 private:
  std::vector<Directive> directives_;  // by target; later same-target entries replace earlier
  std::optional<Level> fallback_;
};

// Target prefix of the WebSocket handshake code: never written by any output.
inline constexpr std::string_view kHandshakeTarget = "brisel_transport::ws::handshake";

// Formats one line (with trailing line feed) in the facility's line format.
std::string format_line(std::chrono::system_clock::time_point when, Level level,
                        std::string_view target, std::string_view message,
                        const std::vector<Field>& fields, bool colour);

class Sink {
 public:
  virtual ~Sink() = default;
  virtual void write(std::string line) = 0;
};

// Writes to standard output; a failed write loses the line.
std::shared_ptr<Sink> console_sink();

// Queue of at most `capacity` lines emptied into "<folder>/<prefix>.<UTC date>"
// by one background thread; a full queue drops the line. The clock is
// injectable so that the day roll can be tested.
class RollingFileSink : public Sink {
 public:
  using WallClock = std::function<std::chrono::system_clock::time_point()>;
  static std::shared_ptr<RollingFileSink> open(std::string folder, std::string prefix,
                                               std::size_t capacity = 128000,
                                               WallClock clock = {});
  ~RollingFileSink() override;
  void write(std::string line) override;
  // Writes out the queued lines and ends the writer thread.
  void shutdown();
  std::uint64_t dropped() const;
  // File name for a given instant ("<prefix>.YYYY-MM-DD").
  std::string file_name_for(std::chrono::system_clock::time_point t) const;

  struct Impl;

 private:
  explicit RollingFileSink(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// One output: a sink, a reloadable filter, and whether it colours lines.
class Output {
 public:
  Output(std::shared_ptr<Sink> sink, Filter filter, bool colour);
  void set_filter(Filter f);
  bool enabled(Level level, std::string_view target) const;
  Level max_level() const;
  void write(std::chrono::system_clock::time_point when, Level level, std::string_view target,
             std::string_view message, const std::vector<Field>& fields);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The process-wide subscriber. Installing a second one fails.
bool install(std::vector<std::shared_ptr<Output>> outputs);
// Tests only: replace whatever is installed (or remove it with an empty list).
void install_for_tests(std::vector<std::shared_ptr<Output>> outputs);
// Recomputes the cached maximum level after a filter change.
void refresh_enabled();

bool enabled(Level level, std::string_view target);
void emit(Level level, std::string_view target, std::string_view message,
          std::vector<Field> fields = {});

inline void error(std::string_view target, std::string_view message, std::vector<Field> f = {}) {
  emit(Level::Error, target, message, std::move(f));
}
inline void warn(std::string_view target, std::string_view message, std::vector<Field> f = {}) {
  emit(Level::Warn, target, message, std::move(f));
}
inline void info(std::string_view target, std::string_view message, std::vector<Field> f = {}) {
  emit(Level::Info, target, message, std::move(f));
}
inline void debug(std::string_view target, std::string_view message, std::vector<Field> f = {}) {
  emit(Level::Debug, target, message, std::move(f));
}

}  // namespace brisel::log
