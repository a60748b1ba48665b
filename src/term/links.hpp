#pragma once
// Hyperlinks (OSC 8): cells carry a 16-bit number, the table maps numbers to
// the link's parameter text and URI. Numbers are slot positions plus one;
// slots are freed but never removed, so numbers held by cells stay valid.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisel::term {

struct Link {
  std::string params;
  std::string uri;
};

class LinkTable {
 public:
  static constexpr std::size_t kMaxSlots = 1024;
  static constexpr std::size_t kMaxParams = 256;
  static constexpr std::size_t kMaxUri = 2048;

  // Stores a new link in the first free slot or a new one; none when full.
  std::optional<std::uint16_t> insert(std::string_view params, std::string_view uri);
  // The number of an equal link already stored, or 0.
  std::uint16_t find(std::string_view params, std::string_view uri) const;
  // The entry of a number, or null for 0, a number beyond the table or a free slot.
  const Link* get(std::uint16_t number) const;
  void free(std::uint16_t number);
  std::size_t slots() const { return slots_.size(); }
  bool full() const;
  void clear() { slots_.clear(); }

  // The OSC 8 change between two link numbers.
  void write_diff(std::string& out, std::uint16_t prev_link, std::uint16_t new_link) const;

 private:
  std::vector<std::optional<Link>> slots_;
};

}  // namespace brisel::term
