#pragma once
// A parsed value written out again as it is, through a writer: the way to
// rebuild a value with a few members replaced.
#include "wire/value.hpp"
#include "wire/writer.hpp"

namespace brisel::wire {

void copy_value(ValueRef v, Writer& w);

}  // namespace brisel::wire
