#include "runner/requests/recent_list.hpp"

#include <algorithm>
#include <filesystem>

#include "agent_state/claude/folders.hpp"
#include "agent_state/claude/history.hpp"
#include "agent_state/claude/live.hpp"
#include "agent_state/codex/history.hpp"
#include "agent_state/codex/recent.hpp"
#include "agent_state/codex/rollouts.hpp"
#include "agent_state/files.hpp"
#include "agent_state/path_key.hpp"
#include "runner/files/browse.hpp"
#include "runner/link/frames.hpp"
#include "runner/monitor/codex_live.hpp"
#include "runner/monitor/readings.hpp"
#include "runtime/log.hpp"

namespace brisel::runner::requests {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace cs = agent_state::claude_state;
namespace xs = agent_state::codex_state;

protocol::SessionState state_of_status(std::string_view status) {
  auto is = [&](std::string_view word) {
    return status.size() == word.size() && std::equal(status.begin(), status.end(), word.begin(), [](char a, char b) {
             return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
  };
  if (is("busy")) return protocol::SessionState::working;
  if (is("idle") || is("waiting")) return protocol::SessionState::waiting;
  return protocol::SessionState::running;
}

protocol::ExternalRun external_of(const cs::ClaudeInstance& i) {
  protocol::ExternalRun x;
  x.name = i.name;
  x.kind = i.kind;
  x.version = i.version;
  x.started_at = i.startedAt;
  x.pid = i.pid;
  return x;
}

namespace {

bool blank(std::string_view s) { return agent_state::trim(s).empty(); }

std::optional<std::uint32_t> owner_of(const monitor::ThreadOwners* owners, const std::string& thread) {
  if (!owners) return std::nullopt;
  auto it = owners->find(thread);
  if (it == owners->end()) return std::nullopt;
  return it->second;
}

}  // namespace

ClaudeHolder claude_holder(const std::vector<LiveConversation>& live, const cs::TranscriptIndex& transcripts,
                           std::int64_t now_ms, const std::string& conversation, Roster& roster) {
  ClaudeHolder h;
  for (const auto& l : live)
    if (!l.is_codex && l.conversation == conversation) {
      h.owned = true;
      h.live_session_id = l.session_id;
      break;
    }
  std::optional<cs::ClaudeInstance> instance;
  if (auto it = roster.find(conversation); it != roster.end()) {
    instance = std::move(it->second);
    roster.erase(it);
  }
  if (h.owned) {
    if (auto tail = monitor::transcript_tail(transcripts, conversation, now_ms)) h.state = tail->state;
  } else if (instance) {
    h.external = external_of(*instance);
    h.state = state_of_status(instance->status);
  }
  return h;
}

protocol::RecentInfo row_of(const RowContext& ctx, const RecentEntry& e, RowFacts f) {
  protocol::RecentInfo r;
  r.session_id = e.conversation;
  r.project = e.folder;
  r.last_prompt = e.last_prompt;
  r.last_ts = e.last_ts;
  r.first_ts = e.first_ts;
  r.count = e.count;
  r.machine = agent_state::machine_text(e.machine);
  r.session_type = std::move(f.session_type);
  if (f.title_override && !blank(*f.title_override))
    r.title = std::move(*f.title_override);
  else
    r.title = !e.title.empty() ? e.title : e.title_fallback;
  r.owned = f.owned;
  if (f.owned) r.live_session_id = f.live_session_id;
  r.external = std::move(f.external);
  r.state = f.state;
  r.transcript_exists = f.transcript_exists;
  if (!e.folder.empty()) {
    std::error_code ec;
    r.dir_exists = fs::is_directory(fs::path(e.folder), ec);
  }
  r.under_root = browse::is_local_path_under(e.folder, ctx.roots);
  // An ended state tells only about a conversation nobody holds, and only
  // when it is not older than the conversation's last activity.
  if (!r.owned && !r.external && ctx.ended) {
    auto [state, at_ms] = ctx.ended->lookup(e.conversation);
    if (static_cast<std::uint8_t>(state) <= static_cast<std::uint8_t>(LastState::Unknown) && at_ms >= e.last_ts)
      r.last_state = static_cast<protocol::LastState>(static_cast<std::uint8_t>(state));
  }
  return r;
}

std::vector<protocol::RecentInfo> recent_conversations(RecentJob job) {
  std::vector<protocol::RecentInfo> out;
  const std::size_t per_agent = job.limit ? *job.limit : cs::kRecentDefaultLimit;
  auto transcripts = cs::TranscriptIndex::build(job.claude_dir);
  auto rollouts = xs::rollout_index(job.codex_home);
  auto thread_names = xs::read_session_index(job.codex_home);
  Roster roster;
  for (auto& i : cs::session_roster(job.claude_dir))
    if (!i.sessionId.empty()) roster.insert_or_assign(i.sessionId, std::move(i));

  // Claude Code's own history.
  for (const auto& e : cs::recent_sessions(job.claude_dir, per_agent)) {
    auto h = claude_holder(job.live, transcripts, job.now_ms, e.conversation, roster);
    RowFacts f{"claude", h.owned, h.live_session_id, std::move(h.external), h.state,
               cs::read_job_state(job.claude_dir, e.conversation), transcripts.path_of(e.conversation) != nullptr};
    out.push_back(row_of(job.rows, e, std::move(f)));
  }

  // Claude Code programs outside the runner whose conversation is not listed
  // yet; one a runner session runs is that session's, not an outside run.
  for (auto& [id, inst] : roster) {
    bool ours = std::any_of(job.live.begin(), job.live.end(),
                            [&](const LiveConversation& l) { return !l.is_codex && l.conversation == id; });
    if (ours) continue;
    RecentEntry e{id, inst.cwd, {}, inst.name, {}, std::max(inst.startedAt, inst.updatedAt), inst.startedAt, 0,
                  agent_state::machine_of(inst.cwd)};
    RowFacts f;
    f.session_type = "claude";
    f.external = external_of(inst);
    f.state = state_of_status(inst.status);
    f.title_override = cs::read_job_state(job.claude_dir, id);
    out.push_back(row_of(job.rows, e, std::move(f)));
  }

  // Codex's threads: a thread belongs to a runner Codex session working in
  // its folder, else to the outside Codex program that holds it open.
  auto owners = monitor::thread_owners(job.codex_home, rollouts.files());
  auto listing = xs::list_rollouts(job.codex_home);
  for (const auto& e : xs::recent_rollouts(job.codex_home, std::move(listing.files), per_agent)) {
    RowFacts f;
    f.session_type = "codex";
    auto key = agent_state::canonical_path_key(e.folder);
    for (const auto& l : job.live)
      if (l.is_codex && l.folder && agent_state::canonical_path_key(*l.folder) == key) {
        f.owned = true;
        f.live_session_id = l.session_id;
        break;
      }
    auto name = thread_names.find(e.conversation);
    if (name != thread_names.end()) f.title_override = name->second.thread_name;
    if (f.owned) {
      auto turn = monitor::codex_turn_state(rollouts, e.folder, e.conversation);
      if (turn) f.state = monitor::turn_session_state(turn->state);
    } else if (auto pid = owner_of(owners.get(), e.conversation)) {
      protocol::ExternalRun x;
      x.name = name != thread_names.end() ? name->second.thread_name : std::string();
      x.pid = *pid;
      f.external = std::move(x);
      f.state = protocol::SessionState::running;
    }
    f.transcript_exists = rollouts.path_of(e.conversation) != nullptr;
    out.push_back(row_of(job.rows, e, std::move(f)));
  }

  // The DU Rezezivovu's own conversations are not the user's.
  std::erase_if(out, [&](const protocol::RecentInfo& r) { return job.maintainer.contains(r.project); });
  std::stable_sort(out.begin(), out.end(), [](const protocol::RecentInfo& a, const protocol::RecentInfo& b) {
    if (a.last_ts != b.last_ts) return a.last_ts > b.last_ts;
    return a.session_id < b.session_id;
  });
  if (job.limit && out.size() > *job.limit) out.resize(*job.limit);
  return out;
}

asio::awaitable<bool> handle_recent_request(const protocol::Request& req, const link::HandlerCtx& ctx,
                                            RunnerState st, AgentListInput agents) {
  auto* r = std::get_if<protocol::request::ListRecent>(&req);
  if (!r) co_return false;
  RecentJob job;
  job.limit = r->limit;
  // One look at the table; everything else is read on the blocking pool.
  for (const auto& s : st.sessions->handles()) {
    auto live = std::dynamic_pointer_cast<LiveSession>(s);
    if (!live) continue;
    LiveConversation c;
    c.folder = live->handle().folder;
    c.session_id = wire::Uuid{live->handle().session_id};
    c.is_codex = live->stored().agent == "codex";
    auto facts = agents.book ? agents.book->get(c.session_id.to_string()) : std::nullopt;
    c.conversation = facts && facts->conversation_id ? facts->conversation_id : live->prior();
    job.live.push_back(std::move(c));
  }
  job.claude_dir = agents.claude_dir;
  job.codex_home = agents.codex_home;
  if (st.browse)
    if (auto roots = st.browse->load()) job.rows.roots = roots->roots;
  job.rows.ended = st.ended;
  auto& clock = st.clock ? *st.clock : runtime::system_clock();
  job.now_ms = static_cast<std::int64_t>(runtime::now_ms(clock));
  std::function<std::vector<protocol::RecentInfo>()> work = [job = std::move(job)]() mutable {
    job.maintainer = maintainer_folder();
    return recent_conversations(std::move(job));
  };
  protocol::reply::Recent reply;
  reply.id = r->id;
  try {
    auto task = st.pool->run(std::move(work));
    reply.recent = co_await std::move(task);
  } catch (const std::exception& e) {
    brisel::log::warn("brisel_runner::recent", "the recent conversations could not be read",
                      {brisel::log::text("error", e.what())});
    reply.recent.clear();  // a failed look answers an empty list
  }
  co_await link::send_frame(*ctx.out, link::reply_frame(protocol::write_reply(protocol::Reply{std::move(reply)})));
  co_return true;
}

}  // namespace brisel::runner::requests
