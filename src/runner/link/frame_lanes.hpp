#pragma once
// The connection's outgoing frames, served in turn: the outbound queue
// (replies, events, pings) is one lane, and every view has a lane for the
// output of its session. The writer takes one message from each lane that
// has one before it comes back to the first, so a view whose session floods
// holds back any other by at most one frame; every lane keeps its order.
// A view's frame never overtakes what the outbound queue held when the
// frame was queued (an attach reply goes before the view's first frames).
// View lanes are short: a view's pump waits for room before it takes the
// next frame from its stream, so a slow link fills the session's own view
// queue, where a full view misses frames and the session never waits.
//
// Everything of one connection runs on one strand: no locks here.
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "runner/link/frame_link.hpp"
#include "runner/link/frames.hpp"
#include "runner/link/start_queue.hpp"
#include "runtime/channel.hpp"

namespace brisel::runner::link {

// Frames of one view queued or being taken from its stream, not yet written.
inline constexpr std::size_t kViewLaneLen = 2;

class FrameLanes {
 public:
  explicit FrameLanes(std::shared_ptr<Outbound> out, std::size_t view_lane_len = kViewLaneLen);

  // Waits for room for one more frame of the view; false once closed.
  boost::asio::awaitable<bool> reserve(const Uuid& view);
  // Gives back a reservation that brought no frame.
  void unreserve(const Uuid& view);
  // Queues a frame of the view, reserved before.
  void push(const Uuid& view, std::string frame);
  // The next message in turn; none once the outbound queue is closed and
  // drained, or the lanes are closed.
  boost::asio::awaitable<std::optional<Message>> next();
  void close();

  std::size_t queued(const Uuid& view) const;

 private:
  struct Frame {
    std::string bytes;
    std::uint64_t after = 0;  // outbound messages that go first
  };
  struct Lane {
    std::deque<Frame> frames;
    std::size_t count = 0;  // queued plus reserved
    std::shared_ptr<runtime::Channel<int>> room = std::make_shared<runtime::Channel<int>>(1);
  };

  std::optional<Message> take_outbound();
  void erase_if_idle(std::map<Uuid, Lane>::iterator it);

  std::shared_ptr<Outbound> out_;
  std::size_t view_lane_len_;
  // Messages taken from the outbound queue so far, wake-ups included.
  std::uint64_t taken_ = 0;
  // The writer waits on the outbound queue; a view frame wakes it with an
  // empty binary message (no frame is empty).
  bool writer_waits_ = false;
  bool closed_ = false;
  std::map<Uuid, Lane> lanes_;
  // Lanes in the order they are served; the nil id is the outbound queue.
  std::deque<Uuid> turn_{Uuid{}};
};

}  // namespace brisel::runner::link
