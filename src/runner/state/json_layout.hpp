#pragma once
// Layout helpers over the record codec's compact JSON: the indented layout
// the runner's own state files are written in, and a copy of a parsed value
// into a writer (to rebuild a value with a few members replaced).
#include <string>
#include <string_view>

#include "wire/copy_value.hpp"

namespace brisel::runner {

// Two spaces per level, one member or element per line, ": " after a key,
// empty arrays and objects as "[]" and "{}", no line break at the end.
std::string indent_json(std::string_view compact);

// Writes `v` as it is.
using wire::copy_value;

}  // namespace brisel::runner
