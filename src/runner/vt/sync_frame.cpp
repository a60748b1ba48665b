#include "runner/vt/sync_frame.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "term/byte_scan.hpp"

namespace brisel::runner::sync_frame {

namespace {

std::size_t find_marker(std::string_view s, std::string_view marker, std::size_t from = 0) {
  if (from >= s.size()) return std::string::npos;
  const char* end = s.data() + s.size();
  const char* at = term::find_marker(s.data() + from, end, marker);
  return at == end ? std::string::npos : static_cast<std::size_t>(at - s.data());
}

std::size_t marker_prefix(std::string_view p) {
  for (std::size_t k = std::min<std::size_t>(7, p.size()); k > 0; --k)
    if (p.substr(p.size() - k) == kBegin.substr(0, k)) return k;
  return 0;
}

// Where the scan for an open sequence may start: the state after an escape
// byte does not depend on what came before it, except that an escape inside
// a string keeps the string's start, and that string began at the escape
// before. Without escapes only a cut UTF-8 character (at most 3 bytes) can
// be open.
std::size_t scan_start(std::string_view p) {
  const void* last = memrchr(p.data(), '\033', p.size());
  if (!last) return p.size() > 4 ? p.size() - 4 : 0;
  const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(last) - p.data());
  const void* before = memrchr(p.data(), '\033', at);
  return before ? static_cast<std::size_t>(static_cast<const char*>(before) - p.data()) : at;
}

std::size_t open_sequence(std::string_view p) {
  enum State { Ground, Escape, Inter, Csi, Osc, Str, StrEsc };
  State st = Ground;
  std::size_t seq_start = 0, char_start = 0, esc_at = 0;
  int expect = 0;
  auto start_char = [&](std::uint8_t b, std::size_t i) {
    char_start = i;
    if (b >= 0xC2 && b <= 0xDF) expect = 1;
    else if (b >= 0xE0 && b <= 0xEF) expect = 2;
    else if (b >= 0xF0 && b <= 0xF4) expect = 3;
    else expect = 0;
  };
  // An escape byte's effect; `from` is where a sequence started here begins.
  auto escape_byte = [&](std::uint8_t b, std::size_t from) {
    if (b == 'P' || b == 'X' || b == '^' || b == '_') { st = Str; seq_start = from; }
    else if (b == '[') { st = Csi; seq_start = from; }
    else if (b == ']') { st = Osc; seq_start = from; }
    else if (b >= 0x20 && b <= 0x2F) { st = Inter; seq_start = from; }
    else if (b >= 0x30 && b <= 0x7E) st = Ground;
  };
  for (std::size_t i = scan_start(p); i < p.size(); ++i) {
    if (st == Ground) {
      // Printable ASCII in the ground state only ends a UTF-8 expectation.
      const char* stop = term::find_non_printable(p.data() + i, p.data() + p.size());
      if (stop != p.data() + i) {
        expect = 0;
        i = static_cast<std::size_t>(stop - p.data());
        if (i == p.size()) break;
      }
    }
    auto b = static_cast<std::uint8_t>(p[i]);
    if (b == 0x18 || b == 0x1A) {
      st = Ground;
      expect = 0;
      continue;
    }
    if (b == 0x1B) {
      expect = 0;
      if (st == Osc || st == Str) {
        st = StrEsc;
        esc_at = i;
      } else {
        st = Escape;
        seq_start = i;
      }
      continue;
    }
    switch (st) {
      case Ground:
        if (expect == 0) start_char(b, i);
        else if (b >= 0x80 && b <= 0xBF) --expect;
        else if (b >= 0xC0) start_char(b, i);
        else expect = 0;
        break;
      case Escape: escape_byte(b, seq_start); break;
      case Inter: if (b >= 0x30 && b <= 0x7E) st = Ground; break;
      case Csi: if (b >= 0x40 && b <= 0x7E) st = Ground; break;
      case Osc: if (b == 0x07) st = Ground; break;
      case Str: break;
      case StrEsc:
        if (b == '\\') st = Ground;
        else escape_byte(b, esc_at);
        break;
    }
  }
  if (st != Ground) return p.size() - seq_start;
  if (expect > 0) return p.size() - char_start;
  return 0;
}

}  // namespace

