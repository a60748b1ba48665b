#include "runner/requests/session_edits.hpp"

#include "config_common/unicode_text.hpp"
#include "protocol/replies.hpp"
#include "runner/link/frames.hpp"
#include "runner/link/replies.hpp"
#include "runner/pty/spawn_resolve.hpp"
#include "runner/requests/writers.hpp"

namespace brisel::runner::requests {

namespace asio = boost::asio;
namespace rq = protocol::request;
namespace text = config_common::text;

std::string clean_session_name(std::string_view name) {
  std::size_t pos = 0;
  for (int n = 0; n < 200 && pos < name.size(); ++n) text::next_scalar(name, pos);
  auto trimmed = text::trim_white_space(name.substr(0, pos));
  std::string out;
  std::size_t at = 0;
  while (at < trimmed.size()) {
    auto start = at;
    auto c = text::next_scalar(trimmed, at);
    if (c && (*c < 0x20 || (*c >= 0x7f && *c <= 0x9f))) continue;
    out.append(trimmed.substr(start, at - start));
  }
  return out;
}

NameOwner session_type_name_owner(const std::vector<SessionType>& types, const std::string& type_id) {
  for (const auto& t : types) {
    if (t.id != type_id) continue;
    if (!pty::spawn_resolve::session_type_mentions_session_id(t)) return NameOwner::Runner;
    return t.agent == "claude" ? NameOwner::Claude : NameOwner::Agent;
  }
  return NameOwner::Runner;
}

namespace {

asio::awaitable<void> send_json(const link::HandlerCtx& ctx, std::string json) {
  co_await link::send_frame(*ctx.out, link::reply_frame(json));
}

asio::awaitable<void> rename(const rq::RenameSession& r, const link::HandlerCtx& ctx, const EditServices& sv) {
  auto name = clean_session_name(r.name);
  auto types = sv.state.session_types->load();
  auto live = sv.find(r.session_id.bytes);
  if (!live) {
    co_await send_json(ctx, link::error_reply_json(r.id, "no such session"));
    co_return;
  }
  // The agent keeps the name of a session whose command line hands it the
  // conversation. Claude Code takes a rename only over its own messaging
  // link, which this runner does not speak: such names stay the agent's.
  if (session_type_name_owner(*types, live->stored().origin.session_type) != NameOwner::Runner) {
    co_await send_json(ctx, link::error_reply_json(r.id, kNameBelongsToAgent));
    co_return;
  }
  // Looked up again: the session may have gone meanwhile, which is no error.
  if (auto again = sv.find(r.session_id.bytes)) {
    auto h = again->handle();
    co_await h.set_text(std::move(name));
  }
  co_await send_json(ctx, ok_json(r.id));
}

asio::awaitable<void> compact_at(const rq::SetCompactAt& r, const link::HandlerCtx& ctx) {
  if (r.percent && *r.percent > 99) {
    co_await send_json(ctx,
                       link::error_reply_json(r.id, "a threshold is 0 to 99 percent, not " + std::to_string(*r.percent)));
    co_return;
  }
  // Thresholds reach the agent over its plug-in link; this runner keeps no
  // links to the sessions' plug-ins.
  co_await send_json(ctx, link::error_reply_json(r.id, "the session has no link to its plugin"));
}

asio::awaitable<void> quote(const rq::QuoteInsert& r, const link::HandlerCtx& ctx, const EditServices& sv) {
  if (!sv.find(r.session_id.bytes)) {
    co_await send_json(ctx, link::error_reply_json(r.id, link::kUnknownSession, "session_gone"));
    co_return;
  }
  // Quotes reach the agent over its plug-in link, which this runner does
  // not keep: not taken.
  protocol::reply::QuoteInserted reply;
  reply.id = r.id;
  reply.outcome = protocol::quote_outcome::NotTaken{};
  co_await send_json(ctx, protocol::write_reply(protocol::Reply{std::move(reply)}));
}

}  // namespace

asio::awaitable<bool> handle_edit_request(const protocol::Request& req, const link::HandlerCtx& ctx,
                                          const EditServices& sv) {
  if (auto* r = std::get_if<rq::RenameSession>(&req)) {
    co_await rename(*r, ctx, sv);
  } else if (auto* r = std::get_if<rq::SetCompactAt>(&req)) {
    co_await compact_at(*r, ctx);
  } else if (auto* r = std::get_if<rq::QuoteInsert>(&req)) {
    co_await quote(*r, ctx, sv);
  } else {
    co_return false;
  }
  co_return true;
}

}  // namespace brisel::runner::requests
