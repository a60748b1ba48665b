#include "agent_state/recent_entry.hpp"

namespace brisel::agent_state {

const char* machine_text(MachineKind k) {
  switch (k) {
    case MachineKind::Wsl: return "wsl";
    case MachineKind::Win: return "win";
    default: return "unknown";
  }
}

MachineKind machine_of(std::string_view p) {
  if (p.starts_with("/")) return MachineKind::Wsl;
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (p.size() >= 2 && letter(p[0]) && p[1] == ':') return MachineKind::Win;
  return MachineKind::Unknown;
}

}  // namespace brisel::agent_state
