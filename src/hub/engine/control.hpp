#pragma once
// The control channel: the hub's control-event broadcast, the runner list,
// the control session of one operator leg (its catch-up, its event filter)
// and the dispatcher of the operator's control operations.
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <vector>

#include "hub/engine/app_leg.hpp"
#include "hub/engine/hub_state.hpp"
#include "hub/records/control_event.hpp"
#include "runtime/broadcast.hpp"

namespace brisel::hub {

// Every open control session receives what is published here; one that
// falls more than 256 events behind is caught up afresh.
class HubEvents {
 public:
  static constexpr std::size_t kCapacity = 256;
  void publish(ControlEvent e) { channel_.send(std::move(e)); }
  runtime::Broadcast<ControlEvent>::Subscriber subscribe() { return channel_.subscribe(); }
  void close() { channel_.close(); }

 private:
  runtime::Broadcast<ControlEvent> channel_{kCapacity};
};

// The runners this hub knows and how each stands.
std::vector<RunnerListing> runner_list(const HubState& hub);

namespace control {

// What the session gives the dispatcher with each frame.
struct DispatchContext {
  HubState hub;
  std::optional<std::string> user;
  bool view_only = false;
  bool on_this_machine = false;
};

// Runs one control frame; the answer for the asking session, if any.
boost::asio::awaitable<std::optional<ControlEvent>> dispatch(const DispatchContext& ctx, std::string frame);

ControlEvent snapshot(const HubState& hub);
// Whether a published event reaches a session of `user`.
bool passes_filter(const ControlEvent& e, const std::optional<std::string>& user, bool view_only);

// Serves the window's in-process control leg as `user` until the page
// leaves or stops reading.
boost::asio::awaitable<void> session(HubState hub, PageQueues queues, std::string user);

}  // namespace control
}  // namespace brisel::hub
