#pragma once
// A parser of terminal output following the DEC ANSI parser model. It decodes
// UTF-8 in the ground state and reports actions to a performer given as a
// template argument, so that no action costs a virtual call. State is kept
// between blocks. Every buffer is bounded: 32 parameter numbers, 2
// intermediate bytes, 16 OSC fields and kOscMax bytes of OSC text.
//
// The performer provides:
//   void print(char32_t c);                       one decoded character
//   void print_ascii(const char* s, size_t n);    a run of bytes 0x20-0x7E
//   void execute(std::uint8_t byte);              C0 control, or a lone 0x80-0x9F
//   void esc_dispatch(const Intermediates&, bool ignore, std::uint8_t final);
//   void csi_dispatch(const Params&, const Intermediates&, bool ignore, std::uint8_t final);
//   void osc_dispatch(const OscFields&, bool bell_terminated);
//   void hook(const Params&, const Intermediates&, bool ignore, std::uint8_t final);
//   void put(std::uint8_t byte);
//   void unhook();
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "term/byte_scan.hpp"

namespace brisel::term {

// CSI parameters: up to 32 numbers; a number may continue the previous
// parameter as a colon sub-parameter.
class Params {
 public:
  static constexpr std::size_t kMax = 32;

  std::size_t size() const { return groups_; }  // parameters (groups)
  bool empty() const { return groups_ == 0; }
  // Numbers of parameter i: its value and then its sub-parameters.
  const std::uint16_t* group(std::size_t i) const { return nums_ + start_[i]; }
  std::size_t group_len(std::size_t i) const { return start_[i + 1] - start_[i]; }
  std::uint16_t first(std::size_t i) const { return nums_[start_[i]]; }

  void clear() {
    count_ = 0;
    groups_ = 0;
    start_[0] = 0;
  }
  // Appends a number; false when full.
  bool push(std::uint16_t v, bool sub) {
    if (count_ == kMax) return false;
    if (!sub || groups_ == 0) {
      start_[groups_] = count_;
      ++groups_;
    }
    nums_[count_++] = v;
    start_[groups_] = count_;
    return true;
  }

 private:
  std::uint16_t nums_[kMax] = {};
  std::uint8_t start_[kMax + 1] = {};
  std::uint8_t count_ = 0;
  std::uint8_t groups_ = 0;
};

struct Intermediates {
  std::uint8_t bytes[2] = {0, 0};
  std::uint8_t len = 0;
  bool is(std::string_view s) const {
    return s.size() == len && (len == 0 || (bytes[0] == static_cast<std::uint8_t>(s[0]) &&
                                            (len == 1 || bytes[1] == static_cast<std::uint8_t>(s[1]))));
  }
};

struct OscFields {
  static constexpr std::size_t kMax = 16;
  std::string_view field[kMax];
  std::size_t count = 0;
};

template <class Performer>
class Parser {
 public:
  static constexpr std::size_t kOscMax = 8192;

  void reset() { *this = Parser(); }
  bool in_ground() const { return state_ == State::Ground && need_ == 0; }

  void advance(Performer& p, std::string_view bytes) { advance(p, bytes.data(), bytes.size()); }

  void advance(Performer& p, const char* data, std::size_t n) {
    const char* s = data;
    const char* end = data + n;
    while (s < end) {
      if (state_ == State::Ground && need_ == 0) {
        const char* stop = find_non_printable(s, end);
        if (stop != s) {
          p.print_ascii(s, static_cast<std::size_t>(stop - s));
          s = stop;
          if (s == end) break;
        }
        if (*s == '\033' && end - s >= 3 && s[1] == '[') {
          if (const char* after = whole_csi(p, s + 2, end)) {
            s = after;
            continue;
          }
        }
      }
      byte(p, static_cast<std::uint8_t>(*s++));
    }
  }

 private:
  enum class State : std::uint8_t {
    Ground, Escape, EscInter, CsiEntry, CsiParam, CsiInter, CsiIgnore,
    DcsEntry, DcsParam, DcsInter, DcsPass, DcsIgnore, Osc, String
  };

  void clear_seq() {
    params_.clear();
    cur_ = 0;
    sub_ = false;
    ignoring_ = false;
    inter_ = Intermediates{};
  }
  void collect(std::uint8_t b) {
    if (inter_.len == 2) {
      ignoring_ = true;
      return;
    }
    inter_.bytes[inter_.len++] = b;
  }
  void param(std::uint8_t b) {
    if (b == ';' || b == ':') {
      if (!params_.push(cur_, sub_)) ignoring_ = true;
      cur_ = 0;
      sub_ = (b == ':');
      return;
    }
    std::uint32_t v = cur_ * 10u + (b - '0');
    cur_ = v > 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(v);
  }
  void finish_params() {
    if (!params_.push(cur_, sub_)) ignoring_ = true;
  }

