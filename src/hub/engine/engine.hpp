#pragma once
// The hub engine of the desktop program: start it, link its in-process
// runner, open the window's legs, shut it down.
//
//   auto hub = hub::start_engine(hub::HubConfig::desktop(), {io.get_executor(), &clock, pool});
//   auto [runner_end, hub_end] = runner::link::memory_link_pair();
//   ... serve runner_end with runner::link::run_connection ...
//   hub::link_local_runner(hub, std::move(hub_end), "my machine");
//   auto page = hub::open_local_edge_leg(hub, "local", hub::edge_a::role_is_view_only(role));
//   // page.up: frames from the page (close it when the page leaves);
//   // page.down: frames for the page (ends after the leg ends).
//   auto control = hub::open_local_control_leg(hub, "local");
//   hub::shutdown(hub);
#include <memory>
#include <string>

#include "hub/engine/app_leg.hpp"
#include "hub/engine/hub_state.hpp"
#include "runner/link/frame_link.hpp"

namespace brisel::hub {

// The in-process runner's id.
inline constexpr std::string_view kLocalRunner = "local";

// Turns the configuration into the hub's shared state. Writes "0" to the
// file "attention" in the home folder; opens no port. Never fails: a part
// that cannot be set up is left out and the hub runs without it.
HubState start_engine(HubConfig config, HubRuntime rt);

// Links the in-process runner over the hub's end of an in-memory link and
// admits it to the pool under `runner_id` ("local").
RunnerConn link_local_runner(const HubState& hub, std::shared_ptr<runner::link::FrameLink> hub_end,
                             std::string runner_name, std::string runner_id = std::string(kLocalRunner));

// Starts an app leg of the window for `runner` and answers its queues at
// once. A runner without a link ends the leg at once: `down` closes empty.
PageQueues open_local_edge_leg(const HubState& hub, std::string runner, bool view_only);

// Starts the window's control session as `user` ("local") and answers its
// queues at once: up carries frames of tag 16, down frames of tag 17.
PageQueues open_local_control_leg(const HubState& hub, std::string user);

// Ends every runner link and the control-event broadcast; open legs end as
// their frames stop.
void shutdown(const HubState& hub);

}  // namespace brisel::hub
