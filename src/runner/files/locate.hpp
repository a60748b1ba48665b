#pragma once
// Where a text a Tail view shows lies in its file. The view's rows differ
// from the file's lines (wrapping, removed escapes, expanded tabs, growth
// since), so this searches rather than computes: it decodes the file's end
// as the Tail does and takes the match nearest to the place the client gave.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runner/files/browse.hpp"
#include "runner/files/decode.hpp"

namespace brisel::runner::locate {

inline constexpr std::uint64_t kWindow = 8u << 20;
inline constexpr std::chrono::seconds kTimeLimit{5};
inline constexpr std::size_t kTimeCheckLines = 1024;
inline constexpr std::uint64_t kCountChunk = 1u << 20;

struct FileAt {
  std::uint64_t row = 0;  // 1-based file line
  std::uint32_t col = 0;  // 1-based character in that line, a tab counting one
  friend bool operator==(const FileAt&, const FileAt&) = default;
};

// The search's time budget, from a start taken once the file is open.
struct TimeLimit {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::chrono::steady_clock::time_point start;
  bool spent() const { return now() - start >= kTimeLimit; }
};

// The text's lines with tabs expanded; none when it is only white space.
std::optional<std::vector<std::string>> needle_lines(std::string_view text);
std::string expand_tabs(std::string_view line);
// Drops colour sequences (ESC up to "m") and carriage returns.
std::string strip_styles(std::string_view output);
// 1-based character position in `line` of byte `p` of its tab-expanded form.
std::uint32_t column_of(std::string_view line, std::size_t p);
// `following`: the lines after `line` in the file, nearest first.
std::optional<std::uint32_t> match_lines(std::string_view line, const std::deque<std::string_view>& following,
                                         const std::vector<std::string>& needles, std::optional<std::uint32_t> near_col);

struct Hit {
  std::size_t index = 0;  // in the window's lines
  std::uint32_t col = 0;
};
std::optional<Hit> search_from_end(const std::vector<std::string_view>& lines, const std::vector<std::string>& needles,
                                   bool partial_first, std::uint32_t from_end, std::optional<std::uint32_t> near_col,
                                   const TimeLimit& limit);
// Line feeds in the file's bytes [from, to), read in 1 MiB pieces.
std::optional<std::uint64_t> count_newlines(int fd, decode::TextEncoding encoding, std::uint64_t from,
                                            std::uint64_t to, const TimeLimit& limit);

struct NotFound {
  friend bool operator==(const NotFound&, const NotFound&) = default;
};
using LocateResult = std::variant<browse::RootCheckFailure, NotFound, FileAt>;

struct LocateInput {
  std::string path;
  std::optional<std::vector<std::string>> roots;  // none: the whole machine
  std::string text;
  std::uint32_t from_end = 0;
  std::optional<std::uint32_t> near_col;
};
// Blocking: runs on a file-system worker.
LocateResult locate_in_file(const LocateInput& in, std::function<std::chrono::steady_clock::time_point()> now);

}  // namespace brisel::runner::locate
