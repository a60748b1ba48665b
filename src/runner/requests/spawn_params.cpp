#include "runner/requests/spawn_params.hpp"

#include "runner/link/frames.hpp"
#include "runner/link/replies.hpp"
#include "runner/pty/spawn_resolve.hpp"
#include "runner/requests/writers.hpp"
#include "runner/session/views.hpp"
#include "wire/uuid.hpp"

namespace brisel::runner::requests {

namespace asio = boost::asio;
namespace rq = protocol::request;

asio::awaitable<bool> run_params_start(std::shared_ptr<StartKit> kit, const protocol::Request& req,
                                       const link::HandlerCtx& ctx, const std::optional<link::StartTicket>& ticket) {
  auto* r = std::get_if<rq::SpawnWithParams>(&req);
  if (!r) co_return false;
  const auto& st = kit->state();
  auto& clock = st.clock ? *st.clock : runtime::system_clock();
  auto id = session::new_view_id(runtime::now_ms(clock));
  auto browse = st.browse->load();
  auto resolved = pty::spawn_resolve::resolve_with_params(kit->types_for(ctx), r->session_type, r->params, r->cwd,
                                                          browse->default_cwd, wire::Uuid{id}.to_string());
  std::string reply;
  bool admitted_now = false;
  if (!resolved) {
    auto field = resolved.error().param_field();
    if (field)
      reply = link::error_reply_json(r->id, resolved.error().text(), "params_refused", {{"field", *field}});
    else
      reply = link::error_reply_json(r->id, resolved.error().text());
  } else {
    SessionOrigin origin;
    origin.session_type = r->session_type;
    origin.params = resolved->params;
    origin.ssh_target = resolved->target;
    pty::ResolvedStart start{std::move(resolved->spawn), std::move(resolved->agent_session_id)};
    auto fs = kit->folder_start(std::move(start), id, std::move(origin));
    auto started = co_await kit->start(std::move(fs));
    if (!started) {
      reply = link::error_reply_json(r->id, started.error());
    } else {
      if (ticket) co_await link::wait_turn(*ticket);
      order_start_time(ticket, *started->live);
      auto admitted = co_await kit->admit(std::move(*started));
      admitted_now = admitted.ok();
      reply = admitted ? spawned_json(r->id, id) : link::error_reply_json(r->id, admitted.error());
    }
  }
  if (ticket) co_await link::wait_turn(*ticket);
  co_await link::send_frame(*ctx.out, link::reply_frame(reply));
  if (admitted_now) kit->notice(ctx.conn);
  co_return true;
}

}  // namespace brisel::runner::requests
