#pragma once
// The Watch view: one document file (text, Markdown or HTML) read again
// only once a change has settled, cut into sections, published under a
// revision that moves only when the bytes do, and fetched by clients in
// pieces that each fit one frame.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "protocol/records.hpp"
#include "runner/files/browse.hpp"
#include "runner/files/file_view.hpp"
#include "runner/files/html.hpp"
#include "runner/files/tail.hpp"

namespace brisel::runner::watch {

using namespace std::chrono_literals;
using file_view::DocumentRef;
using file_view::WatchDocument;
using file_view::WatchSection;

inline constexpr std::chrono::milliseconds kPeriod{200};
inline constexpr std::chrono::milliseconds kQuiet{200};
inline constexpr std::chrono::seconds kReadAnyway{1};
inline constexpr std::chrono::seconds kBusyLimit{2};
inline constexpr std::uint64_t kLargest = 4'194'304;
inline constexpr std::uint32_t kLinesPerSection = 200;
inline constexpr std::size_t kMostSections = 1024;
inline constexpr std::size_t kLongestTitle = 256;

protocol::TextFormat format_of_path(std::string_view path);
// The first 8 bytes of the SHA-256 of `bytes` in lower-case hex.
std::string short_hash(std::string_view bytes);
std::vector<WatchSection> split_sections(std::string_view text, protocol::TextFormat format);
DocumentRef text_document(std::string text, protocol::TextFormat format);
DocumentRef html_document(std::string sanitised, std::string source);

struct FileStamp {
  std::optional<browse::FileId> identity;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

struct WatchState {
  std::optional<std::int64_t> modified_ms;
  std::optional<FileStamp> stamp;
  tail::FileCheck check;  // the path inside the roots of that moment
  std::optional<html::PictureContext> pictures;
  std::optional<std::chrono::nanoseconds> busy_for;
  struct Pending {
    std::chrono::nanoseconds since_first{0};
    std::chrono::nanoseconds quiet{0};
  };
  std::optional<Pending> pending = Pending{kReadAnyway, {}};  // the first step reads at once
  std::uint64_t rev = 0;
  std::uint64_t len = 0;
  DocumentRef document;
  protocol::FileState state = protocol::FileState::ok;
  std::optional<std::string> content_hash;
  std::optional<std::string> published_hash;
  protocol::TextFormat format = protocol::TextFormat::text;
  std::chrono::nanoseconds step = kPeriod;

  file_view::ViewCell cell() const { return {rev, len, document, state}; }
};

// One step; blocking. Reading the file only through `check`'s handle.
void read_step(WatchState& st);

// What a client's piece request gets.
struct PartData {
  std::vector<protocol::FileSection> sections;
  std::string text;
  bool more = false;
  std::uint32_t next = 0;
  std::uint32_t total = 0;
};
struct Stale {
  std::uint64_t rev = 0;
};
struct NoContent {};
using PartRead = std::variant<PartData, Stale, NoContent>;

PartRead read_part(const file_view::SharedFileView& view, std::uint64_t rev, const protocol::FilePart& part,
                   std::size_t budget);

// The "file_changed" event of the view's current values.
std::string changed_event(const wire::Uuid& session_id, const file_view::SharedFileView& view);

}  // namespace brisel::runner::watch
