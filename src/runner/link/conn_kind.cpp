#include "runner/link/conn_kind.hpp"

namespace brisel::runner::link {

ConnKind conn_kind_of(std::uint8_t value) { return value > 3 ? ConnKind::HubLeg : static_cast<ConnKind>(value); }

KindTraits traits_of(ConnKind kind, bool has_noise) {
  switch (kind) {
    case ConnKind::InProcess: return {true, false, true, true};
    case ConnKind::LocalClient: return {false, true, false, true};
    case ConnKind::NetworkClient: return {false, true, false, false};
    case ConnKind::HubLeg: return {has_noise, true, true, false};
  }
  return {has_noise, true, true, false};
}

ConnPermissions permissions_for(ConnKind kind, bool has_noise, const ConnPermissions& local,
                                const ConnPermissions& remote) {
  ConnPermissions p = traits_of(kind, has_noise).local_block ? local : remote;
  bool keeps_run = kind == ConnKind::InProcess || (kind == ConnKind::HubLeg && has_noise);
  if (!keeps_run) p.run_commands = false;
  return p;
}

std::uint64_t next_connection_number() {
  static std::atomic<std::uint64_t> counter{1};
  return counter.fetch_add(1);
}

}  // namespace brisel::runner::link
