#pragma once
// Rows of cells and one drawing surface (grid) with its cursor, scroll region
// and bounded scrollback.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "term/cell.hpp"

namespace brisel::term {

class LinkTable;

struct Pos {
  std::uint16_t row = 0;
  std::uint16_t col = 0;
  friend bool operator==(const Pos&, const Pos&) = default;
};

struct Size {
  std::uint16_t rows = 0;
  std::uint16_t cols = 0;
};

inline std::uint16_t sat_add(std::uint16_t a, std::uint32_t b) {
  std::uint32_t v = a + b;
  return v > 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(v);
}
inline std::uint16_t sat_sub(std::uint16_t a, std::uint32_t b) {
  return b >= a ? 0 : static_cast<std::uint16_t>(a - b);
}

class Row {
 public:
  Row() = default;
  explicit Row(std::uint16_t width) : cells_(width), width_(width) {}

  std::uint16_t width() const { return width_; }
  bool wrapped() const { return wrapped_; }
  void set_wrapped(bool w) { wrapped_ = w; }
  std::size_t stored() const { return cells_.size(); }
  std::size_t capacity_bytes() const { return cells_.capacity() * sizeof(Cell); }

  // A column at or beyond the stored cells reads as the default cell.
  const Cell& get(std::size_t col) const {
    static const Cell blank{};
    return col < cells_.size() ? cells_[col] : blank;
  }
  // Mutable access; fills the row to its width first.
  Cell& at(std::size_t col) {
    fill();
    used_ = std::max(used_, static_cast<std::uint16_t>(col + 1));
    return cells_[col];
  }
  Cell* data() {
    fill();
    used_ = width_;
    return cells_.data();
  }
  // Mutable access for writes to columns before `end` only.
  Cell* data_upto(std::size_t end) {
    fill();
    used_ = std::max(used_, static_cast<std::uint16_t>(std::min<std::size_t>(end, width_)));
    return cells_.data();
  }
  void fill() {
    if (cells_.size() < width_) cells_.resize(width_);
  }

  void clear_wide_pair(std::uint16_t col);
  void erase_cell(std::uint16_t col, const Attrs& attrs);
  void insert_cell(std::uint16_t col, const Cell& cell);
  void remove_cell(std::uint16_t col);
  void resize(std::uint16_t width, const Cell& cell);
  void truncate(std::uint16_t width);
  // Every cell set to the default cell, filled to the width, wrapped cleared.
  void clear_default();
  // The row's cells without trailing default cells, same width and mark;
  // `reuse` may donate storage.
  void copy_trimmed_into(Row& out) const;
  std::size_t trimmed_len() const;

  // Plain text of columns start .. start + width - 1.
  void write_contents(std::string& out, std::uint16_t start, std::uint16_t width,
                      bool wrapping) const;
  // Redraw of one row for a fresh terminal; returns the cursor and attributes
  // the terminal is left with.
  std::pair<Pos, Attrs> write_contents_formatted(std::string& out, std::uint16_t start,
                                                 std::uint16_t width, std::uint16_t row,
                                                 bool wrapping, std::optional<Pos> prev_pos,
                                                 std::optional<Attrs> prev_attrs,
                                                 const LinkTable& links) const;

  std::vector<Cell>& cells() {
    used_ = width_;
    return cells_;
  }
  const std::vector<Cell>& cells() const { return cells_; }

 private:
  std::vector<Cell> cells_;
  std::uint16_t width_ = 0;
  // Every cell from here on is a default cell (writers say how far they
  // wrote), so the row's trimmed length needs no search from its end.
  std::uint16_t used_ = 0;
  bool wrapped_ = false;
};

// A row kept in the scrollback: its cells without the trailing default
// cells, packed as runs of equal attributes (a plain run stores one byte per
// one-byte cell), with the row's width and wrapped mark. Scrollback rows
// never change except for the wrapped mark, so they are unpacked only to be
// read.
class PackedRow {
 public:
  PackedRow() = default;
  std::uint16_t width() const { return width_; }
  bool wrapped() const { return wrapped_; }
  void set_wrapped(bool w) { wrapped_ = w; }
  // Number of cells kept (the row's cells up to its last non-default one).
  std::size_t stored() const { return cells_; }
  std::size_t capacity_bytes() const { return bytes_.capacity(); }
  Row unpack() const;
  // Calls f(link) for every link number used by the row's cells.
  template <class F>
  void for_each_link(F f) const {
    std::size_t i = 0;
    while (i < bytes_.size()) {
      const std::uint8_t* h = bytes_.data() + i;
      std::uint16_t count = static_cast<std::uint16_t>(h[0] | (h[1] << 8));
      f(static_cast<std::uint16_t>(h[11] | (h[12] << 8)));
      i += kHeader;
      if (h[13] == kPlain) {
        i += count;
      } else {
        for (std::uint16_t k = 0; k < count; ++k) i += 1u + (bytes_[i] & kLenMask);
      }
    }
  }

