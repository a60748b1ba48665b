#include "runner/monitor/flag_probe.hpp"

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <variant>

#include "agent_state/files.hpp"
#include "config_common/unicode_text.hpp"
#include "runner/pty/program_search.hpp"
#include "runtime/log.hpp"

namespace brisel::runner::monitor {

namespace {
constexpr std::string_view kTarget = "brisel_runner::flag_probe";
using Clock = std::chrono::steady_clock;
using Key = std::tuple<std::string, std::optional<std::int64_t>, std::string>;
struct Failed {
  Clock::time_point retry_at;
};
using Entry = std::variant<std::string, Failed>;

std::string args_text(const std::vector<std::string>& args) {
  std::string s = "[";
  for (std::size_t i = 0; i < args.size(); ++i) s += (i ? ", \"" : "\"") + args[i] + "\"";
  return s + "]";
}

// Whether the character at `at` is Unicode white space; `len` gets its
// length in bytes (1 for a byte that starts no whole sequence).
bool white_at(std::string_view text, std::size_t at, std::size_t& len) {
  unsigned char c = static_cast<unsigned char>(text[at]);
  len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  if (at + len > text.size()) len = 1;
  auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(text[at + k]) & 0x3F); };
  char32_t cp = c;
  if (len == 2) cp = ((c & 0x1F) << 6) | b(1);
  if (len == 3) cp = ((c & 0x0F) << 12) | (b(1) << 6) | b(2);
  if (len == 4) cp = ((c & 0x07) << 18) | (b(1) << 12) | (b(2) << 6) | b(3);
  return config_common::text::is_white_space(cp);
}

// The words of a help text: split at white space and at ",<=>[]".
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0, i = 0, len = 0;
  while (i < text.size()) {
    bool sep = white_at(text, i, len) ||
               (len == 1 && std::string_view(",<=>[]").find(text[i]) != std::string_view::npos);
    if (sep) {
      if (i > start) out.push_back(text.substr(start, i - start));
      start = i + len;
    }
    i += len;
  }
  if (text.size() > start) out.push_back(text.substr(start));
  return out;
}
}  // namespace

struct ProbeCache::State {
  ProgramRunner run;
  std::mutex mu;
  std::condition_variable cv;
  std::map<Key, Entry> entries;
  std::set<Key> running;
  int runs = 0;
};

ProbeCache::ProbeCache(ProgramRunner run) : st_(std::make_shared<State>()) {
  st_->run = run ? std::move(run) : ProgramRunner([](const std::string& p, const std::vector<std::string>& a) {
    return platform::run_program(p, a);
  });
}

int ProbeCache::runs() const {
  std::lock_guard lk(st_->mu);
  return st_->runs;
}

std::optional<std::string> ProbeCache::program_output(const std::string& program, const std::string& arg) {
  auto path = pty::search_path_for_program(program, pty::current_path());
  if (!path) return std::nullopt;
  std::optional<std::int64_t> modified;
  if (auto f = agent_state::file_facts(*path)) modified = f->modified.ticks;
  Key key{agent_state::path_cache_key(*path), modified, arg};
  const auto started = Clock::now();
  auto answer = [&](const Entry* e) -> std::optional<std::string> {
    if (auto* t = e ? std::get_if<std::string>(e) : nullptr) return *t;
    return std::nullopt;
  };
  {
    std::unique_lock lk(st_->mu);
    for (;;) {
      auto it = st_->entries.find(key);
      if (it != st_->entries.end()) {
        if (std::holds_alternative<std::string>(it->second)) return answer(&it->second);
        if (std::get<Failed>(it->second).retry_at > started) return std::nullopt;
      }
      if (!st_->running.count(key)) break;
      st_->cv.wait(lk);
    }
    st_->running.insert(key);
    ++st_->runs;
  }
  std::optional<Entry> entry;
  try {
    auto outcome = st_->run(*path, {arg});
    if (!outcome.run) {
      if (outcome.failure == platform::RunFailure::TimedOut)
        log::warn(kTarget, "the program did not finish in time", {{"path", *path}, {"args", args_text({arg})}});
      else
        log::warn(kTarget, "the program would not start", {{"path", *path}, {"args", args_text({arg})}});
      entry = Failed{started + kProbeRetry};
    } else if (outcome.run->out.empty() && outcome.run->err.empty()) {
      log::warn(kTarget, "the program printed nothing", {{"path", *path}, {"arg", arg}});
      entry = Failed{started + kProbeRetry};
    } else {
      entry = agent_state::lossy_utf8(outcome.run->out) + "\n" + agent_state::lossy_utf8(outcome.run->err);
    }
  } catch (...) {
  }
  std::lock_guard lk(st_->mu);
  if (entry) st_->entries[key] = *entry;
  st_->running.erase(key);
  st_->cv.notify_all();
  auto it = st_->entries.find(key);
  return it == st_->entries.end() ? std::nullopt : answer(&it->second);
}

boost::asio::awaitable<std::optional<std::string>> version_probe_task(runtime::BlockingPool& pool,
                                                                      std::string program, ProbeCache& cache) {
  // The cache's state is shared, so the job holds it even if the caller's
  // cache goes first.
  auto job = [cache, program = std::move(program)]() mutable { return cache.program_output(program, "--version"); };
  co_return co_await pool.run(std::move(job));
}

bool lists_flag(std::string_view text, std::string_view flag) {
  for (auto w : words(text))
    if (w == flag) return true;
  return false;
}

bool ProbeCache::knows_flag(const std::string& program, const std::string& flag) {
  auto help = program_output(program, "--help");
  return help && lists_flag(*help, flag);
}

std::vector<std::string> ProbeCache::filter_gated_flags(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (const auto& a : args) {
    if (a == "--no-daemon" && !knows_flag(program, a)) {
      log::warn(kTarget, "the program does not know this flag, starting it without; updating it fixes that (#74)",
                {{"program", program}, {"flag", a}});
      continue;
    }
    out.push_back(a);
  }
  return out;
}

ProbeCache& probe_cache() {
  static ProbeCache cache;
  return cache;
}

std::optional<std::string_view> version_word(std::string_view answer) {
  auto line = answer.substr(0, answer.find('\n'));
  std::size_t i = 0;
  std::size_t len = 0;
  while (i < line.size() && white_at(line, i, len)) i += len;
  std::size_t start = i;
  while (i < line.size() && !white_at(line, i, len)) i += len;
  if (i == start) return std::nullopt;
  auto word = line.substr(start, i - start);
  auto core = word.substr(0, word.find_first_of("-+"));
  int parts = 0;
  std::size_t pos = 0;
  for (;;) {
    auto dot = core.find('.', pos);
    auto part = core.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
    if (part.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      auto d = static_cast<std::uint64_t>(c - '0');
      if (v > (UINT64_MAX - d) / 10) return std::nullopt;
      v = v * 10 + d;
    }
    ++parts;
    if (dot == std::string_view::npos) break;
    pos = dot + 1;
  }
  if (parts != 3) return std::nullopt;
  return word;
}

}  // namespace brisel::runner::monitor
