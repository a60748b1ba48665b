#pragma once
// A UUID as 16 bytes. Read from any of the four text forms (32 hex digits;
// 8-4-4-4-12 with hyphens; that in braces; that after "urn:uuid:"), hex in
// either case; always written as the 36-character lower-case form.
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace brisel::wire {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // The error is the reason alone (the caller prefixes it).
  static Result<Uuid> parse(std::string_view text);
  std::string to_string() const;
  void append_to(std::string& out) const;
  // Writes the kTextLen characters of the written form to `out`.
  static constexpr std::size_t kTextLen = 36;
  void format(char* out) const;
  bool is_nil() const { return bytes == std::array<std::uint8_t, 16>{}; }

  friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

}  // namespace brisel::wire