  // Packs `row` into `scratch` and then into `out`, whose storage is kept
  // when its capacity fits the packed size within a quarter.
  static void pack(const Row& row, std::vector<std::uint8_t>& scratch, PackedRow& out);

 private:
  static constexpr std::size_t kHeader = 14;
  static constexpr std::uint8_t kPlain = 0;
  static constexpr std::uint8_t kGeneral = 1;
  std::vector<std::uint8_t> bytes_;
  std::uint16_t width_ = 0;
  std::uint16_t cells_ = 0;
  bool wrapped_ = false;
};

// The scrollback: packed rows, oldest first, at most `limit`. Once full, the
// oldest row's slot (and its storage) takes the next row, so a flood of
// output moves no rows and allocates nothing per line.
class Scrollback {
 public:
  explicit Scrollback(std::size_t limit) : limit_(limit) {}
  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  const PackedRow& operator[](std::size_t i) const { return rows_[at(i)]; }
  PackedRow& operator[](std::size_t i) { return rows_[at(i)]; }
  const PackedRow& front() const { return (*this)[0]; }
  const PackedRow& back() const { return (*this)[rows_.size() - 1]; }
  PackedRow& back() { return (*this)[rows_.size() - 1]; }
  // The slot for a new newest row: a fresh one, or the oldest when full.
  PackedRow& push_slot() {
    if (rows_.size() < limit_) return rows_.emplace_back();
    PackedRow& slot = rows_[head_];
    head_ = head_ + 1 == rows_.size() ? 0 : head_ + 1;
    return slot;
  }
  std::size_t capacity() const { return rows_.capacity(); }
  std::size_t limit() const { return limit_; }

  class const_iterator {
   public:
    const_iterator(const Scrollback* s, std::size_t i) : s_(s), i_(i) {}
    const PackedRow& operator*() const { return (*s_)[i_]; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }
   private:
    const Scrollback* s_;
    std::size_t i_;
  };
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, rows_.size()); }

 private:
  std::size_t at(std::size_t i) const {
    const std::size_t k = head_ + i;
    return k < rows_.size() ? k : k - rows_.size();
  }
  std::vector<PackedRow> rows_;
  std::size_t head_ = 0;  // the oldest row once full
  std::size_t limit_;
};

// The rows on view: pointers into the grid and, for rows of the scrollback,
// into unpacked copies held here.
struct VisibleRows {
  std::vector<Row> from_scrollback;
  std::vector<const Row*> rows;
  std::size_t size() const { return rows.size(); }
  const Row* operator[](std::size_t i) const { return rows[i]; }
};

// The rows of a grid in screen order: a view over the grid's row storage.
template <class G, class R>
class GridRows {
 public:
  explicit GridRows(G& g) : g_(&g) {}
  R& operator[](std::size_t i) const { return g_->row(i); }
  std::size_t size() const { return g_->row_count(); }
  class iterator {
   public:
    iterator(G* g, std::size_t i) : g_(g), i_(i) {}
    R& operator*() const { return g_->row(i_); }
    iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator==(const iterator& o) const { return i_ == o.i_; }
   private:
    G* g_;
    std::size_t i_;
  };
  iterator begin() const { return iterator(g_, 0); }
  iterator end() const { return iterator(g_, size()); }

 private:
  G* g_;
};

class Grid {
 public:
  Grid(Size size, std::size_t scrollback_len);

  void allocate_rows();
  bool has_rows() const { return !order_.empty(); }
  void set_size(std::uint16_t rows, std::uint16_t cols);
  Size size() const { return size_; }
  std::uint16_t rows() const { return size_.rows; }
  std::uint16_t cols() const { return size_.cols; }

