#pragma once
// What Tail and Watch views share: the view's cell (revision, length,
// document, state) that the follow loop writes and the file requests read,
// and the activity a view reports when its file changes.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "protocol/records.hpp"
#include "protocol/replies.hpp"
#include "runtime/clock.hpp"
#include "wire/uuid.hpp"

namespace brisel::runner::file_view {

struct WatchSection {
  std::string hash;
  std::string title;
  std::uint32_t lines = 0;
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const WatchSection&, const WatchSection&) = default;
};

// One published content of a Watch, read-only once built and shared by
// every reader of that revision.
struct WatchDocument {
  std::string text;
  std::vector<WatchSection> sections;
  std::optional<std::string> source;  // HTML: the file's own text
  // The decoded forms of the text that picture references are also looked
  // up in, computed at the first picture read.
  const std::vector<std::string>& references() const;

 private:
  mutable std::once_flag refs_once_;
  mutable std::vector<std::string> refs_;
};
using DocumentRef = std::shared_ptr<const WatchDocument>;

struct ViewCell {
  std::uint64_t rev = 0;
  std::uint64_t len = 0;
  DocumentRef document;
  protocol::FileState state = protocol::FileState::ok;
};

class SharedFileView {
 public:
  SharedFileView(std::string path, protocol::FileMode mode, bool whole_machine);

  const std::string& path() const { return path_; }
  protocol::FileMode mode() const { return mode_; }
  bool whole_machine() const { return whole_machine_; }
  protocol::TextFormat format() const { return format_; }

  ViewCell cell() const;
  // Stores all four; whether any differs (the document by identity).
  bool replace(ViewCell next);
  // Sets the state alone; the state it had.
  protocol::FileState set_state(protocol::FileState s);
  protocol::FileView snapshot() const;

  // Unix ms of the last change seen in the file; 0 until the first report.
  std::atomic<std::uint64_t> last_change{0};

 private:
  const std::string path_;
  const protocol::FileMode mode_;
  const bool whole_machine_;
  const protocol::TextFormat format_;
  mutable std::mutex mu_;
  ViewCell cell_;
};
using ViewRef = std::shared_ptr<SharedFileView>;

// Reports a view's file changes as activity events, at most one a second.
class FileActivity {
 public:
  FileActivity(wire::Uuid session_id, ViewRef view, runtime::Clock& clock, std::function<void(std::string)> send)
      : session_id_(std::move(session_id)), view_(std::move(view)), clock_(clock), send_(std::move(send)) {}
  void report(std::optional<std::int64_t> modified_ms);

 private:
  wire::Uuid session_id_;
  ViewRef view_;
  runtime::Clock& clock_;
  std::function<void(std::string)> send_;
  std::uint64_t last_sent_ = 0;
  std::uint64_t last_modified_ = 0;
  std::optional<runtime::Clock::steady_point> last_sent_at_;
};

}  // namespace brisel::runner::file_view
