#pragma once
// Page channels: every frame a page leg carries down to a page becomes a
// short script for that page's webview. Small frames travel inside the
// script; large ones are parked here and fetched with brisel_channel_fetch.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace brisel::desktop {

inline constexpr std::size_t kInlineJsonLimit = 8192;
inline constexpr std::size_t kInlineRawLimit = 1024;

// The page-side object the shell's start-up script defines in the top frame.
inline constexpr std::string_view kShellObject = "window.__BRISEL_SHELL__";

struct FrameBody {
  enum class Kind { Json, Raw } kind = Kind::Raw;
  std::string bytes;  // JSON text, or raw bytes
};

class Frames {
 public:
  // Index 0 registers the channel and answers true; a later index answers
  // whether the channel is registered.
  bool note_channel(std::string_view owner, std::uint32_t callback, std::uint64_t index);
  std::uint32_t park(std::string_view owner, FrameBody body);
  // The parked frame, handed out once and only to its owner.
  std::optional<FrameBody> take(std::string_view owner, std::uint32_t id);
  void forget(std::string_view owner);
  std::size_t parked_count() const;

 private:
  struct Parked {
    std::string owner;
    FrameBody body;
  };
  mutable std::mutex mu_;
  std::map<std::uint32_t, Parked> parked_;
  std::set<std::pair<std::string, std::uint32_t>> channels_;
  std::atomic<std::uint32_t> next_id_{0};
};

bool is_web_pane_label(std::string_view label);

// The script that hands `body` to the channel's callback, or an error text.
std::string inline_script(std::uint32_t callback, std::uint64_t index, const FrameBody& body);
// The script that fetches parked frame `id` and hands it to the callback.
std::string fetch_script(std::uint32_t callback, std::uint64_t index, std::uint32_t id);

// The script to run in the owner's webview, or none when the frame is dropped
// (a web pane's channel, or a later frame of a channel whose page is gone).
std::optional<std::string> deliver_frame(std::string_view owner, std::uint32_t callback, std::uint64_t index,
                                         FrameBody body, Frames& frames);

}  // namespace brisel::desktop
