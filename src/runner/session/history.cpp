#include "runner/session/history.hpp"

#include <algorithm>

namespace brisel::runner::session {

std::string output_frame(const SessionId& id, std::uint64_t seq, std::string_view data) {
  // Built by appending, so the data bytes are written once, not zeroed first.
  std::string f;
  f.reserve(kFrameHeader + data.size());
  f.push_back('\0');
  f.append(reinterpret_cast<const char*>(id.data()), id.size());
  for (int i = 0; i < 8; ++i) f.push_back(static_cast<char>((seq >> (56 - 8 * i)) & 0xFF));
  f.append(data);
  return f;
}

std::uint64_t OutputHistory::push_frame(Bytes frame) {
  std::uint64_t seq = next_++;
  HistoryChunk c{seq, std::move(frame)};
  total_ += c.bytes().size();
  chunks_.push_back(std::move(c));
  while (chunks_.size() >= 2 && total_ > budget_) {
    total_ -= chunks_.front().bytes().size();
    chunks_.pop_front();
  }
  return seq;
}

std::uint64_t OutputHistory::push(const SessionId& id, std::string_view bytes) {
  return push_frame(std::make_shared<const std::string>(output_frame(id, next_, bytes)));
}

std::vector<HistoryChunk> OutputHistory::chunks_since(std::uint64_t first) const {
  std::vector<HistoryChunk> out;
  if (chunks_.empty() || chunks_.back().seq < first) return out;
  auto it = chunks_.begin();
  if (first > chunks_.front().seq) it += static_cast<std::ptrdiff_t>(first - chunks_.front().seq);
  out.assign(it, chunks_.end());
  return out;
}

}  // namespace brisel::runner::session
