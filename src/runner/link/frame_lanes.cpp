#include "runner/link/frame_lanes.hpp"

namespace brisel::runner::link {

namespace asio = boost::asio;

namespace {
bool wake_up(const Message& m) { return m.kind == MessageKind::Binary && m.bytes.empty(); }
}  // namespace

FrameLanes::FrameLanes(std::shared_ptr<Outbound> out, std::size_t view_lane_len)
    : out_(std::move(out)), view_lane_len_(view_lane_len == 0 ? 1 : view_lane_len) {}

asio::awaitable<bool> FrameLanes::reserve(const Uuid& view) {
  for (;;) {
    if (closed_) co_return false;
    Lane& lane = lanes_[view];
    if (lane.count < view_lane_len_) {
      ++lane.count;
      co_return true;
    }
    auto room = lane.room;
    auto token = co_await room->recv();
    if (!token) co_return false;
  }
}

void FrameLanes::unreserve(const Uuid& view) {
  auto it = lanes_.find(view);
  if (it == lanes_.end() || it->second.count == 0) return;
  --it->second.count;
  it->second.room->try_send(1);
  erase_if_idle(it);
}

void FrameLanes::push(const Uuid& view, std::string frame) {
  if (closed_) return;
  Lane& lane = lanes_[view];
  // What the outbound queue holds now goes first.
  lane.frames.push_back(Frame{std::move(frame), taken_ + out_->size()});
  if (lane.frames.size() == 1) turn_.push_back(view);
  if (lane.count < lane.frames.size()) lane.count = lane.frames.size();
  if (writer_waits_) {
    writer_waits_ = false;
    out_->try_send(Message::binary({}));
  }
}

std::optional<Message> FrameLanes::take_outbound() {
  while (auto m = out_->try_recv()) {
    ++taken_;
    if (!wake_up(*m)) return m;
  }
  return std::nullopt;
}

void FrameLanes::erase_if_idle(std::map<Uuid, Lane>::iterator it) {
  if (it->second.count == 0 && it->second.frames.empty()) lanes_.erase(it);
}

asio::awaitable<std::optional<Message>> FrameLanes::next() {
  for (;;) {
    if (closed_) co_return std::nullopt;
    // One pass: each lane in turn, the first that has something it may send.
    for (std::size_t k = 0, n = turn_.size(); k < n; ++k) {
      Uuid key = turn_.front();
      turn_.pop_front();
      if (key == Uuid{}) {
        turn_.push_back(key);
        if (auto m = take_outbound()) co_return m;
        continue;
      }
      auto it = lanes_.find(key);
      if (it == lanes_.end() || it->second.frames.empty()) continue;
      Lane& lane = it->second;
      if (lane.frames.front().after > taken_) {
        // Outbound messages queued before this frame are still waiting.
        turn_.push_back(key);
        continue;
      }
      Message m = Message::binary(std::move(lane.frames.front().bytes));
      lane.frames.pop_front();
      if (lane.count > 0) --lane.count;
      lane.room->try_send(1);
      if (!lane.frames.empty()) turn_.push_back(key);
      else erase_if_idle(it);
      co_return m;
    }
    // Nothing to send: wait on the outbound queue, which a view frame wakes.
    writer_waits_ = true;
    auto m = co_await out_->recv();
    writer_waits_ = false;
    if (!m) co_return std::nullopt;
    ++taken_;
    if (!wake_up(*m)) co_return m;
  }
}

void FrameLanes::close() {
  closed_ = true;
  for (auto& [id, lane] : lanes_) lane.room->close();
}

std::size_t FrameLanes::queued(const Uuid& view) const {
  auto it = lanes_.find(view);
  return it == lanes_.end() ? 0 : it->second.frames.size();
}

}  // namespace brisel::runner::link
