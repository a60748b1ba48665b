#include "agent_state/claude/usage.hpp"

#include <unordered_map>

#include "agent_state/files.hpp"
#include "agent_state/timestamps.hpp"

namespace brisel::agent_state::transcript {

namespace {

std::int64_t line_time(wire::ValueRef obj) {
  auto ts = text_member(obj, "timestamp");
  if (!ts) return 0;
  return parse_timestamp_ms(*ts).value_or(0);
}

std::uint64_t count_or_zero(wire::ValueRef obj, std::string_view name) { return count_member(obj, name).value_or(0); }

}  // namespace

std::optional<TranscriptUsage> usage_of(std::string_view text) {
  std::unordered_map<std::string, std::string> parents;
  std::string last_model;
  bool past_200k = false;
  bool ttl_known = false;
  std::uint32_t ttl_s = 0;
  std::optional<std::string> pending;
  std::uint32_t pending_ttl = 0;
  bool found = false;
  std::uint64_t used = 0;
  std::int64_t at = 0;
  wire::Document doc;

  each_line(text, [&](std::string_view line) {
    if (line.find("\"usage\"") == std::string_view::npos && line.find("compact_boundary") == std::string_view::npos)
      return true;
    if (!wire::parse(line, doc)) return true;
    auto obj = doc.root();
    if (obj.kind() != wire::Kind::map) return true;
    auto type = text_member(obj, "type");
    if (!type) return true;
    const std::int64_t t = line_time(obj);
    if (*type == "system") {
      auto sub = text_member(obj, "subtype");
      auto meta = member(obj, "compactMetadata");
      if (!sub || *sub != "compact_boundary" || !meta || meta->kind() != wire::Kind::map) return true;
      if (auto pre = count_member(*meta, "preTokens"); pre && *pre > 200'000) past_200k = true;
      auto post = count_member(*meta, "postTokens");
      if (!post) return true;
      used = *post;
      at = t;
      pending.reset();
      ttl_known = false;
      found = true;
      return true;
    }
    if (*type != "assistant") return true;
    if (true_member(obj, "isSidechain")) return true;
    auto uuid = text_member(obj, "uuid");
    auto parent = text_member(obj, "parentUuid");
    if (uuid && parent) parents.insert_or_assign(std::string(*uuid), std::string(*parent));
    const bool parent_present = parent.has_value();
    auto message = member(obj, "message");
    if (!message || message->kind() != wire::Kind::map) return true;
    auto u = member(*message, "usage");
    const bool u_obj = u && u->kind() == wire::Kind::map;
    std::uint64_t input = u_obj ? count_or_zero(*u, "input_tokens") : 0;
    std::uint64_t cache_read = u_obj ? count_or_zero(*u, "cache_read_input_tokens") : 0;
    std::uint64_t cache_creation = u_obj ? count_or_zero(*u, "cache_creation_input_tokens") : 0;
    std::uint64_t total = input + cache_read + cache_creation;
    std::string model(text_member(*message, "model").value_or(""));
    if (total == 0 || model == "<synthetic>") return true;
    const bool same = last_model.empty() || last_model == model;
    const bool carried_past = same && past_200k;
    const bool carried_ttl = same && ttl_known;
    last_model = model;
    past_200k = total > 200'000 || carried_past;
    auto breakdown = u_obj ? member(*u, "cache_creation") : std::nullopt;
    auto five = breakdown ? count_member(*breakdown, "ephemeral_5m_input_tokens") : std::nullopt;
    auto hour = breakdown ? count_member(*breakdown, "ephemeral_1h_input_tokens") : std::nullopt;
    if (five && *five > 0) {
      ttl_s = 300;
      ttl_known = true;
    } else if (hour && *hour > 0) {
      ttl_s = 3600;
      ttl_known = true;
    } else if (auto cc = u_obj ? count_member(*u, "cache_creation_input_tokens") : std::nullopt) {
      ttl_known = *cc == 0 && carried_ttl;
    } else {
      ttl_known = carried_ttl;
    }
    if (parent_present && ttl_known && cache_read + cache_creation != 0) {
      pending = std::string(*parent);
      pending_ttl = ttl_s;
    } else {
      pending.reset();
    }
    used = total;
    at = t;
    found = true;
    return true;
  });
  if (!found) return std::nullopt;
  TranscriptUsage out;
  out.used_tokens = used;
  out.model = last_model;
  out.at_ms = at;
  out.past_200k = past_200k;
  if (pending) {
    std::string c = *pending;
    std::size_t steps = 0;
    bool loops = false;
    for (auto it = parents.find(c); it != parents.end(); it = parents.find(c)) {
      c = it->second;
      if (++steps > parents.size()) {
        loops = true;
        break;
      }
    }
    if (!loops) {
      const std::string probe = "\"uuid\":\"" + c + "\"";
      std::optional<std::int64_t> start;
      bool decided = false;
      each_line_backwards(text, [&](std::string_view line) {
        if (line.find(probe) == std::string_view::npos) return true;
        if (!wire::parse(line, doc)) return true;
        auto obj = doc.root();
        if (obj.kind() != wire::Kind::map) return true;
        auto id = text_member(obj, "uuid");
        if (!id || *id != c) return true;
        decided = true;
        auto type = text_member(obj, "type");
        if (type && *type == "assistant") return false;
        if (auto ts = text_member(obj, "timestamp")) start = parse_timestamp_ms(*ts);
        return false;
      });
      if (decided && start) out.cache = PromptCache{*start, pending_ttl};
    }
  }
  return out;
}

}  // namespace brisel::agent_state::transcript
