#include "runner/requests/agent_connect.hpp"

#include "runner/link/frames.hpp"
#include "runner/link/replies.hpp"
#include "runner/requests/runner_settings.hpp"

namespace brisel::runner::requests {

namespace asio = boost::asio;
namespace rq = protocol::request;

asio::awaitable<bool> handle_agent_connect_request(const protocol::Request& req, const link::HandlerCtx& ctx,
                                                   RunnerState st) {
  auto* r = std::get_if<rq::SetAgentConnected>(&req);
  if (!r) co_return false;
  auto refused = refused_without(ctx.perms.manage_bus, ctx, r->id);
  if (co_await std::move(refused)) co_return true;
  // No agent is known without a bus: the change step refuses, after the
  // guards of the settings file.
  runner_state::SettingsEdit edit = [agent = r->agent](SettingsSidecar&) -> Status<> {
    return err("unknown agent '" + agent + "'");
  };
  co_await change(ctx, st, r->id, r->base_version, std::move(edit));
  co_return true;
}

}  // namespace brisel::runner::requests
