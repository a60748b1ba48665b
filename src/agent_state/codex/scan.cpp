#include "agent_state/codex/scan.hpp"

#include <fcntl.h>

#include <atomic>
#include <map>
#include <mutex>
#include <tuple>

#include "agent_state/lenient.hpp"
#include "agent_state/path_key.hpp"
#include "agent_state/state_cache.hpp"
#include "agent_state/timestamps.hpp"
#include "agent_state/turn_end.hpp"
#include "config_common/unicode_text.hpp"

namespace brisel::agent_state::codex_state {
namespace {
struct MetaPayload {
  std::optional<std::string> session_id;
  std::optional<std::string> id;
  std::optional<std::string> cwd;
  std::optional<std::string> timestamp;
  std::optional<AnyValue> source;
};
struct MetaLine {
  std::string type;
  std::optional<MetaPayload> payload;
};
}  // namespace
}  // namespace brisel::agent_state::codex_state

namespace cx = brisel::agent_state::codex_state;
template <>
struct brisel::wire::Declared<cx::MetaPayload> {
  static constexpr std::string_view name = "MetaPayload";
  static constexpr auto members = std::tuple{
      field("session_id", &cx::MetaPayload::session_id, defaulted),
      field("id", &cx::MetaPayload::id, defaulted),
      field("cwd", &cx::MetaPayload::cwd, defaulted),
      field("timestamp", &cx::MetaPayload::timestamp, defaulted),
      field("source", &cx::MetaPayload::source, defaulted),
  };
};
template <>
struct brisel::wire::Declared<cx::MetaLine> {
  static constexpr std::string_view name = "MetaLine";
  static constexpr auto members = std::tuple{
      field("type", &cx::MetaLine::type),
      field("payload", &cx::MetaLine::payload, absent_none),
  };
};

namespace brisel::agent_state::codex_state {

namespace {
StateCache<RolloutSummary>& scans() {
  static StateCache<RolloutSummary> c(kScanCacheLimit);
  return c;
}
std::atomic<std::uint64_t> g_opened{0};

// The bytes up to and including the first line feed, read in 8 KiB chunks
// and never past the size measured before the read.
std::optional<std::string> first_line(int fd, std::uint64_t size) {
  std::string out;
  std::uint64_t off = 0;
  while (off < size) {
    auto chunk = read_range(fd, off, std::min<std::uint64_t>(8192, size - off));
    if (!chunk) return std::nullopt;
    if (chunk->empty()) break;
    auto nl = chunk->find('\n');
    if (nl != std::string::npos) {
      out.append(*chunk, 0, nl + 1);
      return out;
    }
    out += *chunk;
    off += chunk->size();
  }
  return out;
}
}  // namespace

std::optional<RolloutSummary> scan_rollout(const fs::path& path) {
  auto facts = file_facts(path);
  if (!facts) return std::nullopt;
  const std::uint64_t n = facts->size;
  auto key = StateCache<RolloutSummary>::key(path, *facts);
  if (auto hit = scans().find(key)) return hit;
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  auto open_facts = fd ? fd_facts(fd.get()) : std::nullopt;
  if (!open_facts || !open_facts->regular) return std::nullopt;
  ++g_opened;
  auto head = first_line(fd.get(), n);
  if (!head || !config_common::text::valid_utf8(*head)) return std::nullopt;
  auto meta = wire::read_json<MetaLine>(trim(*head));
  if (!meta || meta->type != "session_meta" || !meta->payload || !meta->payload->session_id ||
      meta->payload->session_id->empty())
    return std::nullopt;
  auto& pl = *meta->payload;
  RolloutSummary s;
  s.session_id = *pl.session_id;
  s.id = pl.id && !pl.id->empty() ? *pl.id : s.session_id;
  s.cwd = pl.cwd.value_or("");
  s.cwd_key = canonical_path_key(s.cwd);
  if (pl.timestamp) s.started_ms = iso_timestamp_ms(*pl.timestamp).value_or(0);
  s.subagent = pl.source && pl.source->has_subagent;

  const std::uint64_t start = n > kRolloutTail ? n - kRolloutTail : 0;
  auto bytes = read_range(fd.get(), start, n - start);
  if (!bytes) return std::nullopt;
  std::string text = lossy_utf8(*bytes);
  std::string_view tail = text;
  if (n > kRolloutTail) {
    auto nl = tail.find('\n');
    if (nl != std::string_view::npos) tail.remove_prefix(nl + 1);
  }
  auto limits = limit_state(tail);
  s.limit_hit_at_ms = limits.hit_at_ms;
  s.rate_limits = std::move(limits.windows);
  s.last_turn_event = last_turn_event(tail);
  s.token_usage = token_usage(tail);
  s.last_turn_end_ms =
      turn_end::last_of_open_file(path, fd.get(), n, kRolloutTail, last_turn_end(tail), last_turn_end);
  s.modified = facts->modified;
  scans().store(std::move(key), s);
  return s;
}

std::uint64_t rollouts_opened() { return g_opened.load(); }
std::size_t scan_cache_size() { return scans().size(); }

}  // namespace brisel::agent_state::codex_state
