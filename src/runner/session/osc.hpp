#pragma once
// Finds bells and the OSC sequences the runner acts on (titles,
// notifications, Codex state reports) in a program's output stream.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runner/session/types.hpp"

namespace brisel::runner::session {

enum class CodexReport : std::uint8_t { Working, Blocked, Done, Error, Idle, Clear };
const char* codex_report_name(CodexReport r);

namespace osc {
struct Title {
  std::string text;
  friend bool operator==(const Title&, const Title&) = default;
};
struct Bell {
  friend bool operator==(const Bell&, const Bell&) = default;
};
struct Notification {
  std::string text;
  std::uint32_t osc = 0;
  friend bool operator==(const Notification&, const Notification&) = default;
};
struct CodexState {
  CodexReport state = CodexReport::Clear;
  std::optional<std::string> kind;  // "auth", "question" or "permission"
  friend bool operator==(const CodexState&, const CodexState&) = default;
};
}  // namespace osc

using OscRecord = std::variant<osc::Title, osc::Bell, osc::Notification, osc::CodexState>;

// The scanner's state, kept across chunks so a sequence may be split.
struct OscScanner {
  std::uint8_t phase = 0;
  std::uint32_t number = 0;
  bool capture = false;
  std::string buffer;  // at most 512 bytes

  // Scans one chunk and appends what it finds, in order.
  void scan(std::string_view chunk, std::vector<OscRecord>& out);
  void reset();
};

// Decides what one finished sequence means to the runner; empties the record.
std::optional<OscRecord> classify_osc(OscScanner& rec);

// UTF-8 with invalid sequences replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Title glyphs: a spinner (Braille patterns, U+25D0..U+25D3) means working,
// U+2733..U+273D means idle.
TitleState title_state_of(std::string_view title);

// One complete sequence found by the diagnostics probe.
struct ProbedOsc {
  std::string osc;      // text up to the first ";"
  const char* term;     // "BEL" or "ST"
  std::string payload;  // the whole text
};
std::vector<ProbedOsc> probe_osc(std::string_view chunk);

}  // namespace brisel::runner::session
