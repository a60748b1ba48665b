#include <utf8proc.h>

#include "term/cell.hpp"

namespace brisel::term {

int char_width(char32_t c) {
  if (c < 32 || (c >= 127 && c < 160)) return -1;
  if (c < 127) return 1;
  if (c > 0x10FFFF) return 1;
  return utf8proc_charwidth(static_cast<utf8proc_int32_t>(c));
}

}  // namespace brisel::term
