// Feeds arbitrary bytes to the first look at a JSON frame body and to the
// name check: neither may crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "transport/envelope.hpp"
#include "transport/names.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)brisel::transport::Envelope::deserialize(text);
  (void)brisel::transport::FrameTag::deserialize(text);
  (void)brisel::transport::validate_name(text);
  return 0;
}
