#pragma once
// A strict, non-allocating-where-possible JSON scanner for the first look at
// a frame body: it reads strings and numbers, skips every other value whole,
// and reports errors with their line and column.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brisel::transport::detail {

// A scalar met where a member's value was expected.
struct Scalar {
  enum class Kind { Null, Bool, Unsigned, Signed, Float, String, Array, Object } kind = Kind::Null;
  bool b = false;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  std::string s;
};

// The value met, as error texts name it: "integer `5`", "string \"x\"", "map".
std::string describe(const Scalar& v);

class JsonPeek {
 public:
  explicit JsonPeek(std::string_view text) : text_(text) {}

  // Every call answers false after setting error(); the first error stays.
  void skip_ws();
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return at_end() ? '\0' : text_[pos_]; }
  void bump() { ++pos_; }
  bool expect(char c, std::string_view what);

  bool read_string(std::string& out);
  // Reads any value: scalars fully, arrays and objects skipped (validated)
  // and reported by kind only.
  bool read_value(Scalar& out, int depth);
  bool skip_value(int depth);

  // Sets the error with the position of the last byte looked at.
  bool fail(std::string_view message);
  const std::string& error() const { return error_; }

 private:
  bool read_number(Scalar& out);
  bool read_literal(std::string_view word);
  bool skip_container(char open, int depth);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string error_;
};

// Nesting deeper than this fails with "recursion limit exceeded".
inline constexpr int kMaxDepth = 127;

}  // namespace brisel::transport::detail
