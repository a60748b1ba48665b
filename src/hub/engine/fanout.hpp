#pragma once
// The hub's routing state towards app legs: per runner the legs that follow
// it, each with its own bounded queue of frames; the count of unread
// sessions kept in the file "attention"; and the link generations per runner.
// Deliveries never wait: a leg whose queue is full is cut off instead of
// holding up the runner's link.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/channel.hpp"

namespace brisel::hub {

// Frames queued for one app leg.
inline constexpr std::size_t kLegQueueLen = 256;
using FrameQueue = runtime::Channel<std::string>;

// The number of sessions marked unread on all runners, mirrored into a file.
class AttentionCount {
 public:
  // Writes "0" to the file (a failure is ignored: the count lives on in memory).
  explicit AttentionCount(std::filesystem::path file);
  // Looks at one runner frame passed on to its legs: an "unread" event adds
  // or removes its (runner, session) pair.
  void on_runner_frame(std::string_view runner, std::string_view frame);
  // Every pair of the runner leaves (its link ended).
  void drop_runner(std::string_view runner);
  std::size_t count() const;
  const std::filesystem::path& file() const { return file_; }

 private:
  void write(std::size_t n) const;
  std::filesystem::path file_;
  mutable std::mutex mu_;
  std::set<std::pair<std::string, std::string>> unread_;
};

class Fanout {
 public:
  struct Subscription {
    std::uint64_t number = 0;
    std::shared_ptr<FrameQueue> queue;
  };

  explicit Fanout(std::shared_ptr<AttentionCount> attention = nullptr) : attention_(std::move(attention)) {}

  Subscription subscribe(const std::string& runner);
  void unsubscribe(const std::string& runner, std::uint64_t number);
  // One frame to the one leg with that number.
  void push(const std::string& runner, std::uint64_t number, std::string_view frame);
  // One frame to every leg of the runner (the attention count sees it first).
  void to_app_legs(const std::string& runner, std::string_view frame);
  // Whether a leg other than `number` follows the runner.
  bool has_other_leg(const std::string& runner, std::uint64_t number) const;
  // Takes every leg off the runner (its newest link ended); their queues end.
  void drop_runner(const std::string& runner);
  std::size_t legs_of(const std::string& runner) const;

  const std::shared_ptr<AttentionCount>& attention() const { return attention_; }

  // Generations of runner links: 1 for the first link of an id, then 2, 3...
  std::uint64_t next_generation(const std::string& runner);
  std::uint64_t generation(const std::string& runner) const;
  // When `generation` is still the runner's newest link: takes every leg off
  // the runner and drops its attention marks, and answers true. A late end of
  // a replaced link leaves what its successor set up in place.
  bool end_runner_link(const std::string& runner, std::uint64_t generation);

 private:
  struct Entry {
    std::shared_ptr<FrameQueue> queue;
    std::uint64_t number;
  };
  // False when the entry is to be removed.
  static bool offer(const Entry& e, const std::string& runner, std::string_view frame);

  mutable std::mutex mu_;
  std::map<std::string, std::vector<Entry>, std::less<>> subs_;
  std::atomic<std::uint64_t> counter_{0};
  std::shared_ptr<AttentionCount> attention_;
  mutable std::mutex gen_mu_;
  std::map<std::string, std::uint64_t, std::less<>> generations_;
};

}  // namespace brisel::hub
