#include "term/grid.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace brisel::term {

namespace {
// Sizes of 0 would leave no row or column to put the cursor on; one is the least.
Size at_least_one(Size s) {
  return Size{std::max<std::uint16_t>(s.rows, 1), std::max<std::uint16_t>(s.cols, 1)};
}
void erase_with(Cell& c, const Attrs& pen) {
  c = Cell{};
  c.fg = pen.fg;
  c.bg = pen.bg;
  c.mode = pen.mode;
}
}  // namespace

// ---- Row ----

void Row::clear_wide_pair(std::uint16_t col) {
  if (col >= cells_.size()) return;
  const Cell& c = cells_[col];
  if (c.is_wide()) {
    if (col + 1u < cells_.size()) cells_[col + 1].empty();
  } else if (c.is_wide_continuation()) {
    if (col > 0) cells_[col - 1].empty();
  }
}

void Row::erase_cell(std::uint16_t col, const Attrs& attrs) {
  fill();
  if (col >= cells_.size()) return;
  bool was_wide = cells_[col].is_wide();
  clear_wide_pair(col);
  erase_with(cells_[col], attrs);
  used_ = std::max(used_, static_cast<std::uint16_t>(col + 1));
  if (col + 1u == width_ || (was_wide && col + 2u == width_)) wrapped_ = false;
}

void Row::insert_cell(std::uint16_t col, const Cell& cell) {
  fill();
  if (width_ == 0xFFFF) return;
  std::size_t at = std::min<std::size_t>(col, cells_.size());
  cells_.insert(cells_.begin() + static_cast<std::ptrdiff_t>(at), cell);
  ++width_;
  used_ = cell.is_default() ? std::min<std::uint16_t>(used_ + 1, width_) : width_;
  wrapped_ = false;
}

void Row::remove_cell(std::uint16_t col) {
  fill();
  if (col >= cells_.size()) return;
  clear_wide_pair(col);
  cells_.erase(cells_.begin() + col);
  --width_;
  used_ = std::min(used_, width_);
  wrapped_ = false;
}

void Row::resize(std::uint16_t width, const Cell& cell) {
  const bool grows = width > cells_.size();
  cells_.resize(width, cell);
  used_ = grows && !cell.is_default() ? width : std::min(used_, width);
  width_ = width;
  wrapped_ = false;
}

void Row::truncate(std::uint16_t width) {
  if (cells_.size() > width) cells_.resize(width);
  used_ = std::min(used_, width);
  width_ = width;
  wrapped_ = false;
  if (!cells_.empty() && cells_.size() == width && cells_.back().is_wide()) cells_.back().empty();
}

void Row::clear_default() {
  // The default cell is all zero bytes, and the cells from used_ on are
  // default already.
  static_assert(std::is_trivially_copyable_v<Cell>);
  const std::size_t k = std::min<std::size_t>(used_, cells_.size());
  if (k != 0) std::memset(static_cast<void*>(cells_.data()), 0, k * sizeof(Cell));
  fill();
  used_ = 0;
  wrapped_ = false;
}

std::size_t Row::trimmed_len() const {
  std::size_t n = std::min<std::size_t>(used_, cells_.size());
  while (n > 0 && cells_[n - 1].is_default()) --n;
  return n;
}

void Row::copy_trimmed_into(Row& out) const {
  std::size_t n = trimmed_len();
  out.cells_.assign(cells_.begin(), cells_.begin() + static_cast<std::ptrdiff_t>(n));
  out.used_ = static_cast<std::uint16_t>(n);
  out.width_ = width_;
  out.wrapped_ = wrapped_;
}

void Row::write_contents(std::string& out, std::uint16_t start, std::uint16_t width,
                         bool wrapping) const {
  std::size_t endcol = std::min<std::size_t>(std::size_t(start) + width, width_);
  std::size_t written_to = start;
  bool any = false;
  for (std::size_t col = start; col < endcol; ++col) {
    const Cell& c = get(col);
    if (c.has_contents()) {
      if (col > written_to) out.append(col - written_to, ' ');
      out.append(c.contents_view());
      any = true;
      written_to = col + (c.is_wide() ? 2 : 1);
    }
    if (c.is_wide()) ++col;
  }
  if (!any && wrapping) out.push_back('\n');
}

// ---- PackedRow ----

