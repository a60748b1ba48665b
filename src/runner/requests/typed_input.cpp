#include "runner/requests/typed_input.hpp"

#include <charconv>

namespace brisel::runner::typed {
namespace {

constexpr char kEsc = 0x1B;

// Position just past a string ended by ESC "\" (or BEL when allowed), or 0.
std::size_t string_end(std::string_view b, std::size_t from, bool bel_ends) {
  for (std::size_t i = from; i < b.size(); ++i) {
    if (bel_ends && b[i] == 0x07) return i + 1;
    if (b[i] == kEsc) return i + 1 < b.size() && b[i + 1] == '\\' ? i + 2 : 0;
  }
  return 0;
}

// Whether the control sequence is a report, given its parts.
bool csi_is_report(std::string_view params, std::string_view inter, char final, std::string_view after) {
  char marker = 0;
  if (!params.empty() && (params[0] == '<' || params[0] == '=' || params[0] == '>' || params[0] == '?')) {
    marker = params[0];
    params.remove_prefix(1);
  }
  if (inter == "$" && final == 'y') return true;
  if (!inter.empty()) return false;
  auto nums = csi_params(params);
  if (marker == 0) {
    if ((final == 'I' || final == 'O') && params.empty()) return true;
    if (final == 'M' && params.empty() && after.size() >= 3) {
      int b = static_cast<unsigned char>(after[0]) - 32;
      return (b & 32) && (b & 3) == 3 && !(b & 64);
    }
    if (final == 'R') return nums.size() == 2 && !(nums[0] == 1 && nums[1] >= 2 && nums[1] <= 16);
    return final == 'n' || final == 't';
  }
  if (marker == '?' && (final == 'R' || final == 'n' || final == 'u')) return true;
  if ((marker == '>' || marker == '?') && final == 'c') return true;
  if (marker == '<' && (final == 'M' || final == 'm')) return !nums.empty() && (nums[0] & 0x63) == 0x23;
  return false;
}

}  // namespace

std::vector<std::uint32_t> csi_params(std::string_view text) {
  std::vector<std::uint32_t> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find(';', start);
    std::string_view piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!piece.empty() && piece[0] == '+') piece.remove_prefix(1);
    std::uint32_t v = 0;
    auto r = std::from_chars(piece.data(), piece.data() + piece.size(), v);
    out.push_back(!piece.empty() && r.ec == std::errc() && r.ptr == piece.data() + piece.size() ? v : 0);
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

bool has_typed_input(std::string_view b) {
  std::size_t i = 0;
  while (i < b.size()) {
    if (i + 1 >= b.size() || b[i] != kEsc) return true;
    char kind = b[i + 1];
    if (kind == 'P' || kind == '_' || kind == ']') {
      if (b.size() - i < 3) return true;
      std::size_t end = string_end(b, i + 2, kind == ']');
      if (end == 0) return true;
      i = end;
      continue;
    }
    if (kind != '[') return true;
    std::size_t p = i + 2;
    std::size_t ps = p;
    while (p < b.size() && b[p] >= 0x30 && b[p] <= 0x3F) ++p;
    std::size_t is = p;
    while (p < b.size() && b[p] >= 0x20 && b[p] <= 0x2F) ++p;
    if (p >= b.size() || b[p] < 0x40 || b[p] > 0x7E) return true;
    char final = b[p];
    std::string_view after = b.substr(p + 1);
    if (!csi_is_report(b.substr(ps, is - ps), b.substr(is, p - is), final, after)) return true;
    i = p + 1;
    // The 3-byte mouse report carries its three bytes after the final.
    if (final == 'M' && is == ps && p == is) i += 3;
  }
  return false;
}

}  // namespace brisel::runner::typed
