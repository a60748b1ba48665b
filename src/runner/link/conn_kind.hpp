#pragma once
// The kinds of runner connection and what each one switches: hub orders,
// the idle check, runner-name pushes and which permission block applies.
#include <atomic>
#include <cstdint>

namespace brisel::runner::link {

enum class ConnKind : std::uint8_t { InProcess = 0, LocalClient = 1, NetworkClient = 2, HubLeg = 3 };
// Any value above 3 behaves as the leg to a hub.
ConnKind conn_kind_of(std::uint8_t value);

struct ConnPermissions {
  bool set_browse_roots = false;
  bool system_browse = false;
  bool manage_types = false;
  bool pick_program = false;
  bool ssh_terminal = false;
  bool ssh_forwarding = false;
  bool manage_bus = false;
  bool depot = false;
  bool run_commands = false;
  bool session_move = false;
  friend bool operator==(const ConnPermissions&, const ConnPermissions&) = default;
};

struct KindTraits {
  bool accepts_hub_orders = false;
  bool idle_check = false;
  bool name_pushes = false;
  bool local_block = false;
};
KindTraits traits_of(ConnKind kind, bool has_noise);

// The block of the kind, copied once; `run_commands` only where the kind
// keeps it (the in-process link, and a hub leg with Noise).
ConnPermissions permissions_for(ConnKind kind, bool has_noise, const ConnPermissions& local,
                                const ConnPermissions& remote);

// From a process-wide counter: the first connection gets 1.
std::uint64_t next_connection_number();

}  // namespace brisel::runner::link
