#pragma once
// The check of names that people give and other people see.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace brisel::transport {

// Why a name was refused: a sentence for people and a code for programs.
struct NameRefusal {
  std::string message;
  std::string code;
  bool operator==(const NameRefusal&) const = default;
};

inline constexpr std::size_t kNameMaxChars = 64;
inline constexpr std::size_t kNameMaxBytes = 252;

// The trimmed name, or the refusal (name_empty, name_too_long, name_control).
std::variant<std::string, NameRefusal> validate_name(std::string_view name);

// A name another program reported, made fit to show: without the characters
// validate_name refuses (and bytes that are not UTF-8), trimmed, at most 64
// characters; none when nothing is left.
std::optional<std::string> clean_display_name(std::string_view name);

}  // namespace brisel::transport
