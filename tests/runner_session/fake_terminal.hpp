#pragma once
// A small stand-in terminal for the session tests: it knows a few queries,
// synchronized-update frames, and keeps the fed text as its "screen".
#include <algorithm>
#include <string>

#include "runner/session/pipeline.hpp"

namespace brisel::runner::session::testing {

class FakeTerminal : public TerminalModel {
 public:
  explicit FakeTerminal(Size s) : size_(s) {}

  void scan_queries(std::string_view block, const QuerySink& each) override {
    std::string data = pending_ + std::string(block);
    pending_.clear();
    std::size_t start = 0, i = 0;
    auto flush_text = [&](std::size_t end) {
      if (end > start) each({QueryItem::Kind::Output, std::string_view(data).substr(start, end - start)});
    };
    while ((i = data.find('\033', i)) != std::string::npos) {
      std::string_view rest = std::string_view(data).substr(i);
      static const std::string_view known[] = {"\033[6n", "\033[?6n", "\033[0c", "\033[5n"};
      bool matched = false;
      for (auto k : known) {
        if (rest.substr(0, k.size()) == k) {
          flush_text(i);
          if (k == "\033[6n" || k == "\033[?6n")
            each({QueryItem::Kind::CursorReport, k, k[2] == '?'});
          else if (k == "\033[0c")
            each({QueryItem::Kind::ViewerQuery, k});
          else
            each({QueryItem::Kind::Answer, "\033[0n"});
          i += k.size();
          start = i;
          matched = true;
          break;
        }
        if (rest.size() < k.size() && k.substr(0, rest.size()) == rest) {
          flush_text(i);
          pending_ = std::string(rest);
          return;
        }
      }
      if (!matched) ++i;
    }
    flush_text(data.size());
  }

  void split_sync(std::string_view bytes, runtime::Clock::steady_point now, const Emit& emit) override {
    static constexpr std::string_view kBegin = "\033[?2026h", kEnd = "\033[?2026l";
    while (!bytes.empty()) {
      if (!in_frame_) {
        auto p = bytes.find(kBegin);
        if (p == std::string_view::npos) {
          emit(bytes);
          return;
        }
        if (p > 0) emit(bytes.substr(0, p));
        in_frame_ = true;
        deadline_ = now + std::chrono::milliseconds(150);
        held_ = std::string(kBegin);
        bytes.remove_prefix(p + kBegin.size());
      } else {
        auto p = bytes.find(kEnd);
        if (p == std::string_view::npos) {
          held_ += bytes;
          return;
        }
        held_ += bytes.substr(0, p + kEnd.size());
        bytes.remove_prefix(p + kEnd.size());
        in_frame_ = false;
        deadline_.reset();
        emit(std::exchange(held_, {}));
      }
    }
  }
  std::optional<std::string> flush_sync() override {
    in_frame_ = false;
    deadline_.reset();
    if (held_.empty()) return std::nullopt;
    return std::exchange(held_, {});
  }
  std::optional<runtime::Clock::steady_point> sync_deadline() const override { return deadline_; }
  std::optional<std::string> sync_tick(runtime::Clock::steady_point) override { return flush_sync(); }

  void feed(std::string_view bytes, Size) override {
    for (char c : bytes) {
      if (c == '\033') {
        in_esc_ = true;
        continue;
      }
      if (in_esc_) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) in_esc_ = false;
        continue;
      }
      if (c == '\n') {
        ++row_;
        col_ = 0;
      } else if (c == '\r') {
        col_ = 0;
      } else if (static_cast<unsigned char>(c) >= 32) {
        ++col_;
      }
    }
    fed_.append(bytes);
    hidden_ = rfind_mode("\033[?25l", "\033[?25h");
    alt_ = rfind_mode("\033[?1049h", "\033[?1049l");
  }
  void resize(Size s) override {
    size_ = s;
    ++resizes;
  }
  std::string snapshot() override { return "SNAP:" + fed_; }
  std::pair<std::uint32_t, std::uint32_t> cursor() const override { return {row_, col_}; }
  bool alt_screen() const override { return alt_; }
  bool cursor_hidden() const override { return hidden_; }
  std::string last_lines_text(std::size_t n) override {
    std::size_t pos = fed_.size();
    for (std::size_t k = 0; k < n && pos > 0; ++k) {
      auto p = fed_.rfind('\n', pos - 1);
      if (p == std::string::npos) {
        pos = 0;
        break;
      }
      pos = p;
    }
    return fed_.substr(pos);
  }
  std::size_t scrollback_rows(std::size_t limit) override { return std::min<std::size_t>(row_, limit); }

  const std::string& fed() const { return fed_; }
  int resizes = 0;

 private:
  bool rfind_mode(std::string_view on, std::string_view off) const {
    auto a = fed_.rfind(on), b = fed_.rfind(off);
    return a != std::string::npos && (b == std::string::npos || a > b);
  }
  Size size_;
  std::string pending_, held_, fed_;
  bool in_frame_ = false, hidden_ = false, alt_ = false, in_esc_ = false;
  std::optional<runtime::Clock::steady_point> deadline_;
  std::uint32_t row_ = 0, col_ = 0;
};

}  // namespace brisel::runner::session::testing
