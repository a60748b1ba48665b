#pragma once
// One recent conversation as an agent's reader gives it, for the list of
// recent conversations: Claude Code's from its history, Codex's from its
// rollouts.
#include <cstdint>
#include <string>
#include <string_view>

namespace brisel::agent_state {

// Where a folder lives, by how its text is written: "/..." is Wsl, a drive
// letter and ":" is Win, anything else Unknown.
enum class MachineKind : std::uint8_t { Wsl = 0, Win = 1, Unknown = 2 };
const char* machine_text(MachineKind k);
MachineKind machine_of(std::string_view folder);

struct RecentEntry {
  std::string conversation;  // Claude Code session id, Codex thread id
  std::string folder;
  std::string last_prompt;  // line breaks made spaces
  std::string title;
  std::string title_fallback;
  std::int64_t last_ts = 0;  // Unix ms
  std::int64_t first_ts = 0;
  std::uint32_t count = 0;  // prompts
  MachineKind machine = MachineKind::Unknown;
  friend bool operator==(const RecentEntry&, const RecentEntry&) = default;
};

}  // namespace brisel::agent_state
