#pragma once
// Synchronized-update framing: cuts a session's output so that a whole
// frame (begin marker to end marker) reaches the screen and the views in one
// block, and holds back for a short time a tail that stops inside an escape
// sequence, a UTF-8 character or a begin marker. Times are given by the
// caller (the session loop's clock).
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisel::runner::sync_frame {

using Instant = std::chrono::steady_clock::time_point;

inline constexpr std::string_view kBegin = "\033[?2026h";
inline constexpr std::string_view kEnd = "\033[?2026l";
inline constexpr std::size_t kFrameLimit = 524288;
inline constexpr std::size_t kTailLimit = 8192;
inline constexpr std::chrono::milliseconds kHoldTime{12};

struct SyncFramer {
  std::string pending;
  std::string held;
  std::optional<Instant> held_since;
  std::optional<Instant> pending_since;
  bool in_frame = false;
  // Where the search for the end marker resumes inside an open frame.
  std::size_t frame_scanned = 0;

  // When the session loop should call sync_frame_tick; none when nothing waits.
  std::optional<Instant> deadline() const;
};

std::vector<std::string> split_sync_frames(SyncFramer& f, std::string_view bytes, Instant now);
// The same, handing each released block on as it is cut; a block that opens
// nothing is passed on in place, a view into `bytes` valid during the call.
using SyncSink = std::function<void(std::string_view)>;
void split_sync_frames(SyncFramer& f, std::string_view bytes, Instant now, const SyncSink& emit);
std::optional<std::string> sync_frame_tick(SyncFramer& f, Instant now);
std::optional<std::string> flush_sync_frames(SyncFramer& f);
// Length of the tail of `pending` to keep back outside a frame.
std::size_t tail_to_keep(std::string_view pending);

}  // namespace brisel::runner::sync_frame
