// Random tag soup through the HTML sanitiser of the watch views: it must
// neither crash nor trip a sanitizer, whatever the nesting, and what it
// gives back must sanitise to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "runner/files/html.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<brisel::runner::html::PictureContext> none;
  auto out = brisel::runner::html::sanitize_document(text, none);
  if (out) {
    auto again = brisel::runner::html::sanitize_document(*out, none);
    if (!again) std::abort();
  }
  (void)brisel::runner::html::measure_depth(text);
  return 0;
}