namespace {
bool same_attrs(const Cell& a, const Cell& b) {
  // Colours and mode (the first 9 bytes) and the link.
  std::uint64_t x, y;
  std::memcpy(&x, &a, 8);
  std::memcpy(&y, &b, 8);
  return x == y && a.mode == b.mode && a.link == b.link;
}
}  // namespace

void PackedRow::pack(const Row& row, std::vector<std::uint8_t>& scratch, PackedRow& out) {
  const std::size_t n = row.trimmed_len();
  const Cell* cells = row.cells().data();
  // Room for the worst case (a run per cell, each of the longest text), so
  // that the runs are written without a size check per byte; the scratch
  // keeps its size between rows.
  const std::size_t room = n * (kHeader + 1 + kLenMask);
  if (scratch.size() < room) scratch.resize(room);
  std::uint8_t* const base = scratch.data();
  std::uint8_t* w = base;
  std::size_t i = 0;
  while (i < n) {
    const Cell& first = cells[i];
    std::uint8_t* h = w;
    w += kHeader;
    // Colours and mode are the cell's first 9 bytes; the link follows them
    // here, without the length byte between.
    std::memcpy(h + 2, &first, 9);
    h[11] = static_cast<std::uint8_t>(first.link & 0xFF);
    h[12] = static_cast<std::uint8_t>(first.link >> 8);
    const bool plain = first.len == 1;
    h[13] = plain ? kPlain : kGeneral;
    std::size_t j = i;
    if (plain) {
      const std::size_t limit = std::min<std::size_t>(n, i + 0xFFFF);
      // A plain cell of the run has exactly the first cell's 12 leading bytes.
      std::uint64_t key_a;
      std::uint32_t key_b;
      std::memcpy(&key_a, &first, 8);
      std::memcpy(&key_b, reinterpret_cast<const char*>(&first) + 8, 4);
      while (j < limit) {
        std::uint64_t a;
        std::uint32_t b;
        std::memcpy(&a, &cells[j], 8);
        std::memcpy(&b, reinterpret_cast<const char*>(&cells[j]) + 8, 4);
        if (a != key_a || b != key_b) break;
        *w++ = static_cast<std::uint8_t>(cells[j].text[0]);
        ++j;
      }
    } else {
      while (j < n && j - i < 0xFFFF && cells[j].len != 1 && same_attrs(cells[j], first)) {
        *w++ = cells[j].len;
        const std::uint8_t nb = cells[j].byte_count();
        std::memcpy(w, cells[j].text, nb);
        w += nb;
        ++j;
      }
    }
    h[0] = static_cast<std::uint8_t>((j - i) & 0xFF);
    h[1] = static_cast<std::uint8_t>((j - i) >> 8);
    i = j;
  }
  const std::size_t need = static_cast<std::size_t>(w - base);
  const std::size_t cap = out.bytes_.capacity();
  if (cap < need || cap > need + need / 4) {
    std::vector<std::uint8_t> fresh;
    out.bytes_.swap(fresh);
    out.bytes_.reserve(need);
  }
  out.bytes_.assign(base, w);
  out.width_ = row.width();
  out.cells_ = static_cast<std::uint16_t>(n);
  out.wrapped_ = row.wrapped();
}

Row PackedRow::unpack() const {
  Row row;
  row.resize(width_, Cell{});
  row.cells().resize(cells_);
  Cell* cells = row.cells().data();
  std::size_t c = 0, i = 0;
  while (i < bytes_.size() && c < cells_) {
    const std::uint8_t* h = bytes_.data() + i;
    std::uint16_t count = static_cast<std::uint16_t>(h[0] | (h[1] << 8));
    Cell proto{};
    std::memcpy(&proto.fg, h + 2, 4);
    std::memcpy(&proto.bg, h + 6, 4);
    proto.mode = h[10];
    proto.link = static_cast<std::uint16_t>(h[11] | (h[12] << 8));
    const bool plain = h[13] == kPlain;
    i += kHeader;
    for (std::uint16_t k = 0; k < count && c < cells_; ++k, ++c) {
      Cell& cell = cells[c];
      cell = proto;
      if (plain) {
        cell.len = 1;
        cell.text[0] = static_cast<char>(bytes_[i++]);
      } else {
        cell.len = bytes_[i++];
        std::uint8_t nb = cell.len & kLenMask;
        std::memcpy(cell.text, bytes_.data() + i, nb);
        i += nb;
      }
    }
  }
  row.set_wrapped(wrapped_);
  return row;
}

