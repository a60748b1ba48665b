#pragma once
// The Tail view's read step: the end of a file and everything appended to it
// as terminal text, with dim notice lines for what happens to the file (cut
// short, replaced, gone, back, binary, written faster than shown).
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runner/files/browse.hpp"
#include "runner/files/decode.hpp"

namespace brisel::runner::tail {

inline constexpr std::uint64_t kShownAtOpen = 65'536;
inline constexpr std::uint64_t kBacklog = 262'144;
inline constexpr std::uint64_t kBudget = 262'144;  // per step, refilled per second
inline constexpr std::chrono::milliseconds kPeriod{500};

enum class Notice : std::uint8_t { FileReplaced, FileTruncated, FileUnavailable, FileBack, SkippedAhead, BinaryContent, NotAnswering };
// The message of a failed file check, as the views show it.
std::string_view failure_text(browse::RootCheckFailure f);
// One notice line (the caller starts it on a line of its own).
std::string notice_line(std::string_view text);
// What the follow loop writes when a step does not answer in time.
std::string not_answering_chunk();

struct Reader {
  std::optional<browse::FileId> identity;
  decode::TailDecoder decoder;
  browse::OpenFile file;
  std::uint64_t offset = 0;
  bool sniffed = false;
  bool binary_noticed = false;
  decode::TextEncoding encoding = decode::TextEncoding::Utf8;
};

// How the step reaches the file: the check of the path inside the roots.
using FileCheck = std::function<Result<browse::OpenFile, browse::RootCheckFailure>()>;

struct TailState {
  std::optional<std::int64_t> modified_ms;
  std::optional<Reader> reader;
  FileCheck check;
  std::uint64_t budget = kBudget;
  bool started = false;
  bool at_line_start = true;
};

struct StepResult {
  std::string output;
  std::optional<std::int64_t> modified_ms;
};

// One step; blocking. `elapsed` since the previous step's start refills the
// reading budget.
StepResult read_step(TailState& state, std::chrono::nanoseconds elapsed);

// Reads up to `n` bytes at `offset` (fewer at the end of the file); none on
// an error.
std::optional<std::string> read_at(int fd, std::uint64_t offset, std::uint64_t n);

}  // namespace brisel::runner::tail
