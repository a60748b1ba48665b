#pragma once
// The session's recent output: numbered chunks under a byte budget, and the
// tag-0 frames that carry output to views.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runner/session/types.hpp"

namespace brisel::runner::session {

inline constexpr std::size_t kFrameHeader = 25;
inline constexpr std::size_t kMaxFrameData = 65494;
inline constexpr std::uint64_t kHistoryBudget = 262144;

// Builds one output frame: tag 0, the session id, the big-endian sequence
// number, then the bytes. Callers that send it keep to kMaxFrameData bytes.
std::string output_frame(const SessionId& id, std::uint64_t seq, std::string_view data);

// One kept chunk. Its bytes live inside the frame that carried them, so the
// history and every view share one buffer.
struct HistoryChunk {
  std::uint64_t seq = 0;
  Bytes frame;
  std::string_view bytes() const { return std::string_view(*frame).substr(kFrameHeader); }
};

class OutputHistory {
 public:
  explicit OutputHistory(std::uint64_t budget = kHistoryBudget, std::uint64_t next = 1)
      : budget_(budget), next_(next) {}

  // Keeps a finished frame (header included); answers its sequence number,
  // which must be the one the frame carries (use next_seq()).
  std::uint64_t push_frame(Bytes frame);
  // Keeps plain bytes; the frame is built here for the given session.
  std::uint64_t push(const SessionId& id, std::string_view bytes);

  std::uint64_t next_seq() const { return next_; }
  std::uint64_t base_seq() const { return chunks_.empty() ? next_ : chunks_.front().seq; }
  std::uint64_t total_bytes() const { return total_; }
  std::size_t chunk_count() const { return chunks_.size(); }
  // Kept chunks numbered at least `first`, oldest first (shared, not copied).
  std::vector<HistoryChunk> chunks_since(std::uint64_t first) const;

 private:
  std::deque<HistoryChunk> chunks_;
  std::uint64_t budget_;
  std::uint64_t total_ = 0;
  std::uint64_t next_;
};

}  // namespace brisel::runner::session