// ---- Grid ----

Grid::Grid(Size size, std::size_t scrollback_len)
    : scrollback_(scrollback_len), size_(at_least_one(size)) {
  scroll_bottom_ = static_cast<std::uint16_t>(size_.rows - 1);
}

void Grid::allocate_rows() {
  if (!order_.empty()) return;
  rows_.reserve(size_.rows);
  order_.reserve(size_.rows);
  for (std::uint16_t i = 0; i < size_.rows; ++i) {
    rows_.emplace_back(size_.cols);
    order_.push_back(i);
  }
}

void Grid::set_size(std::uint16_t rows, std::uint16_t cols) {
  Size s = at_least_one(Size{rows, cols});
  if (scroll_bottom_ + 1u == size_.rows) scroll_bottom_ = static_cast<std::uint16_t>(s.rows - 1);
  size_ = s;
  if (!order_.empty()) {
    // Storage back in screen order, then grown or cut at the bottom.
    std::vector<Row> in_order;
    in_order.reserve(std::max<std::size_t>(order_.size(), s.rows));
    for (std::uint16_t i : order_) in_order.push_back(std::move(rows_[i]));
    rows_ = std::move(in_order);
    for (Row& r : rows_) r.resize(s.cols, Cell{});
    while (rows_.size() < s.rows) rows_.emplace_back(s.cols);
    if (rows_.size() > s.rows) rows_.resize(s.rows);
    order_.resize(rows_.size());
    for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = static_cast<std::uint16_t>(i);
  }
  if (scroll_bottom_ >= s.rows) scroll_bottom_ = static_cast<std::uint16_t>(s.rows - 1);
  if (scroll_bottom_ < scroll_top_) scroll_top_ = 0;
  pos_.row = std::min<std::uint16_t>(pos_.row, s.rows - 1);
  saved_pos_.row = std::min<std::uint16_t>(saved_pos_.row, s.rows - 1);
  pos_.col = std::min<std::uint16_t>(pos_.col, s.cols - 1);
  saved_pos_.col = std::min<std::uint16_t>(saved_pos_.col, s.cols - 1);
}

void Grid::set_scrollback_offset(std::size_t n) {
  scrollback_offset_ = std::min(n, scrollback_.size());
}

VisibleRows Grid::visible_rows() const {
  VisibleRows out;
  out.rows.reserve(size_.rows);
  std::size_t k = std::min<std::size_t>(scrollback_offset_, size_.rows);
  out.from_scrollback.reserve(k);
  for (std::size_t i = scrollback_.size() - scrollback_offset_; out.from_scrollback.size() < k; ++i)
    out.from_scrollback.push_back(scrollback_[i].unpack());
  for (const Row& r : out.from_scrollback) out.rows.push_back(&r);
  for (std::size_t i = 0; i < order_.size() && out.rows.size() < size_.rows; ++i) out.rows.push_back(&row(i));
  return out;
}

void Grid::cursor_up(std::uint16_t n) {
  bool inside = cursor_in_region();
  std::uint16_t r = sat_sub(pos_.row, n);
  if (inside && r < scroll_top_) r = scroll_top_;
  pos_.row = r;
}

void Grid::cursor_down(std::uint16_t n) {
  bool inside = cursor_in_region();
  std::uint16_t r = sat_add(pos_.row, n);
  std::uint16_t limit = inside ? scroll_bottom_ : static_cast<std::uint16_t>(size_.rows - 1);
  pos_.row = std::min(r, limit);
}

void Grid::set_cursor(std::uint16_t r, std::uint16_t c) {
  std::uint16_t row = sat_sub(r, 1);
  if (origin_mode_) {
    row = std::min(sat_add(row, scroll_top_), scroll_bottom_);
  } else {
    row = std::min<std::uint16_t>(row, size_.rows - 1);
  }
  pos_.row = row;
  pos_.col = std::min<std::uint16_t>(sat_sub(c, 1), size_.cols - 1);
}

void Grid::set_scroll_region(std::uint16_t top, std::uint16_t bottom) {
  if (top < bottom) {
    scroll_top_ = top;
    scroll_bottom_ = bottom;
  } else {
    scroll_top_ = 0;
    scroll_bottom_ = static_cast<std::uint16_t>(size_.rows - 1);
  }
  // Home, as xterm: the region's top only in origin mode.
  pos_ = Pos{origin_mode_ ? scroll_top_ : std::uint16_t{0}, 0};
}

