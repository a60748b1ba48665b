#include "runner/requests/grab.hpp"

#include <set>
#include <unistd.h>
#include <vector>

#include "agent_state/claude/live.hpp"
#include "agent_state/path_key.hpp"
#include "runner/files/browse.hpp"
#include "runner/link/frames.hpp"
#include "runner/link/replies.hpp"
#include "runner/requests/admission.hpp"
#include "runner/requests/resume_requests.hpp"
#include "runtime/log.hpp"

namespace brisel::runner::requests {

namespace asio = boost::asio;
namespace rq = protocol::request;

namespace {

using Reason = pty::TakeOverRefusal::Reason;

std::string refusal_text(Reason reason, std::uint32_t pid = 0) { return pty::TakeOverRefusal{reason, pid}.text(); }

// A record never names the runner itself, nor a pid signals would take
// for a process group or for every process.
bool may_be_holder(std::uint32_t pid) { return pid > 1 && static_cast<pid_t>(pid) != ::getpid(); }

OutsideHolder checked(OutsideHolder h) {
  if (h.kind != OutsideHolder::Nobody && !may_be_holder(h.pid)) h.kind = OutsideHolder::Unconfirmed;
  return h;
}

}  // namespace

OutsideHolder find_outside_holder(const std::filesystem::path& claude_dir, const std::filesystem::path& codex_home,
                                  const std::string& conversation, bool codex) {
  namespace cs = agent_state::claude_state;
  namespace xs = agent_state::codex_state;
  OutsideHolder out;
  if (conversation.empty()) return out;
  if (codex) {
    auto pid = codex_rollout_holder(codex_home, conversation);
    return pid ? checked(OutsideHolder{OutsideHolder::Codex, *pid, false}) : out;
  }
  // A record whose process id now belongs to another process cannot name
  // the holder: that process is never stopped.
  auto found = cs::live_instances(claude_dir);
  for (const auto& r : found.live)
    if (r.sessionId == conversation) return checked(OutsideHolder{OutsideHolder::Claude, r.pid, r.is_busy()});
  for (const auto& r : found.reused)
    if (r.instance.sessionId == conversation) return OutsideHolder{OutsideHolder::Unconfirmed, r.instance.pid, false};
  return out;
}

namespace {

struct Seen {
  std::optional<std::string> folder;
  std::optional<std::string> agent;
  std::string conversation;
};

// Folders are the same when their keys are; a network or device path is
// never opened, so it is compared by its text.
std::string folder_key(const std::string& folder) {
  if (browse::is_network_or_device_path(folder)) return agent_state::path_key(folder);
  return agent_state::canonical_path_key(folder);
}

bool already_open(const std::vector<Seen>& seen, const std::optional<std::string>& agent, const rq::Grab& r) {
  std::optional<std::string> cwd_key;
  for (const auto& s : seen) {
    if (agent == std::optional<std::string>("codex") && s.agent == agent) {
      if (!s.folder) continue;
      if (!cwd_key) cwd_key = folder_key(r.cwd);
      if (folder_key(*s.folder) == *cwd_key) return true;
    } else if (s.agent == agent && !s.conversation.empty() && s.conversation == r.prior_session_id) {
      return true;
    }
  }
  return false;
}

struct Refused {
  std::string text;
  std::optional<std::string> code;
};

// The checks before the outside process is ended, and its end: a refusal,
// or none once the conversation is free to be resumed here.
asio::awaitable<std::optional<Refused>> take_over(std::shared_ptr<StartKit> kit, const rq::Grab& r,
                                                  const GrabServices& sv) {
  const auto& st = kit->state();
  auto asking = is_maintainer_conversation(st, r.prior_session_id, r.cwd);
  bool maintainer = co_await std::move(asking);
  if (maintainer) co_return Refused{std::string(kMaintainerConversation), std::nullopt};
  if (sv.allowed && !sv.allowed()) co_return Refused{std::string(kGrabNotHere), std::nullopt};
  if (stopping_now(*st.starts)) co_return Refused{std::string(link::kStoppingNoStart), "machine_stopping"};

  std::vector<Seen> seen = st.sessions->with_lock([&](const auto& map) {
    std::vector<Seen> out;
    for (const auto& [id, entry] : map) {
      auto live = std::dynamic_pointer_cast<LiveSession>(entry);
      if (!live) continue;
      Seen s{live->handle().folder, live->stored().agent, live->prior().value_or(std::string())};
      if (sv.current_conversation)
        if (auto now = sv.current_conversation(id)) s.conversation = *now;
      out.push_back(std::move(s));
    }
    return out;
  });
  std::optional<std::string> agent;
  for (const auto& t : *st.session_types->load())
    if (t.id == r.session_type) {
      agent = t.agent;
      break;
    }
  bool codex = agent == std::optional<std::string>("codex");

  // Folder keys may read the disk: they are made on the pool.
  std::function<bool()> open_job = [seen = std::move(seen), agent, r] { return already_open(seen, agent, r); };
  bool open_here = co_await st.pool->run(std::move(open_job));
  if (open_here) co_return Refused{refusal_text(Reason::AlreadyOpen), std::nullopt};

  OutsideHolder holder;
  if (sv.find_holder) {
    std::function<OutsideHolder()> find_job = [f = sv.find_holder, prior = r.prior_session_id, codex] {
      return f(prior, codex);
    };
    try {
      holder = co_await st.pool->run(std::move(find_job));
    } catch (...) {
      holder = OutsideHolder{};
    }
  }
  if (holder.kind == OutsideHolder::Nobody) co_return Refused{refusal_text(Reason::NothingRunning), std::nullopt};
  if (holder.kind == OutsideHolder::Unconfirmed)
    co_return Refused{refusal_text(Reason::Unconfirmed, holder.pid), std::nullopt};
  if (holder.kind == OutsideHolder::Claude && holder.busy)
    co_return Refused{refusal_text(Reason::Working, holder.pid), std::nullopt};

  // A stop that cannot be tried, or whose job fails, leaves it running.
  std::optional<pty::TakeOverRefusal> still = pty::TakeOverRefusal{Reason::StillRunning, holder.pid};
  if (sv.stop_outside) {
    std::function<std::optional<pty::TakeOverRefusal>()> stop_job = [f = sv.stop_outside, pid = holder.pid] {
      return f(pid);
    };
    try {
      still = co_await st.pool->run(std::move(stop_job));
    } catch (...) {
    }
  }
  if (still) co_return Refused{still->text(), std::nullopt};
  log::info("brisel_runner::ws::conn", "took over a conversation: its outside process ended",
            {log::text("prior", r.prior_session_id), log::unum("pid", holder.pid)});
  co_return std::nullopt;
}

asio::awaitable<void> grab(std::shared_ptr<StartKit> kit, const link::HandlerCtx& ctx, const rq::Grab& r,
                           const GrabServices& sv) {
  auto checking = take_over(kit, r, sv);
  auto refused = co_await std::move(checking);
  if (refused) {
    std::optional<std::string_view> code;
    if (refused->code) code = *refused->code;
    auto frame = link::reply_frame(link::error_reply_json(r.id, refused->text, code));
    co_await link::send_frame(*ctx.out, std::move(frame));
    co_return;
  }
  rq::Resume resume;
  resume.id = r.id;
  resume.session_type = r.session_type;
  resume.prior_session_id = r.prior_session_id;
  resume.cwd = r.cwd;
  resume.actor = r.actor;
  auto resuming = resume_and_answer(std::move(kit), ctx, std::move(resume));
  co_await std::move(resuming);
}

}  // namespace

GrabServices grab_services(const AgentListInput& in) {
  GrabServices g;
  g.find_holder = [claude = in.claude_dir, codex = in.codex_home](const std::string& conversation, bool is_codex) {
    return find_outside_holder(claude, codex, conversation, is_codex);
  };
  g.stop_outside = [](std::uint32_t pid) { return pty::end_outside_process(pid); };
  g.current_conversation = [book = in.book](const std::string& id) -> std::optional<std::string> {
    auto facts = book ? book->get(id) : std::nullopt;
    return facts ? facts->conversation_id : std::nullopt;
  };
  return g;
}

asio::awaitable<bool> run_grab_start(std::shared_ptr<StartKit> kit, const protocol::Request& req,
                                     const link::HandlerCtx& ctx, const GrabServices& sv) {
  auto* r = std::get_if<rq::Grab>(&req);
  if (!r) co_return false;
  auto grabbing = grab(std::move(kit), ctx, *r, sv);
  co_await std::move(grabbing);
  co_return true;
}

}  // namespace brisel::runner::requests
