#pragma once
// The error of a file-system operation: an error code, and a text of the
// program's own where one is fixed (else the system's text).
#include <string>
#include <system_error>

namespace brisel::config_common {

struct IoError {
  std::error_code code;
  std::string text;

  static IoError os(std::error_code ec) { return IoError{ec, {}}; }
  static IoError of(std::errc kind, std::string text) {
    return IoError{std::make_error_code(kind), std::move(text)};
  }
  std::string message() const { return text.empty() ? code.message() : text; }
};

}  // namespace brisel::config_common