void Grid::line_feed() {
  bool inside = cursor_in_region();
  std::uint16_t r = sat_add(pos_.row, 1);
  if (inside) {
    if (r > scroll_bottom_) {
      pos_.row = scroll_bottom_;
      scroll_up(1);
      return;
    }
    pos_.row = r;
  } else {
    pos_.row = std::min<std::uint16_t>(r, size_.rows - 1);
  }
}

void Grid::push_scrollback(const Row& row) {
  PackedRow::pack(row, pack_scratch_, scrollback_.push_slot());
  if (scrollback_offset_ > 0)
    scrollback_offset_ = std::min(scrollback_offset_ + 1, scrollback_.size());
}

void Grid::scroll_up(std::uint16_t n) {
  if (order_.empty()) return;
  std::uint16_t m = std::min<std::uint16_t>(n, size_.rows - scroll_top_);
  bool feeds = scroll_top_ == 0 && scroll_bottom_ + 1u == size_.rows && scrollback_.limit() > 0;
  // Region is scroll_top..scroll_bottom; when the top lies below the bottom
  // (never for a checked region) only the top row is recycled.
  std::size_t first = scroll_top_;
  std::size_t last = std::max<std::size_t>(scroll_bottom_ + 1u, first + 1);
  // Rows recycled a second time are blank already: one pass over at most the
  // region's rows, then one rotation of the row order.
  std::size_t k = std::min<std::size_t>(m, last - first);
  for (std::size_t i = 0; i < k; ++i) {
    Row& r = row(first + i);
    if (feeds) push_scrollback(r);
    r.clear_default();
  }
  std::rotate(order_.begin() + static_cast<std::ptrdiff_t>(first),
              order_.begin() + static_cast<std::ptrdiff_t>(first + k),
              order_.begin() + static_cast<std::ptrdiff_t>(last));
}

void Grid::scroll_down(std::uint16_t n) {
  if (order_.empty() || scroll_bottom_ < scroll_top_) return;
  std::size_t first = scroll_top_, last = scroll_bottom_ + 1u;
  std::size_t k = std::min<std::size_t>(n, last - first);  // more repetitions change nothing
  if (k == 0) return;
  std::rotate(order_.begin() + static_cast<std::ptrdiff_t>(first),
              order_.begin() + static_cast<std::ptrdiff_t>(last - k),
              order_.begin() + static_cast<std::ptrdiff_t>(last));
  for (std::size_t i = 0; i < k; ++i) row(first + i).clear_default();
  row(last - 1).set_wrapped(false);
}

void Grid::move_row(std::size_t from, std::size_t to) {
  auto at = [&](std::size_t i) { return order_.begin() + static_cast<std::ptrdiff_t>(i); };
  if (from < to) {
    std::rotate(at(from), at(from + 1), at(to + 1));
  } else if (to < from) {
    std::rotate(at(to), at(from), at(from + 1));
  }
}

void Grid::insert_lines(std::uint16_t n) {
  if (order_.empty()) return;
  std::uint16_t m = std::min(n, size_.rows);
  std::size_t b = scroll_bottom_, c = pos_.row;
  for (std::uint16_t i = 0; i < m; ++i) {
    // The row at the bottom becomes a blank row at the cursor's row.
    row(b).clear_default();
    move_row(b, std::min(c, order_.size() - 1));
    row(b).set_wrapped(false);
  }
}

void Grid::delete_lines(std::uint16_t n) {
  if (order_.empty()) return;
  std::uint16_t m = std::min<std::uint16_t>(n, sat_sub(size_.rows, pos_.row));
  std::size_t c = pos_.row;
  // A blank row goes in just below the bottom, then the cursor's row goes:
  // the removed row is the blank one (recycled) at its new place.
  std::size_t p = std::min<std::size_t>(scroll_bottom_ + 1u, order_.size());
  for (std::uint16_t i = 0; i < m; ++i) {
    if (c < p) {
      row(c).clear_default();
      move_row(c, p - 1);
    } else if (c > p) {
      row(c - 1).clear_default();
      move_row(c - 1, p);
    }
  }
}

void Grid::clear_wrap_above_cursor() {
  if (pos_.row == 0)
    clear_newest_scrollback_wrap();
  else
    row(pos_.row - 1u).set_wrapped(false);
}

