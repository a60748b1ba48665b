#pragma once
// File bytes to text for the file views: UTF-8 or UTF-16 in either order,
// told by a byte-order mark or the first two bytes; invalid bytes become
// U+FFFD, never an error; text holding U+0000 is binary. The Tail's decoder
// also keeps only colour sequences and writes terminal line ends.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brisel::runner::decode {

enum class TextEncoding : std::uint8_t { Utf8 = 0, Utf16Le = 1, Utf16Be = 2 };

struct Sniffed {
  TextEncoding encoding = TextEncoding::Utf8;
  std::size_t mark = 0;
  friend bool operator==(const Sniffed&, const Sniffed&) = default;
};
// From the first bytes of a file (up to 4).
Sniffed sniff_encoding(std::string_view first);

class TextDecoder {
 public:
  explicit TextDecoder(TextEncoding e = TextEncoding::Utf8, bool mid_char = false) : encoding_(e), mid_char_(mid_char) {}
  void feed(std::string_view chunk, std::string& out);
  void feed_utf8(std::string_view chunk, std::string& out);
  void feed_utf16(std::string_view chunk, std::string& out);
  std::string take_pending() { return std::exchange(pending_, {}); }
  const std::string& pending() const { return pending_; }
  bool mid_char() const { return mid_char_; }
  TextEncoding encoding() const { return encoding_; }

 private:
  TextEncoding encoding_;
  bool mid_char_;
  std::string pending_;
};

// The whole of a file's bytes as text; none when binary.
std::optional<std::string> decode_text(std::string_view bytes);

class TailDecoder {
 public:
  explicit TailDecoder(TextEncoding e = TextEncoding::Utf8, bool mid_char = false) : text_(e, mid_char) {}
  // Appends terminal output for the chunk; true once the content is binary.
  bool feed(std::string_view chunk, std::string& out);
  bool binary() const { return binary_; }

 private:
  enum class Esc : std::uint8_t { Ground, Escape, Intermediate, Csi, ControlString, ControlStringEscape };
  void emit(char32_t c, std::string& out);
  void step(char32_t c, std::string& out);

  TextDecoder text_;
  Esc esc_ = Esc::Ground;
  std::string params_;
  bool overflow_ = false;
  bool binary_ = false;
};

}  // namespace brisel::runner::decode
