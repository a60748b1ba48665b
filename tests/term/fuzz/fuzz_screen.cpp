// libFuzzer target: any byte stream through the parser and the screen, cut
// into blocks at arbitrary places; the formatted screen fed to a fresh screen
// of the same size must give the same cells, cursor and pen, and memory
// stays bounded.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "../term_helpers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brisel::term;
  if (size < 3) return 0;
  auto rows = static_cast<std::uint16_t>(1 + data[0] % 40);
  auto cols = static_cast<std::uint16_t>(1 + data[1] % 120);
  std::size_t block = 1 + data[2] % 64;
  std::string_view in(reinterpret_cast<const char*>(data + 3), size - 3);

  testing::Term t(rows, cols, 50);
  for (std::size_t at = 0; at < in.size(); at += block) t.feed(in.substr(at, block));

  std::string why = testing::round_trip_diff(t.screen());
  if (!why.empty()) {
    std::fprintf(stderr, "round trip differs: %s\n", why.c_str());
    std::abort();
  }
  // Rows, 50 scrollback rows, the link table and the tab stops.
  std::size_t bound = (std::size_t(rows) * 3 + 50) * (cols + 8) * sizeof(Cell) + 1024 * 2400 + 65536;
  if (t.screen().bytes_held() > bound) {
    std::fprintf(stderr, "screen holds %zu bytes\n", t.screen().bytes_held());
    std::abort();
  }
  return 0;
}