namespace {
void erase_whole(Row& r, const Attrs& pen) {
  Cell* c = r.data();
  Cell blank{};
  blank.fg = pen.fg;
  blank.bg = pen.bg;
  blank.mode = pen.mode;
  std::fill(c, c + r.width(), blank);
  r.set_wrapped(false);
}
}  // namespace

void Grid::erase_below(const Attrs& pen) {
  for (std::size_t i = pos_.row + 1u; i < order_.size(); ++i) erase_whole(row(i), pen);
  erase_right(pen);
}

void Grid::erase_above(const Attrs& pen) {
  for (std::size_t i = 0; i < pos_.row && i < order_.size(); ++i) erase_whole(row(i), pen);
  clear_newest_scrollback_wrap();
  erase_left(pen);
}

void Grid::erase_all(const Attrs& pen) {
  for (Row& r : rows_) erase_whole(r, pen);
  clear_newest_scrollback_wrap();
}

void Grid::erase_right(const Attrs& pen) {
  Row& r = cursor_row();
  for (std::uint16_t c = pos_.col; c < size_.cols; ++c) r.erase_cell(c, pen);
  if (pos_.col == 0) clear_wrap_above_cursor();
}

void Grid::erase_left(const Attrs& pen) {
  Row& r = cursor_row();
  std::uint16_t last = std::min<std::uint16_t>(pos_.col, size_.cols - 1);
  for (std::uint32_t c = 0; c <= last; ++c) r.erase_cell(static_cast<std::uint16_t>(c), pen);
}

void Grid::erase_row(const Attrs& pen) {
  Row& r = cursor_row();
  for (std::uint16_t c = 0; c < size_.cols; ++c) r.erase_cell(c, pen);
  r.set_wrapped(false);
  clear_wrap_above_cursor();
}

void Grid::clear() {
  for (Row& r : rows_) r.clear_default();
  pos_ = Pos{};
  saved_pos_ = Pos{};
  scroll_top_ = 0;
  scroll_bottom_ = static_cast<std::uint16_t>(size_.rows - 1);
  origin_mode_ = false;
}

void Grid::insert_chars(std::uint16_t n) {
  Row& r = cursor_row();
  r.fill();
  std::uint16_t c = pos_.col;
  // Beyond cols insertions push nothing but blanks off the end.
  std::uint16_t m = std::min<std::uint16_t>(n, static_cast<std::uint16_t>(size_.cols));
  if (c < r.width() && r.get(c).is_wide_continuation()) {
    for (std::uint16_t i = 0; i < m; ++i) {
      r.cells()[c].len &= static_cast<std::uint8_t>(~kWideContBit);
      r.insert_cell(c, Cell{});
      r.cells()[c].len |= kWideContBit;
    }
  } else {
    for (std::uint16_t i = 0; i < m; ++i) r.insert_cell(c, Cell{});
  }
  r.truncate(size_.cols);
}

void Grid::delete_chars(std::uint16_t n) {
  Row& r = cursor_row();
  r.fill();
  std::uint16_t c = pos_.col;
  std::uint16_t m = std::min<std::uint16_t>(n, sat_sub(size_.cols, c));
  if (m > 0) {
    // Removing m cells one by one only ever touches the pair of the first
    // and of the last removed cell.
    r.clear_wide_pair(c);
    if (m > 1) r.clear_wide_pair(static_cast<std::uint16_t>(c + m - 1));
    auto& cells = r.cells();
    cells.erase(cells.begin() + c, cells.begin() + c + m);
  }
  r.resize(size_.cols, Cell{});
}

void Grid::erase_chars(std::uint16_t n, const Attrs& pen) {
  Row& r = cursor_row();
  std::uint32_t end = std::min<std::uint32_t>(size_.cols, std::uint32_t(pos_.col) + n);
  for (std::uint32_t c = pos_.col; c < end; ++c) r.erase_cell(static_cast<std::uint16_t>(c), pen);
}

std::size_t Grid::bytes_held() const {
  std::size_t total = sizeof(Grid) + rows_.capacity() * sizeof(Row) + order_.capacity() * 2;
  for (const Row& r : rows_) total += r.capacity_bytes();
  total += (scrollback_.capacity() - scrollback_.size()) * sizeof(PackedRow);
  for (const PackedRow& r : scrollback_) total += sizeof(PackedRow) + r.capacity_bytes();
  return total;
}

}  // namespace brisel::term
