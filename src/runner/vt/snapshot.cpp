// The attach snapshot: one byte stream that brings an attaching view up to
// date, held under the wire ceiling of the attach reply.
#include <algorithm>

#include "runner/vt/session_screen.hpp"
#include "runtime/log.hpp"

namespace brisel::runner::vt {

using term::Attrs;
using term::Cell;
using term::Color;

namespace {

void write_sgr_colour(std::string& out, const Color& c, bool fg) {
  if (c.kind == 0) return;
  out += ';';
  term::write_colour_param(out, c, fg);
}

// One scrollback row as a line of text with its attributes.
std::string history_line(const term::Row& row, const term::LinkTable& links) {
  std::string out;
  std::size_t n = row.width();
  while (n > 0 && row.get(n - 1).is_blank_ignoring_link()) --n;
  if (n == 0) return out;
  std::uint16_t link = 0;
  Attrs look;  // colours and flags last written
  for (std::size_t col = 0; col < n; ++col) {
    const Cell& c = row.get(col);
    links.write_diff(out, link, c.link);
    link = c.link;
    Attrs a = c.attrs();
    a.link = 0;
    if (!look.same_look(a)) {
      out += "\033[0";
      std::uint8_t in = a.mode & term::kIntensityMask;
      if (in == term::kBold) out += ";1";
      if (in == term::kDim) out += ";2";
      if (a.mode & term::kItalic) out += ";3";
      if (a.mode & term::kUnderline) out += ";4";
      if (a.mode & term::kInverse) out += ";7";
      write_sgr_colour(out, a.fg, true);
      write_sgr_colour(out, a.bg, false);
      out += 'm';
      look = a;
    }
    if (c.has_contents()) out.append(c.contents_view());
    else out += ' ';
    if (c.is_wide()) ++col;
  }
  links.write_diff(out, link, 0);
  if (!look.is_default()) out += "\033[0m";
  return out;
}

}  // namespace

std::string screen_formatted_within(term::Screen& screen, std::size_t limit) {
  QuietMark q;
  std::string first;
  try {
    screen.write_contents_formatted(first, screen.link_table());
    screen.write_input_mode_formatted(first);
  } catch (...) {
    return "\033[2J\033[H";
  }
  if (first.size() <= limit) return first;
  try {
    term::LinkTable none;
    std::string again;
    screen.write_contents_formatted(again, none);
    screen.write_input_mode_formatted(again);
    return again;
  } catch (...) {
    return first;
  }
}

std::string snapshot_with_history(term::Screen& screen, std::string_view label, std::size_t limit) {
  std::string screen_part = screen_formatted_within(screen, limit);
  term::Grid& g = screen.grid();
  const std::size_t rows = g.rows();
  std::size_t fixed = 5 + (rows > 0 ? 2 * (rows - 1) : 0) + (screen.links_used() ? 7 : 0);
  std::size_t used = screen_part.size() + fixed;
  std::size_t room = limit > used ? limit - used : 0;

  struct Line {
    std::string text;
    bool wrapped;
  };
  std::vector<Line> lines;
  std::size_t total = 0;
  const auto& sb = g.scrollback();
  std::size_t n = std::min(sb.size(), kScrollbackRows);
  {
    QuietMark q;
    // Newest first, stopping at the first row past the room.
    for (std::size_t k = 0; k < n; ++k) {
      const term::PackedRow& packed = sb[sb.size() - 1 - k];
      Line l{history_line(packed.unpack(), screen.link_table()),
             packed.wrapped() && g.cols() >= 1 && packed.stored() == g.cols()};
      total += l.text.size() + 2;
      lines.push_back(std::move(l));
      if (total > room) break;
    }
    g.set_scrollback_offset(0);
  }
  std::size_t returned = lines.size();
  std::size_t taken = total;
  std::reverse(lines.begin(), lines.end());
  std::size_t drop = 0;
  while (drop < lines.size() && total > room) {
    total -= lines[drop].text.size() + 2;
    ++drop;
  }
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(drop));

  log::info(kLogTarget, "history_lines: harvest",
            {log::text("session", label), log::unum("total", n), log::unum("rows", std::max<std::size_t>(rows, 1)),
             log::unum("cols", g.cols()), log::unum("returned", returned), log::unum("taken", taken),
             log::unum("room", room)});

  if (lines.empty()) return screen_part;
  std::string out = "\r\033[0m";
  if (screen.links_used()) out += "\033]8;;\033\\";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out += lines[i].text;
    bool joined = lines[i].wrapped && i + 1 < lines.size() && !lines[i + 1].text.empty();
    if (!joined) out += "\r\n";
  }
  for (std::size_t i = 1; i < rows; ++i) out += "\r\n";
  out += screen_part;
  return out;
}

std::string screen_snapshot(SessionScreen& s) {
  term::ScreenPerformer& perf = s.performer();
  term::Screen& screen = perf.screen;
  std::string suffix;
  if (perf.focus_reporting) suffix += "\033[?1004h";
  if (perf.cursor_style) {
    suffix += "\033[";
    term::append_decimal(suffix, *perf.cursor_style);
    suffix += " q";
  }
  const bool alt = screen.alternate_active();
  std::string body;
  if (!alt) {
    body = "\033[?1049l" + snapshot_with_history(screen, s.label, kSnapshotInnerLimit);
  } else {
    std::string alt_part = screen_formatted_within(screen, kSnapshotInnerLimit);
    std::string origin_reset =
        screen.primary_grid().origin_mode() && !screen.alternate_grid().origin_mode() ? "\033[?6l" : "";
    std::size_t need = alt_part.size() + origin_reset.size() + 16;
    std::size_t room = kSnapshotCeiling > need ? kSnapshotCeiling - need : 0;
    // Show the primary grid for the moment, with the pen saved on entry.
    Attrs pen = screen.pen();
    Attrs saved = screen.primary_grid().saved_attrs();
    saved.link = pen.link;
    screen.pen() = saved;
    screen.set_mode_bit(term::kModeAltScreen, false);
    std::string primary;
    try {
      primary = snapshot_with_history(screen, s.label, room);
    } catch (...) {
      primary.clear();
    }
    screen.pen() = pen;
    screen.set_mode_bit(term::kModeAltScreen, true);
    bool keep = !primary.empty() && primary.size() <= room;
    if (keep) {
      body += "\033[?1049l";
      body += primary;
    }
    body += "\033[?1049h";
    if (keep) body += origin_reset;
    body += alt_part;
  }
  if (body.size() <= kSnapshotCeiling) return body + suffix;

  const term::Grid& g = screen.grid();
  log::warn(kLogTarget, "snapshot over the wire ceiling — sent a blank screen instead",
            {log::text("session", s.label), log::unum("bytes", body.size()),
             log::display("alt", alt ? "true" : "false"), log::unum("rows", g.rows()),
             log::unum("cols", g.cols()), log::unum("ceiling", kSnapshotCeiling)});
  return std::string(alt ? "\033[?1049h" : "\033[?1049l") + "\033[2J\033[H" + suffix;
}

}  // namespace brisel::runner::vt
