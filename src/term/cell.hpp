#pragma once
// The smallest values of the screen model: a colour, the drawing attributes
// and one cell (a column of a row) with its text stored inline.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace brisel::term {

enum class ColorKind : std::uint8_t { Default = 0, Indexed = 1, Rgb = 2 };

// A kind byte and three value bytes; bytes a kind does not use stay 0.
struct Color {
  std::uint8_t kind = 0;
  std::uint8_t v[3] = {0, 0, 0};

  static constexpr Color indexed(std::uint8_t n) { return Color{1, {n, 0, 0}}; }
  static constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return Color{2, {r, g, b}};
  }
  bool is_default() const { return kind == 0; }
  friend bool operator==(const Color& a, const Color& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == 1) return a.v[0] == b.v[0];
    if (a.kind == 2) return a.v[0] == b.v[0] && a.v[1] == b.v[1] && a.v[2] == b.v[2];
    return true;
  }
};

// Mode bits of Attrs.
inline constexpr std::uint8_t kIntensityMask = 0x03;
inline constexpr std::uint8_t kBold = 0x01;
inline constexpr std::uint8_t kDim = 0x02;
inline constexpr std::uint8_t kItalic = 0x04;
inline constexpr std::uint8_t kUnderline = 0x08;
inline constexpr std::uint8_t kInverse = 0x10;

struct Attrs {
  Color fg;
  Color bg;
  std::uint8_t mode = 0;
  std::uint16_t link = 0;

  bool is_default() const { return fg.kind == 0 && bg.kind == 0 && mode == 0 && link == 0; }
  // Colours and mode only (what erased cells take from the pen).
  bool same_look(const Attrs& o) const { return fg == o.fg && bg == o.bg && mode == o.mode; }
  friend bool operator==(const Attrs& a, const Attrs& b) {
    return a.same_look(b) && a.link == b.link;
  }
};

inline constexpr std::uint8_t kCellTextMax = 22;
inline constexpr std::uint8_t kLenMask = 0x1f;
inline constexpr std::uint8_t kWideBit = 0x80;
inline constexpr std::uint8_t kWideContBit = 0x40;

struct Cell;

// The first 12 bytes of a cell (colours, mode, length, link) as one block,
// so that a run of cells written with one pen costs two stores per cell.
struct CellHead {
  std::uint64_t a = 0;
  std::uint32_t b = 0;
  static CellHead ascii(const Attrs& pen);
};

// 34 bytes, no allocation; colours, mode, length and link are the first 12
// bytes (the fast paths copy and compare them as one block). The attribute fields are laid out flat (rather
// than as an Attrs member) so that no padding is spent per cell.
struct Cell {
  Color fg;
  Color bg;
  std::uint8_t mode = 0;
  std::uint8_t len = 0;  // bits 0-4 byte count, bit 7 wide, bit 6 wide continuation
  std::uint16_t link = 0;
  char text[kCellTextMax] = {};

  Attrs attrs() const { return Attrs{fg, bg, mode, link}; }
  void set_attrs(const Attrs& a) {
    fg = a.fg;
    bg = a.bg;
    mode = a.mode;
    link = a.link;
  }
  std::uint8_t byte_count() const { return len & kLenMask; }
  bool has_contents() const { return (len & kLenMask) != 0; }
  bool is_wide() const { return (len & kWideBit) != 0; }
  bool is_wide_continuation() const { return (len & kWideContBit) != 0; }
  std::string_view contents_view() const { return {text, byte_count()}; }
  std::string contents() const { return std::string(contents_view()); }
  // Equal to the default cell: blank, default attributes, no link.
  // Colours, mode, length and link are the first 12 bytes; with every one
  // zero (unused colour bytes always are) the cell is the default cell.
  bool is_default() const {
    std::uint64_t a;
    std::uint32_t b;
    std::memcpy(&a, this, 8);
    std::memcpy(&b, reinterpret_cast<const char*>(this) + 8, 4);
    return (a | b) == 0;
  }
  // Blank as the history lines see it: no text, no flags, default colours.
  bool is_blank_ignoring_link() const {
    return byte_count() == 0 && mode == 0 && fg.kind == 0 && bg.kind == 0;
  }
  bool eq(const Cell& o) const {
    return len == o.len && mode == o.mode && fg == o.fg && bg == o.bg && link == o.link &&
           std::memcmp(text, o.text, byte_count()) == 0;
  }
  // No text, no wide bits, link 0; colours and mode kept.
  void empty() {
    len = 0;
    link = 0;
  }
  // Cell text set to one character (UTF-8 bytes given), with the pen.
  void set_char(const char* utf8, std::uint8_t n, bool wide, const Attrs& pen) {
    std::memcpy(text, utf8, n);
    len = static_cast<std::uint8_t>(n | (wide ? kWideBit : 0));
    set_attrs(pen);
  }
  void set_head(const CellHead& h) {
    std::memcpy(static_cast<void*>(this), &h.a, 8);
    std::memcpy(reinterpret_cast<char*>(this) + 8, &h.b, 4);
  }
  void set_ascii(char c, const Attrs& pen) {
    text[0] = c;
    len = 1;
    set_attrs(pen);
  }
  // Adds a combining character; dropped when the cell holds 18 bytes or more.
  void append_combining(const char* utf8, std::uint8_t n) {
    std::uint8_t count = byte_count();
    if (count >= 18) return;
    std::uint8_t flags = len & (kWideBit | kWideContBit);
    if (count == 0) {
      text[0] = ' ';
      count = 1;
    }
    std::memcpy(text + count, utf8, n);
    len = static_cast<std::uint8_t>((count + n) | flags);
  }
  void make_wide_continuation() {
    *this = Cell{};
    len = kWideContBit;
  }
};

// Put together in registers: going through a Cell on the stack made the
// two wide loads wait on the narrow stores before them.
inline CellHead CellHead::ascii(const Attrs& pen) {
  static_assert(std::endian::native == std::endian::little, "the head's bytes are laid out little-endian");
  std::uint32_t fg = 0, bg = 0;
  std::memcpy(&fg, &pen.fg, 4);
  std::memcpy(&bg, &pen.bg, 4);
  CellHead h;
  h.a = static_cast<std::uint64_t>(fg) | (static_cast<std::uint64_t>(bg) << 32);
  h.b = static_cast<std::uint32_t>(pen.mode) | (1u << 8) | (static_cast<std::uint32_t>(pen.link) << 16);
  return h;
}

static_assert(sizeof(Cell) == 34 && sizeof(Color) == 4 && offsetof(Cell, bg) == 4 && offsetof(Cell, mode) == 8 &&
                  offsetof(Cell, len) == 9 && offsetof(Cell, link) == 10 && offsetof(Cell, text) == 12,
              "the fast paths rely on this layout");

// Column width of a code point: -1 for the non-printable ones (below 32 and
// 127-159), otherwise 0, 1 or 2 from the Unicode width tables. Widths the
// tables give above 2 are reported as they are.
int char_width(char32_t c);

// UTF-8 encoding of a code point; returns the byte count (1-4).
inline std::uint8_t encode_utf8(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

}  // namespace brisel::term
