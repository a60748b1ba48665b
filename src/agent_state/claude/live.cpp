#include "agent_state/claude/live.hpp"

#include <utf8proc.h>

#include <map>

#include "agent_state/claude/folders.hpp"
#include "agent_state/files.hpp"
#include "config_common/unicode_text.hpp"
#include "platform/pidfd.hpp"
#include "platform/proc_info.hpp"
#include "platform/user_dirs.hpp"
#include "wire/codec.hpp"

namespace brisel::agent_state::claude_state {
namespace {
struct Dispatch {
  std::string sessionId;
  std::string source;
};
struct Worker {
  std::optional<Dispatch> dispatch;
};
struct WorkerMap {
  std::map<std::string, Worker> workers;
};
struct Roster {
  WorkerMap workers;
};
}  // namespace
}  // namespace brisel::agent_state::claude_state

namespace cs = brisel::agent_state::claude_state;
template <>
struct brisel::wire::Declared<cs::Dispatch> {
  static constexpr std::string_view name = "Dispatch";
  static constexpr auto members = std::tuple{field("sessionId", &cs::Dispatch::sessionId, defaulted),
                                             field("source", &cs::Dispatch::source, defaulted)};
};
template <>
struct brisel::wire::Declared<cs::Worker> {
  static constexpr std::string_view name = "Worker";
  static constexpr auto members = std::tuple{field("dispatch", &cs::Worker::dispatch, defaulted)};
};
template <>
struct brisel::wire::Declared<cs::Roster> {
  static constexpr std::string_view name = "Roster";
  static constexpr auto members = std::tuple{field("workers", &cs::Roster::workers, defaulted)};
};
// Worker name to worker; a name given twice keeps the later worker.
template <>
struct brisel::wire::Codec<cs::WorkerMap> {
  static Status<> read(ValueRef v, cs::WorkerMap& out, ReadCtx ctx) {
    if (v.kind() != Kind::map) return err(errors::invalid_type(v, "a map"));
    for (auto it = v.map_begin(); !it.done(); it.advance()) {
      cs::Worker w;
      if (auto r = Codec<cs::Worker>::read(it.value(), w, ctx); !r) return r;
      out.workers.insert_or_assign(std::string(it.name()), std::move(w));
    }
    return Ok{};
  }
  static void write(Writer& w, const cs::WorkerMap&) { w.null(); }
};

namespace brisel::agent_state::claude_state {

std::optional<std::string> pid_domain() {
  auto host = platform::host_name();
  if (!host || host->empty()) return std::nullopt;
  std::string text = lossy_utf8(*host);
  std::string out = "win32:";
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto c = config_common::text::next_scalar(text, pos);
    if (!c) continue;
    utf8proc_uint8_t buf[4];
    auto n = utf8proc_encode_char(utf8proc_tolower(static_cast<utf8proc_int32_t>(*c)), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
  }
  return out;
}

std::optional<std::string> process_start(std::uint32_t pid) {
  if (pid == 0) return std::nullopt;
  // The start time in the unit the records use; /proc gives it in clock
  // ticks after boot, which whole milliseconds hold exactly.
  auto ms = platform::process_start_unix_ms(static_cast<pid_t>(pid));
  if (!ms) return std::nullopt;
  return std::to_string(static_cast<std::uint64_t>(kTicksTo1970) + *ms * 10'000);
}

bool proc_start_matches(std::string_view recorded, const std::optional<std::string>& actual) {
  if (recorded.empty() || !actual) return true;
  for (char c : recorded)
    if (c < '0' || c > '9') return true;
  return recorded == *actual;
}

ProcessCheck check_process(const ClaudeInstance& r) {
  if (r.pid == 0) return process_check::Gone{};
  // The pidfd holds this very process while its start is read, so the stamp
  // cannot belong to a process that took the id over meanwhile.
  auto fd = platform::Pidfd::open(static_cast<pid_t>(r.pid));
  if (!fd || !fd->running()) return process_check::Gone{};
  auto stat = platform::read_proc_stat(static_cast<pid_t>(r.pid));
  if (!stat || stat->ended()) return process_check::Gone{};
  auto actual = process_start(r.pid);
  if (!fd->running()) return process_check::Gone{};
  if (proc_start_matches(r.procStart, actual)) return process_check::Alive{};
  return process_check::Reused{r.procStart, *actual};
}

std::set<std::string> read_roster_spares(const fs::path& config) {
  std::set<std::string> out;
  auto text = read_whole_inside(config, config / "daemon" / "roster.json");
  if (!text) return out;
  auto first = text->find_first_not_of(" \t\r\n");
  if (first == std::string::npos || ((*text)[first] != '{' && (*text)[first] != '[')) return out;
  auto roster = wire::read_json<Roster>(*text);
  if (!roster) return out;
  for (const auto& [name, w] : roster->workers.workers)
    if (w.dispatch && w.dispatch->source == "spare" && !w.dispatch->sessionId.empty())
      out.insert(w.dispatch->sessionId);
  return out;
}

LiveInstances live_instances(const fs::path& config) {
  LiveInstances out;
  auto spares = read_roster_spares(config);
  auto domain = pid_domain();
  for (auto& r : list_instances(sessions_dir(config))) {
    if (spares.count(r.sessionId)) continue;
    if (domain && !r.pidDomain.empty() && r.pidDomain != *domain) continue;
    auto check = check_process(r);
    if (std::holds_alternative<process_check::Alive>(check)) {
      out.live.push_back(std::move(r));
    } else if (auto* reused = std::get_if<process_check::Reused>(&check)) {
      out.reused.push_back(ReusedInstance{std::move(r), reused->recorded, reused->actual});
    }
  }
  return out;
}

std::vector<ClaudeInstance> session_roster(const fs::path& config) { return live_instances(config).live; }

std::vector<ClaudeInstance> foreign_instances(const fs::path& config) {
  std::vector<ClaudeInstance> out;
  auto spares = read_roster_spares(config);
  auto domain = pid_domain();
  if (!domain) return out;
  auto all = list_instances(sessions_dir(config));
  for (const auto& r : all) {
    if (spares.count(r.sessionId)) continue;
    if (r.pidDomain.empty() || r.pidDomain == *domain) continue;
    bool superseded = false;
    if (!r.sessionId.empty())
      for (const auto& l : all)
        if (l.sessionId == r.sessionId && l.pidDomain == *domain && l.startedAt > r.startedAt) superseded = true;
    if (!superseded) out.push_back(r);
  }
  return out;
}

}  // namespace brisel::agent_state::claude_state
