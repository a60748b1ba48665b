#include "runner/monitor/instances.hpp"

#include <set>
#include <utility>

#include "runner/pty/ids.hpp"

namespace brisel::runner::monitor {

std::vector<InstanceChange> instance_changes(const std::vector<WatchedSession>& watched,
                                             const std::vector<ClaudeInstance>& live, const TreeTest& in_tree) {
  std::set<std::string> known;
  std::set<std::pair<std::uint32_t, std::string>> claimed;
  for (const auto& w : watched) {
    if (w.conversation_id) known.insert(*w.conversation_id);
    if (w.marker) claimed.emplace(w.pid, *w.marker);
  }
  std::vector<InstanceChange> out;
  for (const auto& w : watched) {
    if (w.marker && live.empty()) {
      out.push_back(change::Gone{w.session});
      continue;
    }
    if (w.marker) {
      const ClaudeInstance* same = nullptr;
      for (const auto& r : live)
        if (r.pid == w.pid && r.procStart == *w.marker) {
          same = &r;
          break;
        }
      if (same) {
        const auto& id = same->sessionId;
        if (!id.empty() && id != w.conversation_id && !known.count(id))
          out.push_back(change::NewConversation{w.session, id});
        continue;
      }
    }
    if (!w.conversation_id || live.empty()) continue;
    std::vector<const ClaudeInstance*> cands;
    for (const auto& r : live)
      if (r.sessionId == *w.conversation_id && !r.procStart.empty() && !claimed.count({r.pid, r.procStart}))
        cands.push_back(&r);
    if (cands.empty()) {
      if (w.marker) out.push_back(change::Gone{w.session});
      continue;
    }
    auto latest = [](const std::vector<const ClaudeInstance*>& v) {
      const ClaudeInstance* best = v.front();
      for (const auto* c : v)
        if (c->startedAt >= best->startedAt) best = c;
      return best;
    };
    const ClaudeInstance* chosen = cands.front();
    if (cands.size() > 1) {
      std::vector<const ClaudeInstance*> kept;
      if (w.root_pid && in_tree)
        for (const auto* c : cands)
          if (in_tree(*w.root_pid, c->pid)) kept.push_back(c);
      chosen = kept.size() == 1 ? kept.front() : latest(kept.empty() ? cands : kept);
    }
    claimed.emplace(chosen->pid, chosen->procStart);
    out.push_back(change::Bound{w.session, chosen->pid, chosen->procStart});
  }
  return out;
}

std::optional<LiveLink> find_live_instance(const std::vector<ClaudeInstance>& live, std::optional<std::uint32_t> bound,
                                           std::optional<std::uint32_t> root,
                                           const std::optional<std::string>& conversation_id) {
  const ClaudeInstance* chosen = nullptr;
  auto by_pid = [&](std::uint32_t pid) -> const ClaudeInstance* {
    for (const auto& r : live)
      if (r.pid == pid) return &r;
    return nullptr;
  };
  if (bound) chosen = by_pid(*bound);
  if (!chosen && root) chosen = by_pid(*root);
  if (!chosen && conversation_id) {
    int n = 0;
    for (const auto& r : live)
      if (r.sessionId == *conversation_id) {
        chosen = &r;
        ++n;
      }
    if (n != 1) chosen = nullptr;
  }
  if (!chosen || chosen->messagingSocketPath.empty()) return std::nullopt;
  return LiveLink{pty::instance_key(chosen->messagingSocketPath), chosen->name};
}

const ClaudeInstance* find_interactive_instance(const std::vector<ClaudeInstance>& live,
                                                std::optional<std::uint32_t> session_pid, const UnderTest& is_under) {
  if (!session_pid || live.empty()) return nullptr;
  std::vector<const ClaudeInstance*> cands;
  for (const auto& r : live)
    if (!r.sessionId.empty() && (r.kind.empty() || r.kind == "interactive") && is_under(*session_pid, r.pid))
      cands.push_back(&r);
  auto outermost = [&](const ClaudeInstance* c) {
    for (const auto* o : cands)
      if (o->pid != c->pid && is_under(o->pid, c->pid)) return false;
    return true;
  };
  const ClaudeInstance* best = nullptr;
  for (const auto* c : cands) {
    if (!outermost(c)) continue;
    if (!best || c->startedAt >= best->startedAt) best = c;
  }
  return best;
}

}  // namespace brisel::runner::monitor