std::size_t tail_to_keep(std::string_view pending) {
  std::size_t prefix = marker_prefix(pending);
  std::size_t open = open_sequence(pending);
  if (open > kTailLimit) open = 0;
  return std::max(prefix, open);
}

std::optional<Instant> SyncFramer::deadline() const {
  std::optional<Instant> d;
  if (held_since) d = *held_since + kHoldTime;
  if (pending_since && (!d || *pending_since + kHoldTime < *d)) d = *pending_since + kHoldTime;
  return d;
}

void split_sync_frames(SyncFramer& f, std::string_view bytes, Instant now, const SyncSink& emit) {
  // The block is cut where it lies unless a tail or a frame is pending: then
  // the pending bytes and the block are cut as one.
  const bool joined = !f.pending.empty();
  if (joined) f.pending.append(bytes);
  std::string_view rest = joined ? std::string_view(f.pending) : bytes;
  const std::size_t starting = rest.size();
  auto release_held = [&] {
    if (f.held.empty()) return;
    emit(f.held);
    f.held.clear();
  };
  for (;;) {
    if (f.in_frame) {
      const std::size_t from = f.frame_scanned > 7 ? f.frame_scanned - 7 : 0;
      const std::size_t pos = find_marker(rest, kEnd, from);
      if (pos != std::string::npos) {
        const std::size_t take = pos + kEnd.size();
        f.held.append(rest.substr(0, take));
        if (!f.held_since) f.held_since = now;
        rest.remove_prefix(take);
        f.in_frame = false;
        continue;
      }
      f.frame_scanned = rest.size();
      if (rest.size() > kFrameLimit) {
        f.held.append(rest);
        rest = {};
        f.in_frame = false;
        f.held_since.reset();
        release_held();
      }
      break;
    }
    const std::size_t pos = find_marker(rest, kBegin);
    if (pos != std::string::npos) {
      f.held.append(rest.substr(0, pos));
      f.held_since.reset();
      release_held();
      rest.remove_prefix(pos);
      f.in_frame = true;
      f.frame_scanned = kBegin.size();
      continue;
    }
    if (rest.empty()) break;
    const std::size_t releasable = rest.size() - tail_to_keep(rest);
    if (releasable > 0) {
      // Behind a held frame the bytes wait with it, to keep their order.
      if (!f.held.empty()) f.held.append(rest.substr(0, releasable));
      else emit(rest.substr(0, releasable));
      rest.remove_prefix(releasable);
    }
    break;
  }
  // What is left is the end of the block or of the pending bytes.
  if (joined) f.pending.erase(0, f.pending.size() - rest.size());
  else f.pending.assign(rest);
  if (f.in_frame || f.pending.empty()) {
    f.pending_since.reset();
  } else if (f.pending.size() < starting || !f.pending_since) {
    f.pending_since = now;
  }
}

std::vector<std::string> split_sync_frames(SyncFramer& f, std::string_view bytes, Instant now) {
  std::vector<std::string> out;
  split_sync_frames(f, bytes, now, [&](std::string_view piece) { out.emplace_back(piece); });
  return out;
}

std::optional<std::string> sync_frame_tick(SyncFramer& f, Instant now) {
  if (f.pending_since && now - *f.pending_since >= kHoldTime) {
    f.pending_since.reset();
    f.held += f.pending;
    f.pending.clear();
  }
  f.held_since.reset();
  if (f.held.empty()) return std::nullopt;
  std::string out = std::move(f.held);
  f.held.clear();
  return out;
}

std::optional<std::string> flush_sync_frames(SyncFramer& f) {
  f.in_frame = false;
  f.held_since.reset();
  f.pending_since.reset();
  f.held += f.pending;
  f.pending.clear();
  if (f.held.empty()) return std::nullopt;
  std::string out = std::move(f.held);
  f.held.clear();
  return out;
}

}  // namespace brisel::runner::sync_frame
