#include "agent_state/claude/transcript.hpp"

#include <re2/re2.h>

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <tuple>

#include "agent_state/state_cache.hpp"
#include "agent_state/timestamps.hpp"
#include "agent_state/turn_end.hpp"

namespace brisel::agent_state::transcript {

namespace {

// ---- unknown kinds ----

struct KindLog {
  std::mutex mu;
  std::set<std::string> seen;
  std::vector<std::string> pending;
};
KindLog& type_log() {
  static KindLog l;
  return l;
}
KindLog& subtype_log() {
  static KindLog l;
  return l;
}
void note_unknown_kind(KindLog& g, std::string kind) {
  std::lock_guard lk(g.mu);
  if (g.seen.size() >= kUnknownKindsLimit || g.seen.count(kind)) return;
  g.seen.insert(kind);
  g.pending.push_back(std::move(kind));
}

bool one_of(std::string_view s, std::initializer_list<std::string_view> list) {
  for (auto x : list)
    if (s == x) return true;
  return false;
}

bool deciding_subtype(std::string_view s) {
  return one_of(s, {"interrupted", "away_summary", "turn_duration", "compact_boundary", "api_error_answer",
                    "stop_hook_summary", "rate_limit_answer"});
}

std::optional<std::int64_t> timestamp_of(wire::ValueRef obj) {
  auto ts = text_member(obj, "timestamp");
  if (!ts) return std::nullopt;
  return parse_timestamp_ms(*ts);
}

// The content of an object member "message", none when it is missing, not
// an object or an empty object.
std::optional<wire::ValueRef> message_content(wire::ValueRef obj) {
  auto m = member(obj, "message");
  if (!m || m->kind() != wire::Kind::map || m->size() == 0) return std::nullopt;
  return member(*m, "content");
}

// Kind by the common fallback; `with_subtype` false skips its first step.
std::string fallback_kind(wire::ValueRef obj, std::string_view type, bool with_subtype) {
  if (with_subtype)
    if (auto sub = text_member(obj, "subtype")) return std::string(*sub);
  if (auto c = message_content(obj); c && c->kind() == wire::Kind::list && c->size() > 0) {
    wire::ValueRef last;
    for (auto it = c->list_begin(); !it.done(); it.advance()) last = it.value();
    if (auto t = text_member(last, "type")) return std::string(*t);
  }
  return std::string(type);
}

bool is_interruption(std::string_view x) {
  return x.size() >= 28 && x.starts_with("[Request interrupted by user") && x.ends_with("]") &&
         x.find('\n') == std::string_view::npos && x.find(']') == x.size() - 1;
}

// ---- quick fields ----

const RE2& pattern(QuickField f) {
  static const std::array<RE2*, 5> all = [] {
    RE2::Options o;
    o.set_log_errors(false);
    return std::array<RE2*, 5>{
        new RE2(R"re("cwd":"((?:[^"\\]|\\.)*)")re", o),
        new RE2(R"re("customTitle":"((?:[^"\\]|\\.)*)")re", o),
        new RE2(R"re("aiTitle":"((?:[^"\\]|\\.)*)")re", o),
        new RE2(R"re("version":"(\d+\.\d+\.\d+)")re", o),
        new RE2(R"re("gitBranch":"((?:[^"\\]|\\.)*)")re", o),
    };
  }();
  return *all[static_cast<std::size_t>(f)];
}

std::string unescape_capture(std::string_view g) {
  std::string quoted;
  quoted.reserve(g.size() + 2);
  quoted += '"';
  quoted.append(g);
  quoted += '"';
  wire::Document doc;
  if (wire::parse(quoted, doc) && doc.root().kind() == wire::Kind::string) return std::string(doc.root().as_string());
  return std::string(g);
}

// ---- the summary cache ----

StateCache<TranscriptSummary>& summaries() {
  static StateCache<TranscriptSummary> c(kCacheLimit);
  return c;
}
std::atomic<std::uint64_t> g_opened{0};

}  // namespace

std::pair<std::string, std::optional<std::int64_t>> last_kind(std::string_view t) {
  std::pair<std::string, std::optional<std::int64_t>> result;
  bool local_output_seen = false;
  std::size_t looked = 0;
  wire::Document doc;
  each_line_backwards(t, [&](std::string_view raw) {
    if (looked++ >= kKindLines) return false;
    auto line = trim(raw);
    if (line.empty() || !wire::parse(line, doc)) return true;
    auto obj = doc.root();
    if (obj.kind() != wire::Kind::map || obj.size() == 0) return true;
    auto type_m = text_member(obj, "type");
    if (!type_m) return true;
    const std::string_view type = *type_m;
    auto decide = [&](std::string kind) {
      result = {std::move(kind), timestamp_of(obj)};
      return false;
    };
    if (type == "user") {
      if (true_member(obj, "isCompactSummary") || true_member(obj, "isMeta")) return true;
      auto c = message_content(obj);
      std::optional<std::string_view> x;
      if (c && c->kind() == wire::Kind::string) {
        x = trim(c->as_string());
      } else if (c && c->kind() == wire::Kind::list && c->size() == 1) {
        auto el = c->list_begin().value();
        auto el_type = text_member(el, "type");
        if (el.kind() == wire::Kind::map && el.size() > 0 && el_type && *el_type == "text")
          x = trim(text_member(el, "text").value_or(""));
      }
      if (x && is_interruption(*x)) return decide("interrupted");
      if (c && c->kind() == wire::Kind::string) {
        auto s = c->as_string();
        if (s.starts_with("<local-command-stdout>") || s.starts_with("<local-command-stderr>")) {
          local_output_seen = true;
          return true;
        }
        if (s.starts_with("<command-name>") && local_output_seen) return true;
      }
      return decide(fallback_kind(obj, type, true));
    }
    if (type == "assistant") {
      if (true_member(obj, "isApiErrorMessage")) {
        auto e = text_member(obj, "error");
        return decide(e && *e == "rate_limit" ? "rate_limit_answer" : "api_error_answer");
      }
      return decide(fallback_kind(obj, type, true));
    }
    if (type == "system") {
      if (auto sub = text_member(obj, "subtype")) {
        if (deciding_subtype(*sub)) return decide(std::string(*sub));
        if (one_of(*sub, {"informational", "local_command", "bridge-session", "api_error"})) return true;
        note_unknown_kind(subtype_log(), "system/" + std::string(*sub));
        return true;
      }
      return decide(fallback_kind(obj, type, false));
    }
    if (type.empty() ||
        one_of(type, {"mode", "pr-link", "ai-title", "attachment", "agent-name", "atis-latch", "cost-state",
                      "tools-used", "last-prompt", "api-request", "custom-title", "session-owner", "bridge-session",
                      "permission-mode", "queue-operation", "api-request-blob", "api-request-shape",
                      "history-suppression", "file-history-snapshot"}))
      return true;
    note_unknown_kind(type_log(), std::string(type));
    return true;
  });
  return result;
}

std::vector<std::string> take_unknown_kinds() {
  std::vector<std::string> out;
  {
    std::lock_guard lk(type_log().mu);
    out = std::move(type_log().pending);
    type_log().pending.clear();
  }
  std::lock_guard lk(subtype_log().mu);
  for (auto& k : subtype_log().pending) out.push_back(std::move(k));
  subtype_log().pending.clear();
  return out;
}

std::string quick_field(QuickField f, std::string_view line) {
  re2::StringPiece g;
  if (!RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), pattern(f), &g)) return {};
  return unescape_capture(std::string_view(g.data(), g.size()));
}

std::string last_field_value(QuickField f, std::string_view text) {
  re2::StringPiece rest(text.data(), text.size()), g, last;
  bool any = false;
  while (RE2::FindAndConsume(&rest, pattern(f), &g)) {
    last = g;
    any = true;
    if (rest.empty()) break;
  }
  if (!any) return {};
  return unescape_capture(std::string_view(last.data(), last.size()));
}

std::string strip_controls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) continue;
    if (c == 0xC2 && i + 1 < s.size()) {
      auto n = static_cast<unsigned char>(s[i + 1]);
      if (n >= 0x80 && n <= 0x9F) {
        ++i;
        continue;
      }
    }
    out += static_cast<char>(c);
  }
  return out;
}

TurnState turn_state(std::string_view kind, double quiet) {
  if (kind.empty()) return TurnState::NoKind;
  if (deciding_subtype(kind)) return TurnState::TurnOver;
  if (!(quiet < 900.0)) return TurnState::TurnOver;  // NaN counts as long quiet
  return TurnState::InTurn;
}

std::uint64_t files_opened() { return g_opened.load(); }
std::size_t cache_size() { return summaries().size(); }

}  // namespace brisel::agent_state::transcript

namespace brisel::agent_state::turn_end {

std::optional<std::int64_t> last_in_text(std::string_view text) {
  std::optional<std::int64_t> found;
  wire::Document doc;
  each_line_backwards(text, [&](std::string_view raw) {
    if (raw.find("\"subtype\":\"turn_duration\"") == std::string_view::npos &&
        raw.find("\"type\":\"assistant\"") == std::string_view::npos &&
        raw.find("\"interruptedMessageId\"") == std::string_view::npos)
      return true;
    if (!wire::parse(trim(raw), doc)) return true;
    auto obj = doc.root();
    if (obj.kind() != wire::Kind::map) return true;
    auto type = text_member(obj, "type");
    if (!type) return true;
    bool passes = false;
    if (*type == "system") {
      auto sub = text_member(obj, "subtype");
      passes = sub && *sub == "turn_duration";
    } else if (*type == "assistant") {
      passes = !true_member(obj, "isSidechain");
      if (passes)
        if (auto msg = member(obj, "message")) {
          auto model = text_member(*msg, "model");
          if (model && *model == "<synthetic>") passes = false;
        }
    } else if (*type == "user") {
      passes = member(obj, "interruptedMessageId").has_value();
    }
    if (!passes) return true;
    auto ts = text_member(obj, "timestamp");
    if (!ts) return true;
    found = parse_timestamp_ms(*ts);
    return !found.has_value();
  });
  return found;
}

}  // namespace brisel::agent_state::turn_end

namespace brisel::agent_state::claude_state {

using namespace transcript;

std::optional<TranscriptSummary> read_transcript(const fs::path& p) {
  auto facts = file_facts(p);
  if (!facts) return std::nullopt;
  const std::uint64_t n = facts->size;
  auto key = StateCache<TranscriptSummary>::key(p, *facts);
  if (auto hit = summaries().find(key)) return hit;
  fs::path root = p.parent_path().parent_path();
  if (root.empty()) root = p.parent_path();
  if (root.empty()) root = ".";
  auto fd = open_inside(root, p);
  if (!fd) return std::nullopt;
  ++g_opened;
  const std::uint64_t start = n > kTailWindow ? n - kTailWindow : 0;
  auto bytes = read_range(fd->get(), start, n - start);
  if (!bytes) return std::nullopt;
  std::string text = lossy_utf8(*bytes);
  std::string_view tail = text;
  if (n > kTailWindow) {
    auto nl = tail.find('\n');
    if (nl != std::string_view::npos) tail.remove_prefix(nl + 1);
  }
  TranscriptSummary s;
  auto in_tail = turn_end::last_in_text(tail);
  s.turn_end = turn_end::last_of_open_file(p, fd->get(), n, kTailWindow, in_tail, turn_end::last_in_text);
  std::tie(s.last_kind, s.last_kind_at) = last_kind(tail);
  s.cwd = last_field_value(QuickField::cwd, tail);
  s.version = last_field_value(QuickField::version, tail);
  s.git_branch = last_field_value(QuickField::git_branch, tail);
  s.custom_title = strip_controls(last_field_value(QuickField::custom_title, tail));
  s.ai_title = strip_controls(last_field_value(QuickField::ai_title, tail));
  s.usage = usage_of(tail);
  s.modified = facts->modified;
  summaries().store(std::move(key), s);
  return s;
}

}  // namespace brisel::agent_state::claude_state
