#pragma once
// The compact JSON writer: no blanks, members in the order they are given.
// Texts escape '"', '\\', \b \t \n \f \r and every other control character
// as \u00XX (lower-case hex); everything else, '/' and non-ASCII included,
// is written as it is. Floats use the shortest form that reads back.
#include <cstdint>
#include <string>
#include <string_view>

namespace brisel::wire {

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void begin_object() {
    sep();
    out_ += '{';
    comma_ = false;
  }
  void end_object() {
    out_ += '}';
    comma_ = true;
  }
  void begin_list() {
    sep();
    out_ += '[';
    comma_ = false;
  }
  void end_list() {
    out_ += ']';
    comma_ = true;
  }
  // A member's name; its value follows.
  void key(std::string_view name);
  void string(std::string_view s);
  // A text known to hold no byte that needs an escape (a formatted UUID).
  void plain_string(std::string_view s);
  void uinteger(std::uint64_t v);
  void sinteger(std::int64_t v);
  void floating(double v);  // not finite: null
  void boolean(bool b) {
    sep();
    out_ += b ? "true" : "false";
    comma_ = true;
  }
  void null() {
    sep();
    out_ += "null";
    comma_ = true;
  }
  // A value already written as JSON text elsewhere.
  void raw(std::string_view json) {
    sep();
    out_ += json;
    comma_ = true;
  }

  std::string& out() { return out_; }

 private:
  void sep() {
    if (comma_) out_ += ',';
  }
  void append_string(std::string_view s);
  bool put_quoted(std::string_view s, char tail);

  std::string& out_;
  bool comma_ = false;
};

}  // namespace brisel::wire
