#include "runner/session/osc.hpp"

#include <utf8proc.h>

#include <cstring>

#include "term/byte_scan.hpp"

namespace brisel::runner::session {

namespace {
constexpr std::size_t kCaptureLimit = 512;
constexpr unsigned char ESC = 27, BEL = 7;
constexpr std::string_view kOscOrBell[] = {"\033]", "\a"};

bool captured_number(std::uint32_t n) { return n == 0 || n == 2 || n == 9 || n == 99 || n == 777 || n == 7501; }

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    auto p = s.find(sep, start);
    if (p == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, p - start));
    start = p + 1;
  }
}

std::optional<OscRecord> classify_codex(std::string_view text) {
  std::optional<std::string_view> app, kind, state;
  for (auto pair : split(text, ':')) {
    auto eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    auto key = pair.substr(0, eq), value = pair.substr(eq + 1);
    if (key == "app") app = value;
    else if (key == "kind") kind = value;
    else if (key == "state") state = value;
  }
  if (!state) return std::nullopt;
  static const std::pair<const char*, CodexReport> states[] = {
      {"working", CodexReport::Working}, {"blocked", CodexReport::Blocked}, {"done", CodexReport::Done},
      {"error", CodexReport::Error},     {"idle", CodexReport::Idle},       {"clear", CodexReport::Clear}};
  std::optional<CodexReport> st;
  for (auto& [name, v] : states)
    if (*state == name) st = v;
  if (!st) return std::nullopt;
  if (*st == CodexReport::Clear) {
    if (app && *app != "codex") return std::nullopt;
  } else if (!app || *app != "codex") {
    return std::nullopt;
  }
  osc::CodexState out{*st, std::nullopt};
  if (kind && (*kind == "auth" || *kind == "question" || *kind == "permission")) out.kind = std::string(*kind);
  return out;
}
}  // namespace

const char* codex_report_name(CodexReport r) {
  static const char* const names[] = {"working", "blocked", "done", "error", "idle", "clear"};
  return names[static_cast<int>(r)];
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  auto p = reinterpret_cast<const utf8proc_uint8_t*>(bytes.data());
  std::size_t i = 0, n = bytes.size();
  while (i < n) {
    if (p[i] < 0x80) {
      out.push_back(static_cast<char>(p[i++]));
      continue;
    }
    utf8proc_int32_t cp;
    auto len = utf8proc_iterate(p + i, static_cast<utf8proc_ssize_t>(n - i), &cp);
    if (len <= 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    out.append(bytes.substr(i, static_cast<std::size_t>(len)));
    i += static_cast<std::size_t>(len);
  }
  return out;
}

TitleState title_state_of(std::string_view title) {
  if (title.empty()) return TitleState::Unknown;
  utf8proc_int32_t cp;
  auto len = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(title.data()),
                              static_cast<utf8proc_ssize_t>(title.size()), &cp);
  if (len <= 0) return TitleState::Unknown;
  if ((cp >= 0x2800 && cp <= 0x28FF) || (cp >= 0x25D0 && cp <= 0x25D3)) return TitleState::Working;
  if (cp >= 0x2733 && cp <= 0x273D) return TitleState::Idle;
  return TitleState::Unknown;
}

void OscScanner::reset() {
  phase = 0;
  number = 0;
  capture = false;
  buffer.clear();
}

std::optional<OscRecord> classify_osc(OscScanner& rec) {
  std::optional<OscRecord> out;
  if (rec.capture) {
    std::string text = utf8_lossy(rec.buffer);
    switch (rec.number) {
      case 0:
      case 2:
        out = osc::Title{text};
        break;
      case 9: {
        std::size_t d = 0;
        while (d < text.size() && text[d] >= '0' && text[d] <= '9') ++d;
        bool progress = d > 0 && d < text.size() && text[d] == ';';
        if (!progress) out = osc::Notification{text, 9};
        break;
      }
      case 99: {
        auto head = std::string_view(text).substr(0, std::min(text.find(';'), text.size()));
        bool skip = false;
        for (auto item : split(head, ':'))
          if (item == "p=close" || item == "p=alive" || item == "p=?" || item == "d=0") skip = true;
        if (!skip) out = osc::Notification{text, 99};
        break;
      }
      case 777:
        if (text == "notify" || (text.size() >= 7 && text.compare(0, 7, "notify;") == 0))
          out = osc::Notification{text, 777};
        break;
      case 7501:
        out = classify_codex(text);
        break;
      default:
        break;
    }
  }
  rec.buffer.clear();
  rec.number = 0;
  rec.capture = false;
  return out;
}

