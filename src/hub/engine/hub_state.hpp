#pragma once
// The hub's configuration and its shared state. Every task that serves the
// hub holds a copy of HubState; copies share the same components.
#include <boost/asio/any_io_executor.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hub/engine/fanout.hpp"
#include "hub/engine/settings.hpp"
#include "hub/engine/upstream.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/clock.hpp"

namespace brisel::hub {

// Fixed while the hub runs. The desktop edition builds it in code with
// `HubConfig::desktop`: no configured runner, no Noise key, no accounts, no
// port, and exposure changes not allowed.
struct HubConfig {
  struct ConfiguredRunner {
    std::string id;
    std::string addr;
    std::string secret;
    std::string label;
  };
  std::vector<ConfiguredRunner> runners;
  std::optional<std::string> registry_path;
  std::optional<std::string> gateway_token;
  bool accounts = false;
  std::optional<std::string> dial_in_listen;
  bool advertise = false;
  bool static_key_off = true;
  std::string listen = "127.0.0.1:0";
  std::optional<std::string> name;
  bool depot_enabled = false;
  std::optional<std::string> depot_path;
  bool exposure_changeable = false;
  bool allow_no_auth = true;
  bool edge_follows_exposure = false;
  std::vector<std::string> origin_allowlist;

  static HubConfig desktop(bool depot_enabled = false) {
    HubConfig c;
    c.depot_enabled = depot_enabled;
    return c;
  }
};

// What the hub runs on: the shared task run time, the clock its timers read
// and the blocking pool for file work.
struct HubRuntime {
  boost::asio::any_io_executor ex;
  runtime::Clock* clock = &runtime::system_clock();
  std::shared_ptr<runtime::BlockingPool> blocking;
};

class HubEvents;

struct HubState {
  std::shared_ptr<const HubConfig> config;
  HubRuntime rt;
  std::shared_ptr<Fanout> fanout;
  std::shared_ptr<UpstreamPool> upstream;
  std::shared_ptr<KnownRunners> known;
  std::shared_ptr<AttentionCount> attention;  // none when the home folder is unknown
  std::shared_ptr<HubSettingsState> settings;
  std::shared_ptr<HubEvents> events;
  // Read by the runner list; nothing in this edition sets it.
  std::shared_ptr<std::atomic<bool>> local_connecting;

  LinkContext link_context() const;
};

}  // namespace brisel::hub
