#include "agent_state/codex/readings.hpp"

#include <limits>

#include "agent_state/files.hpp"
#include "agent_state/timestamps.hpp"

namespace brisel::agent_state::codex_state {

namespace {

std::optional<std::int64_t> line_time(wire::ValueRef obj) {
  auto ts = text_member(obj, "timestamp");
  if (!ts) return std::nullopt;
  return iso_timestamp_ms(*ts);
}

bool has_any(std::string_view line, std::initializer_list<std::string_view> needles) {
  for (auto n : needles)
    if (line.find(n) != std::string_view::npos) return true;
  return false;
}

// The payload's kind of an event line; none for other lines.
std::optional<std::string_view> event_kind(wire::ValueRef obj, wire::ValueRef& payload) {
  auto type = text_member(obj, "type");
  if (!type || *type != "event_msg") return std::nullopt;
  auto p = member(obj, "payload");
  if (!p || p->kind() != wire::Kind::map) return std::nullopt;
  payload = *p;
  return text_member(*p, "type");
}

bool limit_error(wire::ValueRef payload) {
  auto error = member(payload, "error");
  if (!error) return false;
  auto info = member(*error, "codex_error_info");
  if (!info) return false;
  if (info->kind() == wire::Kind::string)
    return info->as_string() == "rate_limit_exceeded" || info->as_string() == "usage_limit_exceeded";
  auto failed = member(*info, "response_too_many_failed_attempts");
  if (!failed) return false;
  auto status = count_member(*failed, "http_status_code");
  return status && *status == 429;
}

}  // namespace

std::optional<TokenUsage> token_usage(std::string_view text) {
  std::optional<TokenUsage> out;
  wire::Document doc;
  each_line(text, [&](std::string_view line) {
    // Compact JSON only: a line with a blank after the colon is not read.
    if (line.find("\"type\":\"token_count\"") == std::string_view::npos) return true;
    if (!wire::parse(line, doc) || doc.root().kind() != wire::Kind::map) return true;
    auto payload = member(doc.root(), "payload");
    if (!payload || payload->kind() != wire::Kind::map) return true;
    auto type = text_member(*payload, "type");
    if (!type || *type != "token_count") return true;
    auto info = member(*payload, "info");
    if (!info || info->kind() != wire::Kind::map) return true;
    auto last = member(*info, "last_token_usage");
    if (!last || last->kind() != wire::Kind::map) return true;
    auto total = count_member(*last, "total_tokens");
    if (!total) return true;
    out = TokenUsage{*total, count_member(*info, "model_context_window").value_or(0),
                     line_time(doc.root()).value_or(0)};
    return true;
  });
  return out;
}

std::vector<RateLimitWindow> rate_limit_windows(wire::ValueRef rl) {
  std::vector<RateLimitWindow> out;
  if (rl.doc() == nullptr || rl.kind() != wire::Kind::map) return out;
  for (std::string_view key : {"primary", "secondary"}) {
    auto w = member(rl, key);
    if (!w || w->kind() != wire::Kind::map) continue;
    RateLimitWindow win;
    if (auto minutes = count_member(*w, "window_minutes")) {
      if (*minutes == 300) win.label = "five_hour";
      if (*minutes == 10080) win.label = "seven_day";
    }
    auto used = member(*w, "used_percent");
    if (!used) continue;
    switch (used->kind()) {
      case wire::Kind::uinteger: win.used_percent = static_cast<double>(used->as_uint()); break;
      case wire::Kind::sinteger: win.used_percent = static_cast<double>(used->as_sint()); break;
      case wire::Kind::floating: win.used_percent = used->as_float(); break;
      default: continue;
    }
    auto resets = member(*w, "resets_at");
    if (!resets) continue;
    std::int64_t secs = 0;
    if (resets->kind() == wire::Kind::sinteger) {
      secs = resets->as_sint();
    } else if (resets->kind() == wire::Kind::uinteger &&
               resets->as_uint() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      secs = static_cast<std::int64_t>(resets->as_uint());
    } else {
      continue;
    }
    if (__builtin_mul_overflow(secs, std::int64_t{1000}, &win.resets_at_ms)) continue;
    out.push_back(std::move(win));
  }
  return out;
}

LimitState limit_state(std::string_view text) {
  LimitState st;
  wire::Document doc;
  each_line(text, [&](std::string_view raw) {
    if (!has_any(raw, {"\"type\":\"task_started\"", "\"type\":\"task_complete\"", "\"type\":\"turn_aborted\"",
                       "\"type\":\"token_count\""}))
      return true;
    if (!wire::parse(trim(raw), doc) || doc.root().kind() != wire::Kind::map) return true;
    wire::ValueRef payload;
    auto kind = event_kind(doc.root(), payload);
    if (!kind) return true;
    if (*kind == "task_started") {
      st.hit_at_ms.reset();
      st.windows.clear();
    } else if (*kind == "task_complete" || *kind == "turn_aborted") {
      st.hit_at_ms = limit_error(payload) ? line_time(doc.root()) : std::nullopt;
    } else if (*kind == "token_count") {
      if (auto rl = member(payload, "rate_limits")) {
        auto w = rate_limit_windows(*rl);
        if (!w.empty()) st.windows = std::move(w);
      }
    }
    return true;
  });
  if (!st.hit_at_ms) st.windows.clear();
  return st;
}

std::optional<std::int64_t> last_turn_end(std::string_view text) {
  std::optional<std::int64_t> out;
  wire::Document doc;
  each_line_backwards(text, [&](std::string_view raw) {
    if (!has_any(raw, {"\"type\":\"task_complete\"", "\"type\":\"agent_message\"", "\"type\":\"turn_aborted\""}))
      return true;
    if (!wire::parse(trim(raw), doc) || doc.root().kind() != wire::Kind::map) return true;
    wire::ValueRef payload;
    auto kind = event_kind(doc.root(), payload);
    if (!kind || (*kind != "task_complete" && *kind != "turn_aborted" && *kind != "agent_message")) return true;
    out = line_time(doc.root());
    return !out.has_value();
  });
  return out;
}

std::string last_turn_event(std::string_view text) {
  std::string out;
  wire::Document doc;
  each_line(text, [&](std::string_view raw) {
    auto line = trim(raw);
    if (line.empty() || !wire::parse(line, doc) || doc.root().kind() != wire::Kind::map) return true;
    auto payload = member(doc.root(), "payload");
    if (!payload || payload->kind() != wire::Kind::map) return true;
    auto type = text_member(*payload, "type");
    if (type && (*type == "task_started" || *type == "task_complete" || *type == "turn_aborted")) out = *type;
    return true;
  });
  return out;
}

}  // namespace brisel::agent_state::codex_state