  // A CSI sequence of the common form (an optional private marker, numbers,
  // separators, a final byte) read in one go from q, just after "ESC [",
  // with the same result as byte by byte. Returns where it ends, or nullptr
  // when it does not end inside the block or holds anything else; nothing
  // was reported then, and the caller goes byte by byte from the ESC.
  const char* whole_csi(Performer& p, const char* q, const char* end) {
    clear_seq();
    auto b = static_cast<std::uint8_t>(*q);
    if (b >= 0x3C && b <= 0x3F) {
      collect(b);
      ++q;
    }
    // The number being read lives in a register: kept in the member, every
    // digit would wait on the store of the one before.
    std::uint32_t cur = 0;
    bool sub = false;
    bool full = false;
    for (; q < end; ++q) {
      b = static_cast<std::uint8_t>(*q);
      const unsigned digit = b - unsigned{'0'};
      if (digit <= 9) {
        cur = std::min<std::uint32_t>(cur * 10u + digit, 0xFFFF);
      } else if (b == ';' || b == ':') {
        full |= !params_.push(static_cast<std::uint16_t>(cur), sub);
        cur = 0;
        sub = b == ':';
      } else if (b >= 0x40 && b <= 0x7E) {
        full |= !params_.push(static_cast<std::uint16_t>(cur), sub);
        ignoring_ = ignoring_ || full;
        state_ = State::Ground;
        p.csi_dispatch(params_, inter_, ignoring_, b);
        return q + 1;
      } else {
        return nullptr;
      }
    }
    return nullptr;
  }

  // Leaving a string state finishes it.
  void leave(Performer& p) {
    if (state_ == State::Osc) {
      osc_end(p, false);
    } else if (state_ == State::DcsPass) {
      p.unhook();
    }
  }
  void osc_end(Performer& p, bool bell) {
    if (osc_overflow_) return;
    OscFields f;
    std::size_t n = nfields_;
    for (std::size_t i = 0; i < n; ++i)
      f.field[i] = std::string_view(osc_).substr(starts_[i], starts_[i + 1] - 1 - starts_[i]);
    if (n < OscFields::kMax) {
      f.field[n] = std::string_view(osc_).substr(starts_[n]);
      ++n;
    }
    f.count = n;
    p.osc_dispatch(f, bell);
  }
  void osc_start() {
    osc_.clear();
    nfields_ = 0;
    starts_[0] = 0;
    osc_overflow_ = false;
  }
  void osc_put(std::uint8_t b) {
    if (nfields_ == OscFields::kMax) return;  // text after the 16th field is lost
    if (osc_.size() >= kOscMax) {
      osc_overflow_ = true;
      return;
    }
    if (b == ';') {
      osc_.push_back(';');
      ++nfields_;
      starts_[nfields_] = static_cast<std::uint16_t>(osc_.size());
      return;
    }
    osc_.push_back(static_cast<char>(b));
  }

  void ground_byte(Performer& p, std::uint8_t b) {
    if (need_ != 0) {
      if (b >= lo_ && b <= hi_) {
        cp_ = (cp_ << 6) | (b & 0x3F);
        lo_ = 0x80;
        hi_ = 0xBF;
        if (--need_ == 0) p.print(cp_);
        return;
      }
      need_ = 0;
      p.print(0xFFFD);
      byte(p, b);
      return;
    }
    if (b < 0x80) {
      if (b < 0x20) {
        p.execute(b);
      } else if (b == 0x7F) {
        // DEL is ignored in the ground state.
      } else {
        char c = static_cast<char>(b);
        p.print_ascii(&c, 1);
      }
      return;
    }
    lo_ = 0x80;
    hi_ = 0xBF;
    if (b < 0xA0) {
      p.execute(b);
    } else if (b < 0xC2) {
      p.print(0xFFFD);
    } else if (b < 0xE0) {
      need_ = 1;
      cp_ = b & 0x1F;
    } else if (b < 0xF0) {
      need_ = 2;
      cp_ = b & 0x0F;
      if (b == 0xE0) lo_ = 0xA0;
      if (b == 0xED) hi_ = 0x9F;
    } else if (b < 0xF5) {
      need_ = 3;
      cp_ = b & 0x07;
      if (b == 0xF0) lo_ = 0x90;
      if (b == 0xF4) hi_ = 0x8F;
    } else {
      p.print(0xFFFD);
    }
  }

