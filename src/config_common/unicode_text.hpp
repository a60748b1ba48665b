#pragma once
// Small Unicode helpers over UTF-8 text, shared by the name and setting checks.
#include <optional>
#include <string>
#include <string_view>

namespace brisel::config_common::text {

// Unicode White_Space property.
bool is_white_space(char32_t c);

// Whether `s` is well-formed UTF-8 (no surrogates, no overlong forms).
bool valid_utf8(std::string_view s);

// Decodes one scalar value at `pos`, advancing it; none (and one byte
// skipped) for an ill-formed sequence.
std::optional<char32_t> next_scalar(std::string_view s, std::size_t& pos);

// Whether `s` holds at least one letter or digit of any script (Unicode
// categories L and N); punctuation, symbols and emoji do not count.
bool has_alphanumeric(std::string_view s);

// `s` without Unicode White_Space at both ends (ill-formed bytes count as
// ordinary characters).
std::string_view trim_white_space(std::string_view s);

// Text in double quotes with quotes, backslashes and control characters
// escaped, as names are shown in error texts.
std::string quoted(std::string_view s);

}  // namespace brisel::config_common::text
