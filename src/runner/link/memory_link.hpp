#pragma once
// The in-memory link: two ends joined by one pipe each way. Each pipe holds
// at most a byte budget of queued messages (64 KiB); a sender waits for room,
// which is the back-pressure a slow reader puts on a fast writer. A single
// message larger than the whole budget passes only through an empty pipe, so
// that it is neither split nor stuck forever.
#include <cstddef>
#include <memory>
#include <utility>

#include "runner/link/frame_link.hpp"

namespace brisel::runner::link {

inline constexpr std::size_t kLinkBudget = 64 * 1024;

class MemoryPipe;

class MemoryLink final : public FrameLink {
 public:
  MemoryLink(std::shared_ptr<MemoryPipe> in, std::shared_ptr<MemoryPipe> out);
  ~MemoryLink() override;
  MemoryLink(const MemoryLink&) = delete;
  MemoryLink& operator=(const MemoryLink&) = delete;

  boost::asio::awaitable<std::optional<Message>> receive() override;
  boost::asio::awaitable<bool> send(Message m) override;
  void close() override;
  void abort() override;

  // Bytes queued towards the peer and not yet received.
  std::size_t queued_out() const;

 private:
  std::shared_ptr<MemoryPipe> in_;
  std::shared_ptr<MemoryPipe> out_;
};

// Two joined ends; what one sends the other receives.
std::pair<std::unique_ptr<MemoryLink>, std::unique_ptr<MemoryLink>> memory_link_pair(
    std::size_t budget = kLinkBudget);

}  // namespace brisel::runner::link
