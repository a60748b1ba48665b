#pragma once
// Plays the hub's side of a runner link in tests and benchmarks: sends
// request, input and resize frames, and reads the runner's frames, keeping
// those a test did not ask for yet so that it can look at them later.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runner/link/frame_link.hpp"
#include "runner/link/frames.hpp"

namespace brisel::runner::link {

// A JSON frame of the runner, looked at: its opcode, "op" or "ev", "id".
struct FrameView {
  std::uint8_t opcode = 0;
  std::string name;  // "op" of a reply, "ev" of an event
  std::uint64_t id = 0;
  std::string json;  // the body
};
std::optional<FrameView> view_frame(std::string_view frame);
// A top-level text or number member of a JSON body, as text.
std::optional<std::string> member_of(std::string_view json, std::string_view key);

class HubDriver {
 public:
  explicit HubDriver(std::unique_ptr<FrameLink> end) : end_(std::move(end)) {}

  boost::asio::awaitable<bool> request(std::string_view json);
  boost::asio::awaitable<bool> order(std::string_view json);
  boost::asio::awaitable<bool> input(const Uuid& session, std::string_view bytes, std::uint64_t number = 0);
  boost::asio::awaitable<bool> resize(std::string_view json);
  boost::asio::awaitable<bool> raw(std::string frame);

  // The next binary frame not yet taken; none once the stream ended.
  boost::asio::awaitable<std::optional<std::string>> next_frame();
  // Reads until the reply with this id; frames passed over stay for later.
  boost::asio::awaitable<std::optional<FrameView>> reply(std::uint64_t id);
  // Reads until an event named `ev`.
  boost::asio::awaitable<std::optional<FrameView>> event(std::string_view ev);
  // Reads until output of the session holds `needle`; gives all output read.
  boost::asio::awaitable<std::optional<std::string>> output_until(const Uuid& session, std::string_view needle);
  // Whether a Close arrived before the end of the stream.
  bool saw_close() const { return saw_close_; }

  void close() { end_->close(); }
  void drop() { end_->abort(); }
  FrameLink& link() { return *end_; }

 private:
  boost::asio::awaitable<std::optional<std::string>> read_one();
  boost::asio::awaitable<std::optional<FrameView>> json_frame(std::uint8_t opcode, std::string_view name,
                                                              std::optional<std::uint64_t> id);
  std::unique_ptr<FrameLink> end_;
  std::deque<std::string> kept_;
  bool saw_close_ = false;
};

}  // namespace brisel::runner::link
