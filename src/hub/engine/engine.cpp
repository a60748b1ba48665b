#include "hub/engine/engine.hpp"

#include "config_common/paths.hpp"
#include "hub/engine/control.hpp"
#include "runtime/supervised.hpp"

namespace brisel::hub {

LinkContext HubState::link_context() const {
  LinkContext c;
  c.fanout = fanout;
  c.pool = upstream;
  c.known = known;
  c.clock = rt.clock;
  c.ex = rt.ex;
  c.on_runner_gone = [events = events](const std::string& runner, bool known) {
    if (known)
      events->publish(control_event::RunnerOffline{runner});
    else
      events->publish(control_event::RunnerRemoved{runner});
  };
  return c;
}

HubState start_engine(HubConfig config, HubRuntime rt) {
  HubState s;
  if (!rt.clock) rt.clock = &runtime::system_clock();
  if (!rt.blocking) rt.blocking = std::make_shared<runtime::BlockingPool>(4);
  s.rt = std::move(rt);
  if (auto home = config_common::paths::config_dir())
    s.attention = std::make_shared<AttentionCount>(*home / "attention");
  s.fanout = std::make_shared<Fanout>(s.attention);
  s.upstream = std::make_shared<UpstreamPool>();
  s.known = std::make_shared<KnownRunners>();
  s.events = std::make_shared<HubEvents>();
  HubSettings start;
  start.advertise = config.advertise;
  // Remote runners may join only where the dial-in port listens beyond this machine.
  if (config.dial_in_listen) {
    const auto& a = *config.dial_in_listen;
    start.allow_remote_runners = !(a.rfind("127.", 0) == 0 || a.rfind("[::1]", 0) == 0 || a == "::1");
  }
  s.settings = std::make_shared<HubSettingsState>(std::move(start), /*intact=*/true, /*renamable=*/false);
  s.local_connecting = std::make_shared<std::atomic<bool>>(false);
  s.config = std::make_shared<const HubConfig>(std::move(config));
  return s;
}

RunnerConn link_local_runner(const HubState& hub, std::shared_ptr<runner::link::FrameLink> hub_end,
                             std::string runner_name, std::string runner_id) {
  return link_in_process_runner(hub.link_context(), std::move(hub_end), std::move(runner_id), std::move(runner_name));
}

PageQueues open_local_edge_leg(const HubState& hub, std::string runner, bool view_only) {
  auto q = PageQueues::make();
  runtime::spawn_supervised(hub.rt.ex, "hub app leg", edge_a::connection_loop(hub, q, std::move(runner), view_only));
  return q;
}

PageQueues open_local_control_leg(const HubState& hub, std::string user) {
  auto q = PageQueues::make();
  runtime::spawn_supervised(hub.rt.ex, "hub control session", control::session(hub, q, std::move(user)));
  return q;
}

void shutdown(const HubState& hub) {
  hub.upstream->close_all();
  hub.events->close();
}

}  // namespace brisel::hub
