#include "runner/requests/recent_list.hpp"

#include <algorithm>
#include <filesystem>
#include <set>

#include "runner/link/frames.hpp"

namespace brisel::runner::requests {

namespace asio = boost::asio;

std::vector<protocol::RecentInfo> recent_conversations(const std::vector<SessionFacts>& live,
                                                       const std::vector<RestorableEntry>& kept,
                                                       std::optional<std::uint32_t> limit) {
  std::vector<protocol::RecentInfo> out;
  std::set<std::string> seen;
  auto folder_there = [](const std::string& p) {
    std::error_code ec;
    return !p.empty() && std::filesystem::is_directory(p, ec);
  };
  for (const auto& f : live) {
    if (!f.has_prior || f.record.prior.empty() || !seen.insert(f.record.prior).second) continue;
    protocol::RecentInfo i;
    i.session_id = f.record.prior;
    i.project = f.record.cwd;
    i.title = f.record.user_name.empty() ? f.record.name : f.record.user_name;
    i.last_ts = f.record.last_ts > 0 ? f.record.last_ts : f.record.started_ms;
    i.first_ts = f.first_start_ms > 0 ? f.first_start_ms : f.record.started_ms;
    i.owned = true;
    i.live_session_id = f.record.session_id;
    i.dir_exists = folder_there(f.record.cwd);
    i.session_type = f.record.session_type;
    out.push_back(std::move(i));
  }
  for (const auto& e : kept) {
    const auto& r = e.record;
    if (r.prior.empty() || !seen.insert(r.prior).second) continue;
    protocol::RecentInfo i;
    i.session_id = r.prior;
    i.project = r.cwd;
    i.title = r.user_name.empty() ? r.name : r.user_name;
    i.last_ts = r.last_ts;
    i.first_ts = r.started_ms;
    i.dir_exists = folder_there(r.cwd);
    i.session_type = r.session_type;
    out.push_back(std::move(i));
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.last_ts > b.last_ts; });
  if (limit && out.size() > *limit) out.resize(*limit);
  return out;
}

asio::awaitable<bool> handle_recent_request(const protocol::Request& req, const link::HandlerCtx& ctx,
                                            RunnerState st) {
  auto* r = std::get_if<protocol::request::ListRecent>(&req);
  if (!r) co_return false;
  // One look at the table; the folders are looked at on the blocking pool.
  std::vector<SessionFacts> live;
  for (const auto& s : st.sessions->handles()) live.push_back(s->facts());
  std::function<std::vector<protocol::RecentInfo>()> job = [live = std::move(live), kept = st.restorable->entries(),
                                                            limit = r->limit] {
    return recent_conversations(live, kept, limit);
  };
  protocol::reply::Recent reply;
  reply.id = r->id;
  try {
    reply.recent = co_await st.pool->run(std::move(job));
  } catch (...) {
    reply.recent.clear();  // a failed look answers an empty list
  }
  co_await link::send_frame(*ctx.out, link::reply_frame(protocol::write_reply(protocol::Reply{std::move(reply)})));
  co_return true;
}

}  // namespace brisel::runner::requests
