#pragma once
// A small strict JSON scanner for the few frame heads the link reads itself
// (the request envelope, the resize record, the head of an outbound frame).
// It checks the whole text and hands back the top-level members or
// elements; nested values are checked and skipped, not built.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisel::runner::link::json {

enum class Kind : std::uint8_t { String, Unsigned, Number, Bool, Null, Object, Array };

struct Value {
  Kind kind = Kind::Null;
  std::string text;      // the unescaped text of a string
  std::uint64_t num = 0;  // the value of an unsigned integer
  std::string_view raw;   // the value's own characters in the input
};

struct Member {
  std::string key;
  Value value;
};

// The members of a text that is one JSON object (white space around it
// allowed), in text order with repeats; none when it is anything else.
std::optional<std::vector<Member>> object_members(std::string_view text);
// The elements of a text that is one JSON array; none otherwise.
std::optional<std::vector<Value>> array_elements(std::string_view text);
// The first non-white-space character, or 0.
char first_char(std::string_view text);

// A UUID in any of the four accepted text forms: 32 hex digits, the
// hyphenated form, that form in braces, or behind "urn:uuid:".
std::optional<std::array<std::uint8_t, 16>> parse_uuid(std::string_view text);
// The lower-case hyphenated form.
std::string uuid_text(const std::array<std::uint8_t, 16>& id);

// Appends `s` as a JSON string with the writer's escape set.
void write_string(std::string& out, std::string_view s);

}  // namespace brisel::runner::link::json
