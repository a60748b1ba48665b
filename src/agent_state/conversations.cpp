#include "agent_state/conversations.hpp"

#include <map>

#include "agent_state/claude/folders.hpp"
#include "agent_state/claude/live.hpp"
#include "agent_state/claude/transcript.hpp"
#include "agent_state/claude/transcript_index.hpp"
#include "agent_state/codex/home.hpp"
#include "agent_state/codex/processes.hpp"
#include "agent_state/codex/rollouts.hpp"
#include "agent_state/files.hpp"
#include "config_common/unicode_text.hpp"
#include "platform/proc_info.hpp"

namespace brisel::agent_state {

ConversationHolder conversation_holder(AgentKind kind, const std::string& id, const fs::path& claude_dir,
                                       const fs::path& codex_home) {
  if (kind == AgentKind::Codex) {
    auto list = codex_state::list_rollouts(codex_home);
    for (const auto& o : codex_state::open_rollouts_by_process(list.files))
      if (o.thread_id == id) return holder::Codex{o.pid};
    return holder::None{};
  }
  for (const auto& r : claude_state::session_roster(claude_dir)) {
    if (r.sessionId.empty() || r.sessionId != id) continue;
    holder::Claude c{r.pid, r.is_busy(), false};
    if (!r.procStart.empty()) {
      auto actual = claude_state::process_start_text(r.pid);
      c.confirmed = actual && *actual == r.procStart;
    }
    return c;
  }
  return holder::None{};
}

std::string grab_refusal_text(GrabRefusal r, std::uint32_t pid) {
  const std::string p = std::to_string(pid);
  switch (r) {
    case GrabRefusal::AlreadyOpen:
      return "that session is already open on this runner \u2014 switch to it instead of taking it over (taking over "
             "would kill our own agent only to start it again)";
    case GrabRefusal::NothingRunning: return "nothing is running that session \u2014 resume it instead of taking it over";
    case GrabRefusal::Working:
      return "that session is working right now (pid " + p +
             ") \u2014 stopping it would discard what it has not written yet; take it over once it goes idle";
    case GrabRefusal::CannotConfirm:
      return "pid " + p + " cannot be confirmed as the process holding that session \u2014 close it there, then resume it";
    case GrabRefusal::CouldNotStop:
      return "could not stop pid " + p +
             " \u2014 it is still running, so resuming here would put two agents on one conversation";
  }
  return {};
}

std::variant<GrabRefusal, std::uint32_t> grab_decision(const ConversationHolder& h) {
  if (std::holds_alternative<holder::None>(h)) return GrabRefusal::NothingRunning;
  if (auto* c = std::get_if<holder::Codex>(&h)) return c->pid;
  const auto& cl = std::get<holder::Claude>(h);
  if (!cl.confirmed) return GrabRefusal::CannotConfirm;
  if (cl.busy) return GrabRefusal::Working;
  return cl.pid;
}

Result<std::optional<std::string>> codex_rollout_day_folder(const fs::path& home, const std::string& id) {
  const fs::path sessions = codex_state::sessions_dir(home);
  auto files = codex_state::find_rollout(home, id);
  if (!files) return err(std::move(files).error());
  if (files->empty()) return std::optional<std::string>();
  fs::path parent = files->front().parent_path();
  if (parent.empty() || !lies_within(sessions, parent)) return std::optional<std::string>();
  std::string rel = lossy_utf8(parent.lexically_relative(sessions).native());
  if (rel == ".") rel.clear();
  return std::optional<std::string>(std::move(rel));
}

ProcessTable process_snapshot() {
  ProcessTable t;
  for (pid_t pid : platform::list_process_ids()) {
    auto st = platform::read_proc_stat(pid);
    if (!st) continue;
    t[static_cast<std::uint32_t>(pid)] = ProcessEntry{platform::process_image_name(pid).value_or(""),
                                                      static_cast<std::uint32_t>(st->ppid)};
  }
  return t;
}

bool in_tree_of(const ProcessTable& table, std::uint32_t holder, std::uint32_t asked) {
  std::uint32_t current = holder;
  for (int steps = 0; steps < 64; ++steps) {
    if (current == asked) return true;
    auto it = table.find(current);
    if (it == table.end()) return false;
    std::uint32_t parent = it->second.parent;
    if (parent == 0 || parent == current) return false;
    current = parent;
  }
  return false;
}

bool codex_rollout_held_by(const fs::path& home, const std::string& id, std::uint32_t pid) {
  if (pid == 0) return false;
  auto files = codex_state::find_rollout(home, id);
  if (!files || files->empty()) return false;
  auto open = codex_state::open_rollouts_by_process(*files);
  if (open.empty()) return false;
  auto table = process_snapshot();
  for (const auto& o : open)
    if (in_tree_of(table, o.pid, pid)) return true;
  return false;
}

std::vector<std::pair<std::string, std::optional<std::string>>> restorable_names(
    const std::vector<std::pair<std::string, fs::path>>& sessions) {
  std::map<std::string, claude_state::TranscriptIndex> indexes;  // by the folder's key
  std::vector<std::pair<std::string, std::optional<std::string>>> out;
  out.reserve(sessions.size());
  for (const auto& [id, folder] : sessions) {
    // Folders that differ only in separators share one index.
    const std::string key = path_cache_key(folder);
    auto it = indexes.find(key);
    if (it == indexes.end()) it = indexes.emplace(key, claude_state::TranscriptIndex::build(folder)).first;
    std::optional<std::string> name = claude_state::read_job_state(folder, id);
    if (!name) {
      if (const fs::path* t = it->second.path_of(id))
        if (auto s = claude_state::read_transcript(*t)) name = s->custom_title.empty() ? s->ai_title : s->custom_title;
    }
    if (name && !config_common::text::has_alphanumeric(*name)) name.reset();
    out.emplace_back(id, std::move(name));
  }
  return out;
}

}  // namespace brisel::agent_state
