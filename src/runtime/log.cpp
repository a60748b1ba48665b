#include "runtime/log.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "runtime/thread.hpp"

namespace brisel::log {

Field text(std::string_view name, std::string_view value) {
  return Field{std::string(name), std::string(value), true};
}
Field display(std::string_view name, std::string_view value) {
  return Field{std::string(name), std::string(value), false};
}
Field num(std::string_view name, std::int64_t value) {
  return Field{std::string(name), std::to_string(value), false};
}
Field unum(std::string_view name, std::uint64_t value) {
  return Field{std::string(name), std::to_string(value), false};
}

namespace {

std::optional<Level> parse_level(std::string_view w) {
  std::string s(w);
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (s == "off") return Level::Off;
  if (s == "error") return Level::Error;
  if (s == "warn") return Level::Warn;
  if (s == "info") return Level::Info;
  if (s == "debug") return Level::Debug;
  if (s == "trace") return Level::Trace;
  return std::nullopt;
}

bool valid_target(std::string_view t) {
  if (t.empty()) return false;
  for (char c : t) {
    unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '_' || c == ':' || c == '-' || c == '.') continue;
    return false;
  }
  return true;
}

}  // namespace

std::optional<Filter> Filter::parse(std::string_view text) {
  Filter f;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t comma = text.find(',', pos);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view d = text.substr(pos, comma - pos);
    pos = comma + 1;
    // Blank items between commas are skipped, as the facility does.
    auto b = d.find_first_not_of(" \t");
    if (b == std::string_view::npos) {
      if (comma == text.size()) break;
      continue;
    }
    auto e = d.find_last_not_of(" \t");
    d = d.substr(b, e - b + 1);
    auto eq = d.find('=');
    std::string_view target = eq == std::string_view::npos ? d : d.substr(0, eq);
    // Span and field selectors ("target[span{field}]") are accepted; the
    // program never uses them, so they do not narrow the directive here.
    if (auto br = target.find('['); br != std::string_view::npos) {
      if (target.back() != ']') return std::nullopt;
      target = target.substr(0, br);
    }
    if (eq == std::string_view::npos) {
      if (auto lv = parse_level(d)) {
        f.fallback_ = *lv;
      } else {
        if (!valid_target(target)) return std::nullopt;
        f.directives_.push_back({std::string(target), Level::Trace});
      }
    } else {
      auto lv = parse_level(d.substr(eq + 1));
      if (!lv) return std::nullopt;
      if (target.empty()) {
        f.fallback_ = *lv;
      } else {
        if (!valid_target(target)) return std::nullopt;
        f.directives_.push_back({std::string(target), *lv});
      }
    }
    if (comma == text.size()) break;
  }
  // A later directive with the same target replaces an earlier one.
  std::vector<Directive> uniq;
  for (auto it = f.directives_.rbegin(); it != f.directives_.rend(); ++it) {
    bool seen = std::any_of(uniq.begin(), uniq.end(),
                            [&](const Directive& x) { return x.target == it->target; });
    if (!seen) uniq.push_back(*it);
  }
  std::sort(uniq.begin(), uniq.end(),
            [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
  f.directives_ = std::move(uniq);
  return f;
}

Level Filter::level_for(std::string_view target) const {
  for (const auto& d : directives_) {
    if (target.substr(0, d.target.size()) == d.target) return d.level;
  }
  return fallback_.value_or(Level::Off);
}

Level Filter::max_level() const {
  Level m = fallback_.value_or(Level::Off);
  for (const auto& d : directives_) m = std::max(m, d.level);
  return m;
}

void append_quoted(std::string& out, std::string_view v) {
  out += '"';
  for (unsigned char c : v) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

namespace {

const char* level_text(Level l) {
  switch (l) {
    case Level::Error: return "ERROR";
    case Level::Warn: return " WARN";
    case Level::Info: return " INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
    default: return "  OFF";
  }
}

const char* level_colour(Level l) {
  switch (l) {
    case Level::Error: return "\033[31m";
    case Level::Warn: return "\033[33m";
    case Level::Info: return "\033[32m";
    case Level::Debug: return "\033[34m";
    default: return "\033[35m";
  }
}

}  // namespace

std::string format_line(std::chrono::system_clock::time_point when, Level level,
                        std::string_view target, std::string_view message,
                        const std::vector<Field>& fields, bool colour) {
  using namespace std::chrono;
  auto us = duration_cast<microseconds>(when.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(us / 1000000);
  long frac = static_cast<long>(us % 1000000);
  if (frac < 0) {
    frac += 1000000;
    --secs;
  }
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%06ldZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, frac);
  std::string out;
  out.reserve(64 + target.size() + message.size());
  out += stamp;
  out += ' ';
  if (colour) out += level_colour(level);
  out += level_text(level);
  if (colour) out += "\033[0m";
  out += ' ';
  out += target;
  out += ": ";
  out += message;
  for (const auto& f : fields) {
    out += ' ';
    out += f.name;
    out += '=';
    if (f.quoted) {
      append_quoted(out, f.value);
    } else {
      out += f.value;
    }
  }
  out += '\n';
  return out;
}

namespace {

class ConsoleSink : public Sink {
 public:
  void write(std::string line) override {
    std::lock_guard lk(mu_);
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
      ssize_t n = ::write(STDOUT_FILENO, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // no console: the line is lost
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }

 private:
  std::mutex mu_;
};

}  // namespace

std::shared_ptr<Sink> console_sink() { return std::make_shared<ConsoleSink>(); }

struct RollingFileSink::Impl {
  std::string folder;
  std::string prefix;
  std::size_t capacity;
  WallClock clock;
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::string> queue;
  bool stopping = false;
  std::atomic<std::uint64_t> dropped{0};
  std::thread writer;
  // Writer-thread state.
  std::FILE* file = nullptr;
  std::chrono::system_clock::time_point next_roll{};

  static std::string date_of(std::chrono::system_clock::time_point t) {
    std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday);
    return buf;
  }

  std::string path_for(std::chrono::system_clock::time_point t) const {
    return folder + "/" + prefix + "." + date_of(t);
  }

  bool open_for(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    if (file) std::fclose(file);
    file = std::fopen(path_for(t).c_str(), "ae");
    auto day = floor<days>(t);
    next_roll = day + days(1);
    return file != nullptr;
  }

  void write_line(const std::string& line) {
    auto now = clock();
    if (!file || now >= next_roll) open_for(now);
    if (file) std::fwrite(line.data(), 1, line.size(), file);
  }

  void run() {
    std::unique_lock lk(mu);
    for (;;) {
      cv.wait(lk, [&] { return stopping || !queue.empty(); });
      std::deque<std::string> batch;
      batch.swap(queue);
      bool stop = stopping;
      lk.unlock();
      for (auto& l : batch) write_line(l);
      if (file) std::fflush(file);  // handed to the OS, not synced per line
      lk.lock();
      if (stop && queue.empty()) break;
    }
    if (file) {
      std::fclose(file);
      file = nullptr;
    }
  }
};

RollingFileSink::RollingFileSink(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::shared_ptr<RollingFileSink> RollingFileSink::open(std::string folder, std::string prefix,
                                                       std::size_t capacity, WallClock clock) {
  auto impl = std::make_unique<Impl>();
  impl->folder = std::move(folder);
  impl->prefix = std::move(prefix);
  impl->capacity = capacity;
  impl->clock = clock ? std::move(clock) : [] { return std::chrono::system_clock::now(); };
  if (!impl->open_for(impl->clock())) return nullptr;
  auto* raw = impl.get();
  std::shared_ptr<RollingFileSink> sink(new RollingFileSink(std::move(impl)));
  raw->writer = runtime::spawn_named_thread("log-writer", [raw] { raw->run(); });
  return sink;
}

RollingFileSink::~RollingFileSink() { shutdown(); }

void RollingFileSink::write(std::string line) {
  {
    std::lock_guard lk(impl_->mu);
    if (impl_->stopping || impl_->queue.size() >= impl_->capacity) {
      impl_->dropped.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    impl_->queue.push_back(std::move(line));
  }
  impl_->cv.notify_one();
}

void RollingFileSink::shutdown() {
  {
    std::lock_guard lk(impl_->mu);
    if (impl_->stopping && !impl_->writer.joinable()) return;
    impl_->stopping = true;
  }
  impl_->cv.notify_one();
  if (impl_->writer.joinable()) impl_->writer.join();
}

std::uint64_t RollingFileSink::dropped() const { return impl_->dropped.load(); }

std::string RollingFileSink::file_name_for(std::chrono::system_clock::time_point t) const {
  return impl_->prefix + "." + Impl::date_of(t);
}

struct Output::State {
  std::shared_ptr<Sink> sink;
  mutable std::shared_mutex mu;
  Filter filter;
  bool colour;
};

Output::Output(std::shared_ptr<Sink> sink, Filter filter, bool colour)
    : state_(std::make_shared<State>()) {
  state_->sink = std::move(sink);
  state_->filter = std::move(filter);
  state_->colour = colour;
}

void Output::set_filter(Filter f) {
  {
    std::unique_lock lk(state_->mu);
    state_->filter = std::move(f);
  }
  refresh_enabled();
}

bool Output::enabled(Level level, std::string_view target) const {
  if (target.substr(0, kHandshakeTarget.size()) == kHandshakeTarget) return false;
  std::shared_lock lk(state_->mu);
  return state_->filter.enabled(level, target);
}

Level Output::max_level() const {
  std::shared_lock lk(state_->mu);
  return state_->filter.max_level();
}

void Output::write(std::chrono::system_clock::time_point when, Level level,
                   std::string_view target, std::string_view message,
                   const std::vector<Field>& fields) {
  state_->sink->write(format_line(when, level, target, message, fields, state_->colour));
}

namespace {

struct Subscriber {
  std::vector<std::shared_ptr<Output>> outputs;
};

std::mutex g_install_mu;
std::shared_ptr<Subscriber> g_subscriber;  // read through atomic_load
std::atomic<int> g_max_level{0};

std::shared_ptr<Subscriber> current() { return std::atomic_load(&g_subscriber); }

}  // namespace

void refresh_enabled() {
  auto s = current();
  int m = 0;
  if (s) {
    for (auto& o : s->outputs) m = std::max(m, static_cast<int>(o->max_level()));
  }
  g_max_level.store(m, std::memory_order_release);
}

bool install(std::vector<std::shared_ptr<Output>> outputs) {
  std::lock_guard lk(g_install_mu);
  if (current()) return false;
  auto s = std::make_shared<Subscriber>();
  s->outputs = std::move(outputs);
  std::atomic_store(&g_subscriber, s);
  refresh_enabled();
  return true;
}

void install_for_tests(std::vector<std::shared_ptr<Output>> outputs) {
  std::lock_guard lk(g_install_mu);
  std::shared_ptr<Subscriber> s;
  if (!outputs.empty()) {
    s = std::make_shared<Subscriber>();
    s->outputs = std::move(outputs);
  }
  std::atomic_store(&g_subscriber, s);
  refresh_enabled();
}

bool enabled(Level level, std::string_view target) {
  if (static_cast<int>(level) > g_max_level.load(std::memory_order_acquire)) return false;
  auto s = current();
  if (!s) return false;
  for (auto& o : s->outputs) {
    if (o->enabled(level, target)) return true;
  }
  return false;
}

void emit(Level level, std::string_view target, std::string_view message,
          std::vector<Field> fields) {
  if (static_cast<int>(level) > g_max_level.load(std::memory_order_acquire)) return;
  auto s = current();
  if (!s) return;
  auto now = std::chrono::system_clock::now();
  for (auto& o : s->outputs) {
    if (o->enabled(level, target)) o->write(now, level, target, message, fields);
  }
}

}  // namespace brisel::log