  Pos pos() const { return pos_; }
  void set_pos(Pos p) { pos_ = p; }
  Pos saved_pos() const { return saved_pos_; }
  std::uint16_t scroll_top() const { return scroll_top_; }
  std::uint16_t scroll_bottom() const { return scroll_bottom_; }
  bool origin_mode() const { return origin_mode_; }
  void set_origin_mode(bool on) { origin_mode_ = on; }
  const Attrs& saved_attrs() const { return saved_attrs_; }

  // Row i of the screen, top first. Scrolling reorders the rows without
  // moving them: row i is rows_[order_[i]].
  Row& row(std::size_t i) { return rows_[order_[i]]; }
  const Row& row(std::size_t i) const { return rows_[order_[i]]; }
  std::size_t row_count() const { return order_.size(); }
  GridRows<Grid, Row> row_list() { return GridRows<Grid, Row>(*this); }
  GridRows<const Grid, const Row> row_list() const { return GridRows<const Grid, const Row>(*this); }
  Row& cursor_row() { return row(pos_.row); }
  const Scrollback& scrollback() const { return scrollback_; }
  Scrollback& scrollback() { return scrollback_; }
  std::size_t scrollback_len() const { return scrollback_.limit(); }
  std::size_t scrollback_offset() const { return scrollback_offset_; }
  void set_scrollback_offset(std::size_t n);
  // The rows on view, top to bottom.
  VisibleRows visible_rows() const;

  // DECSC / DECRC parts kept on the grid.
  void save_cursor(const Attrs& pen) {
    saved_pos_ = pos_;
    saved_origin_mode_ = origin_mode_;
    saved_attrs_ = pen;
  }
  void restore_cursor(Attrs& pen) {
    pos_ = saved_pos_;
    origin_mode_ = saved_origin_mode_;
    std::uint16_t link = pen.link;
    pen = saved_attrs_;
    pen.link = link;
  }

  // Cursor movement.
  bool cursor_in_region() const { return pos_.row >= scroll_top_ && pos_.row <= scroll_bottom_; }
  void cursor_up(std::uint16_t n);
  void cursor_down(std::uint16_t n);
  void cursor_next_line(std::uint16_t n) {
    pos_.col = 0;
    cursor_down(n);
  }
  void cursor_prev_line(std::uint16_t n) {
    pos_.col = 0;
    cursor_up(n);
  }
  void set_cursor(std::uint16_t r, std::uint16_t c);  // 1-based, origin-aware
  void set_scroll_region(std::uint16_t top, std::uint16_t bottom);  // 0-based, checked
  // Line feed: down one row, scrolling at the region's bottom.
  void line_feed();

  void scroll_up(std::uint16_t n);
  void scroll_down(std::uint16_t n);
  void insert_lines(std::uint16_t n);
  void delete_lines(std::uint16_t n);
  void erase_below(const Attrs& pen);
  void erase_above(const Attrs& pen);
  void erase_all(const Attrs& pen);
  void erase_right(const Attrs& pen);
  void erase_left(const Attrs& pen);
  void erase_row(const Attrs& pen);
  void clear();
  void insert_chars(std::uint16_t n);
  void delete_chars(std::uint16_t n);
  void erase_chars(std::uint16_t n, const Attrs& pen);

  // Newest scrollback row's wrapped mark (erase operations clear it).
  void clear_newest_scrollback_wrap() {
    if (!scrollback_.empty()) scrollback_.back().set_wrapped(false);
  }
  // Bytes held by rows and scrollback (for memory measurements).
  std::size_t bytes_held() const;

 private:
  void clear_wrap_above_cursor();
  void push_scrollback(const Row& row);

  // Moves screen row `from` to place `to`, the rows between shifting by one.
  void move_row(std::size_t from, std::size_t to);

  std::vector<Row> rows_;
  std::vector<std::uint16_t> order_;
  Scrollback scrollback_;
  std::vector<std::uint8_t> pack_scratch_;
  std::size_t scrollback_offset_ = 0;
  Size size_;
  Pos pos_;
  Pos saved_pos_;
  std::uint16_t scroll_top_ = 0;
  std::uint16_t scroll_bottom_;
  bool origin_mode_ = false;
  bool saved_origin_mode_ = false;
  Attrs saved_attrs_;
};

}  // namespace brisel::term
