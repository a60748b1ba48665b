#include "runner/files/decode.hpp"

#include <cstring>

#include "config_common/unicode_text.hpp"
#include "term/cell.hpp"

namespace brisel::runner::decode {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

void put(char32_t c, std::string& out) {
  char buf[4];
  out.append(buf, term::encode_utf8(c, buf));
}

// Length of the valid UTF-8 sequence at `p`, or: 0 when the input ends
// inside a sequence that is valid so far; -n for an invalid maximal subpart
// of n bytes.
int utf8_seq(const unsigned char* p, std::size_t left) {
  unsigned char b = p[0];
  if (b < 0x80) return 1;
  int need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) need = 1;
  else if (b == 0xE0) need = 2, lo = 0xA0;
  else if (b >= 0xE1 && b <= 0xEC) need = 2;
  else if (b == 0xED) need = 2, hi = 0x9F;
  else if (b >= 0xEE && b <= 0xEF) need = 2;
  else if (b == 0xF0) need = 3, lo = 0x90;
  else if (b >= 0xF1 && b <= 0xF3) need = 3;
  else if (b == 0xF4) need = 3, hi = 0x8F;
  else return -1;
  for (int k = 1; k <= need; ++k) {
    if (static_cast<std::size_t>(k) >= left) return 0;
    unsigned char c = p[k];
    if (k == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) return -k;
  }
  return need + 1;
}

}  // namespace

Sniffed sniff_encoding(std::string_view f) {
  if (f.size() < 2) return {};
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(f[i]); };
  if (f.size() >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) return {TextEncoding::Utf8, 3};
  if (b(0) == 0xFF && b(1) == 0xFE) return {TextEncoding::Utf16Le, 2};
  if (b(0) == 0xFE && b(1) == 0xFF) return {TextEncoding::Utf16Be, 2};
  if (b(0) != 0 && b(1) == 0) return {TextEncoding::Utf16Le, 0};
  if (b(0) == 0 && b(1) != 0) return {TextEncoding::Utf16Be, 0};
  return {};
}

void TextDecoder::feed(std::string_view chunk, std::string& out) {
  if (encoding_ == TextEncoding::Utf8) feed_utf8(chunk, out);
  else feed_utf16(chunk, out);
}

void TextDecoder::feed_utf8(std::string_view chunk, std::string& out) {
  if (mid_char_) {
    if (chunk.empty()) return;
    std::size_t k = 0;
    while (k < 3 && k < chunk.size() && (static_cast<unsigned char>(chunk[k]) & 0xC0) == 0x80) ++k;
    chunk.remove_prefix(k);
    if (!chunk.empty() || k == 0) mid_char_ = false;
    if (chunk.empty()) return;
  }
  auto* p = reinterpret_cast<const unsigned char*>(chunk.data());
  std::size_t n = chunk.size(), i = 0, run = 0;
  while (i < n) {
    int len = utf8_seq(p + i, n - i);
    if (len > 0) {
      i += static_cast<std::size_t>(len);
      continue;
    }
    out.append(chunk.substr(run, i - run));
    if (len == 0) {
      pending_.assign(chunk.substr(i));
      return;
    }
    out += kReplacement;
    i += static_cast<std::size_t>(-len);
    run = i;
  }
  out.append(chunk.substr(run));
}

void TextDecoder::feed_utf16(std::string_view chunk, std::string& out) {
  std::size_t units = chunk.size() / 2;
  auto unit = [&](std::size_t k) -> char16_t {
    auto a = static_cast<unsigned char>(chunk[2 * k]), b = static_cast<unsigned char>(chunk[2 * k + 1]);
    return encoding_ == TextEncoding::Utf16Be ? static_cast<char16_t>(a << 8 | b) : static_cast<char16_t>(b << 8 | a);
  };
  if (units > 0 && unit(units - 1) >= 0xD800 && unit(units - 1) <= 0xDBFF) --units;
  pending_.assign(chunk.substr(units * 2));
  std::size_t k = 0;
  if (units > 0 && mid_char_) {
    mid_char_ = false;
    if (unit(0) >= 0xDC00 && unit(0) <= 0xDFFF) k = 1;
  }
  while (k < units) {
    char16_t u = unit(k);
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units && unit(k + 1) >= 0xDC00 && unit(k + 1) <= 0xDFFF) {
      put(0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (unit(k + 1) - 0xDC00), out);
      k += 2;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      out += kReplacement;
      ++k;
    } else {
      put(u, out);
      ++k;
    }
  }
}

std::optional<std::string> decode_text(std::string_view bytes) {
  auto s = sniff_encoding(bytes.substr(0, 4));
  TextDecoder d(s.encoding, false);
  std::string out;
  d.feed(bytes.substr(s.mark), out);
  if (!d.pending().empty()) out += kReplacement;
  if (std::memchr(out.data(), 0, out.size())) return std::nullopt;
  return out;
}

void TailDecoder::emit(char32_t c, std::string& out) {
  if (c == '\t') out += '\t';
  else if (c == '\n') out += "\r\n";
  else if (c == 0x1B) esc_ = Esc::Escape;
  else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) return;
  else put(c, out);
}

void TailDecoder::step(char32_t c, std::string& out) {
  auto state = esc_;
  esc_ = Esc::Ground;
  switch (state) {
    case Esc::Ground: emit(c, out); return;
    case Esc::Escape:
    case Esc::ControlStringEscape:
      if (c == '\\') return;
      if (c == 'P' || c == 'X' || c == ']' || c == '^' || c == '_') {
        esc_ = Esc::ControlString;
        return;
      }
      if (c == '[') {
        params_.clear();
        overflow_ = false;
        esc_ = Esc::Csi;
        return;
      }
      [[fallthrough]];
    case Esc::Intermediate:
      if (c >= 0x20 && c <= 0x2F) {
        esc_ = Esc::Intermediate;
        return;
      }
      if (c >= 0x30 && c <= 0x7E) return;  // the sequence is dropped
      emit(c, out);
      return;
    case Esc::Csi:
      if (c >= 0x20 && c <= 0x3F) {
        if (params_.size() < 64) params_ += static_cast<char>(c);
        else overflow_ = true;
        esc_ = Esc::Csi;
        return;
      }
      if (c == 'm') {
        bool plain = !overflow_;
        for (char p : params_) plain = plain && p >= 0x30 && p <= 0x3B;
        if (plain) {
          out += "\x1B[";
          out += params_;
          out += 'm';
        }
        return;
      }
      if (c >= 0x40 && c <= 0x7E) return;
      emit(c, out);
      return;
    case Esc::ControlString:
      if (c == 0x07) return;
      if (c == '\n') {
        out += "\r\n";
        return;
      }
      esc_ = c == 0x1B ? Esc::ControlStringEscape : Esc::ControlString;
      return;
  }
}

bool TailDecoder::feed(std::string_view chunk, std::string& out) {
  if (binary_) return true;
  auto input = text_.take_pending();
  input.append(chunk);
  std::string text;
  text_.feed(input, text);
  if (std::memchr(text.data(), 0, text.size())) {
    binary_ = true;
    text_.take_pending();
    return true;
  }
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto c = config_common::text::next_scalar(text, pos);
    step(c.value_or(U'\uFFFD'), out);
  }
  return false;
}

}  // namespace brisel::runner::decode
