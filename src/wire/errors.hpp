#pragma once
// Every reading error text of the record codec is built here, so that the
// texts stay byte-exact in one place.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "wire/value.hpp"

namespace brisel::wire {

// The value met, as the error texts name it: "integer `5`", "map", ...
std::string describe(ValueRef v);

// A float in the shortest form that reads back, always with a point or an
// exponent: 7.0, 2.5, -0.0, 1e20, 1.5e-7.
std::string format_float(double d);
void append_float(std::string& out, double d);

namespace errors {
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
// The list ended before member k; `expected` is e.g. "struct variant Request::Kill".
std::string too_short(std::size_t k, std::string_view expected, std::size_t members);
// Elements left over after the last member.
std::string too_long(std::size_t given, std::size_t members);
std::string invalid_type(ValueRef found, std::string_view wanted);
std::string invalid_value(ValueRef found, std::string_view wanted);
std::string invalid_value_text(std::string_view found, std::string_view wanted);
std::string invalid_length(std::size_t n, std::string_view wanted);
std::string uuid(std::string_view reason);
std::string unknown_variant(std::string_view text, std::span<const std::string_view> choices);
}  // namespace errors

}  // namespace brisel::wire