  void byte(Performer& p, std::uint8_t b) {
    // Transitions from any state.
    if (b == 0x1B || b == 0x18 || b == 0x1A) {
      if (state_ == State::Ground && need_ != 0) {
        need_ = 0;
        p.print(0xFFFD);
      }
      leave(p);
      if (b == 0x1B) {
        state_ = State::Escape;
        clear_seq();
      } else {
        p.execute(b);
        state_ = State::Ground;
      }
      return;
    }
    const bool c0 = b < 0x20;
    switch (state_) {
      case State::Ground:
        ground_byte(p, b);
        return;
      case State::Escape:
        if (c0) return p.execute(b);
        if (b >= 0x80 || b == 0x7F) return;
        if (b < 0x30) {
          collect(b);
          state_ = State::EscInter;
          return;
        }
        switch (b) {
          case '[': state_ = State::CsiEntry; clear_seq(); return;
          case ']': state_ = State::Osc; osc_start(); return;
          case 'P': state_ = State::DcsEntry; clear_seq(); return;
          case 'X': case '^': case '_': state_ = State::String; return;
          default:
            state_ = State::Ground;
            p.esc_dispatch(inter_, ignoring_, b);
            return;
        }
      case State::EscInter:
        if (c0) return p.execute(b);
        if (b >= 0x80 || b == 0x7F) return;
        if (b < 0x30) return collect(b);
        state_ = State::Ground;
        p.esc_dispatch(inter_, ignoring_, b);
        return;
      case State::CsiEntry:
      case State::CsiParam:
      case State::CsiInter:
        if (c0) return p.execute(b);
        if (b >= 0x80 || b == 0x7F) return;
        if (b >= 0x40) {
          state_ = State::Ground;
          finish_params();
          p.csi_dispatch(params_, inter_, ignoring_, b);
          return;
        }
        if (b < 0x30) {
          collect(b);
          state_ = State::CsiInter;
          return;
        }
        if (state_ == State::CsiInter) {
          state_ = State::CsiIgnore;
          return;
        }
        if (b <= 0x3B) {
          param(b);
          state_ = State::CsiParam;
          return;
        }
        if (state_ == State::CsiEntry) {
          collect(b);  // private marker
          state_ = State::CsiParam;
        } else {
          state_ = State::CsiIgnore;
        }
        return;
      case State::CsiIgnore:
        if (c0) return p.execute(b);
        if (b >= 0x40 && b <= 0x7E) state_ = State::Ground;
        return;
      case State::DcsEntry:
      case State::DcsParam:
      case State::DcsInter:
        if (c0 || b >= 0x80 || b == 0x7F) return;
        if (b >= 0x40) {
          finish_params();
          state_ = State::DcsPass;
          p.hook(params_, inter_, ignoring_, b);
          return;
        }
        if (b < 0x30) {
          collect(b);
          state_ = State::DcsInter;
          return;
        }
        if (state_ == State::DcsInter) {
          state_ = State::DcsIgnore;
          return;
        }
        if (b <= 0x3B) {
          param(b);
          state_ = State::DcsParam;
          return;
        }
        if (state_ == State::DcsEntry) {
          collect(b);
          state_ = State::DcsParam;
        } else {
          state_ = State::DcsIgnore;
        }
        return;
      case State::DcsPass:
        if (b != 0x7F) p.put(b);
        return;
      case State::DcsIgnore:
      case State::String:
        return;
      case State::Osc:
        if (b == 0x07) {
          state_ = State::Ground;
          osc_end(p, true);
          return;
        }
        if (c0) return;
        osc_put(b);
        return;
    }
  }

  State state_ = State::Ground;
  // UTF-8 decoding in the ground state.
  std::uint32_t cp_ = 0;
  std::uint8_t need_ = 0;
  std::uint8_t lo_ = 0x80, hi_ = 0xBF;
  // Sequence being collected.
  Params params_;
  std::uint16_t cur_ = 0;
  bool sub_ = false;
  bool ignoring_ = false;
  Intermediates inter_;
  std::string osc_;
  std::uint16_t starts_[OscFields::kMax + 1] = {};
  std::size_t nfields_ = 0;
  bool osc_overflow_ = false;
};

}  // namespace brisel::term
