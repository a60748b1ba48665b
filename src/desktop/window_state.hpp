#pragma once
// The main window's saved place: window-state.json in the home folder.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.hpp"

namespace brisel::desktop::window_state {

struct WinState {
  std::int32_t x = 0, y = 0;
  std::uint32_t w = 0, h = 0;
  bool maximized = false;
  bool operator==(const WinState&) const = default;
};

struct Rect {
  std::int32_t x = 0, y = 0;
  std::uint32_t w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};

std::optional<std::filesystem::path> path();
Result<WinState> read(std::string_view bytes);
std::string render(const WinState& s);
std::optional<WinState> load();
void write(const std::optional<std::filesystem::path>& file, const WinState& s);
// Places the saved rectangle wholly on the monitor it overlaps most, or on
// the fall-back monitor when it overlaps none.
Rect fit(Rect saved, const std::vector<Rect>& monitors, std::size_t fallback);

}  // namespace brisel::desktop::window_state
