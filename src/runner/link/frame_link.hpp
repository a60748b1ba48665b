#pragma once
// A duplex link of whole messages between the runner and its peer. The
// in-memory implementation joins the in-process hub to the runner; a
// WebSocket implementation serves network legs. Connection code sees only
// this interface, so it does not care which one it talks through.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>

namespace brisel::runner::link {

enum class MessageKind : std::uint8_t { Binary, Text, Ping, Pong, Close };

// One WebSocket-like message. A binary message is exactly one frame.
struct Message {
  MessageKind kind = MessageKind::Binary;
  std::string bytes;

  static Message binary(std::string b) { return Message{MessageKind::Binary, std::move(b)}; }
  static Message ping() { return Message{MessageKind::Ping, {}}; }
  static Message close() { return Message{MessageKind::Close, {}}; }
};

class FrameLink {
 public:
  virtual ~FrameLink() = default;
  // The next message from the peer; none once the stream has ended (the
  // peer dropped its end, or this end was aborted).
  virtual boost::asio::awaitable<std::optional<Message>> receive() = 0;
  // Waits for room within the link's budget; false once the peer can no
  // longer take messages.
  virtual boost::asio::awaitable<bool> send(Message m) = 0;
  // Clean end: the peer receives a Close, then the end of the stream.
  virtual void close() = 0;
  // Broken end: the peer sees the stream end without a Close, and its sends
  // fail from now on.
  virtual void abort() = 0;
};

}  // namespace brisel::runner::link