void OscScanner::scan(std::string_view chunk, std::vector<OscRecord>& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(chunk.data());
  std::size_t n = chunk.size(), i = 0;
  auto finish = [&] {
    if (auto r = classify_osc(*this)) out.push_back(std::move(*r));
    reset();
  };
  while (i < n) {
    unsigned char b = p[i];
    switch (phase) {
      case 0: {
        // Ground: only the start of an OSC and a BEL matter, so jump between
        // them. A BEL just after an ESC ends that escape and rings nothing;
        // an ESC as the last byte may start an OSC in the next chunk.
        const char* end = chunk.data() + n;
        const char* at = term::find_any_head<kOscOrBell>(chunk.data() + i, end);
        if (at == end) {
          if (p[n - 1] == ESC) phase = 1;
          return;
        }
        const std::size_t k = static_cast<std::size_t>(at - chunk.data());
        if (p[k] == BEL) {
          if (k == i || p[k - 1] != ESC) out.push_back(osc::Bell{});
          i = k + 1;
          continue;
        }
        phase = 1;
        i = k + 1;
        continue;
      }
      case 1:
        if (b == ESC) {
        } else if (b == ']') {
          number = 0;
          capture = false;
          buffer.clear();
          phase = 2;
        } else {
          phase = 0;
        }
        break;
      case 2:
        if (b >= '0' && b <= '9') {
          std::uint64_t v = static_cast<std::uint64_t>(number) * 10 + (b - '0');
          number = v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
        } else if (b == ';') {
          capture = captured_number(number);
          phase = 3;
        } else if (b == ESC) {
          phase = 1;
        } else {
          reset();
        }
        break;
      case 3:
        if (b == BEL) {
          finish();
        } else if (b == ESC) {
          phase = 4;
        } else if ((b >= 32 && b <= 126) || b >= 128) {
          if (capture) {
            // Copy the run of plain text bytes in one go.
            std::size_t j = i;
            while (j < n && ((p[j] >= 32 && p[j] <= 126) || p[j] >= 128)) ++j;
            if (buffer.size() < kCaptureLimit)
              buffer.append(chunk.substr(i, std::min(j - i, kCaptureLimit - buffer.size())));
            i = j;
            continue;
          }
        }
        break;
      case 4:
        if (b == ESC) {
        } else if (b == '\\') {
          finish();
        } else {
          reset();
        }
        break;
    }
    ++i;
  }
}

std::vector<ProbedOsc> probe_osc(std::string_view chunk) {
  std::vector<ProbedOsc> out;
  std::size_t pos = 0;
  for (;;) {
    auto start = chunk.find("\x1b]", pos);
    if (start == std::string_view::npos) return out;
    std::size_t body = start + 2, j = body;
    const char* term = nullptr;
    std::size_t end = 0;
    for (; j < chunk.size(); ++j) {
      if (chunk[j] == '\a') {
        term = "BEL";
        end = j + 1;
        break;
      }
      if (chunk[j] == '\x1b' && j + 1 < chunk.size() && chunk[j + 1] == '\\') {
        term = "ST";
        end = j + 2;
        break;
      }
    }
    if (!term) return out;
    std::string text = utf8_lossy(chunk.substr(body, j - body));
    auto semi = text.find(';');
    out.push_back(ProbedOsc{semi == std::string::npos ? text : text.substr(0, semi), term, text});
    pos = end;
  }
}

}  // namespace brisel::runner::session
