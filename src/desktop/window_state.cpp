#include "desktop/window_state.hpp"

#include <algorithm>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>

#include "config_common/paths.hpp"
#include "wire/value.hpp"

namespace brisel::desktop::window_state {

std::optional<std::filesystem::path> path() {
  auto dir = config_common::paths::config_dir();
  if (!dir) return std::nullopt;
  return *dir / "window-state.json";
}

namespace {

template <class T>
bool take_int(wire::ValueRef v, T& out) {
  if (v.kind() == wire::Kind::uinteger) {
    if (v.as_uint() > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
    out = static_cast<T>(v.as_uint());
    return true;
  }
  if (v.kind() == wire::Kind::sinteger && std::numeric_limits<T>::is_signed) {
    if (v.as_sint() < static_cast<std::int64_t>(std::numeric_limits<T>::min())) return false;
    out = static_cast<T>(v.as_sint());
    return true;
  }
  return false;
}

bool take_field(int which, wire::ValueRef v, WinState& s) {
  switch (which) {
    case 0: return take_int(v, s.x);
    case 1: return take_int(v, s.y);
    case 2: return take_int(v, s.w);
    case 3: return take_int(v, s.h);
    default:
      if (v.kind() != wire::Kind::boolean) return false;
      s.maximized = v.as_bool();
      return true;
  }
}

}  // namespace

Result<WinState> read(std::string_view bytes) {
  wire::Document doc;
  if (auto st = wire::parse(bytes, doc); !st) return err("not JSON");
  auto root = doc.root();
  WinState s;
  static constexpr std::string_view names[] = {"x", "y", "w", "h", "maximized"};
  if (root.kind() == wire::Kind::list) {
    if (root.size() != 5) return err("wrong length");
    int i = 0;
    for (auto it = root.list_begin(); !it.done(); it.advance(), ++i) {
      if (!take_field(i, it.value(), s)) return err("bad member");
    }
    return s;
  }
  if (root.kind() != wire::Kind::map) return err("not an object");
  bool seen[5] = {};
  for (auto it = root.map_begin(); !it.done(); it.advance()) {
    auto pos = std::find(std::begin(names), std::end(names), it.name()) - std::begin(names);
    if (pos == 5) continue;
    if (seen[pos]) return err("duplicate member");
    seen[pos] = true;
    if (!take_field(static_cast<int>(pos), it.value(), s)) return err("bad member");
  }
  for (bool b : seen) {
    if (!b) return err("missing member");
  }
  return s;
}

std::string render(const WinState& s) {
  std::ostringstream o;
  o << "{\n  \"x\": " << s.x << ",\n  \"y\": " << s.y << ",\n  \"w\": " << s.w << ",\n  \"h\": " << s.h
    << ",\n  \"maximized\": " << (s.maximized ? "true" : "false") << "\n}";
  return o.str();
}

std::optional<WinState> load() {
  auto p = path();
  if (!p) return std::nullopt;
  std::ifstream in(*p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  auto s = read(ss.str());
  if (!s) return std::nullopt;
  return *s;
}

void write(const std::optional<std::filesystem::path>& file, const WinState& s) {
  if (!file) return;
  // Saves come from the main thread and the quit prompt's thread; they share
  // one temporary file, so they take turns.
  static std::mutex mu;
  std::lock_guard lk(mu);
  auto tmp = *file;
  tmp.replace_extension("json.tmp");
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return;
    out << render(s);
    out.flush();
    if (!out) return;
  }
  std::error_code ec;
  std::filesystem::rename(tmp, *file, ec);
}

Rect fit(Rect saved, const std::vector<Rect>& monitors, std::size_t fallback) {
  if (monitors.empty()) {
    return Rect{saved.x, saved.y, std::max<std::uint32_t>(saved.w, 640), std::max<std::uint32_t>(saved.h, 480)};
  }
  std::int64_t sl = saved.x, st = saved.y, sr = sl + saved.w, sb = st + saved.h;
  std::size_t best = monitors.size();
  std::int64_t best_area = 0;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const Rect& m = monitors[i];
    std::int64_t ml = m.x, mt = m.y, mr = ml + m.w, mb = mt + m.h;
    std::int64_t w = std::max<std::int64_t>(0, std::min(mr, sr) - std::max(ml, sl));
    std::int64_t h = std::max<std::int64_t>(0, std::min(mb, sb) - std::max(mt, st));
    if (w * h > best_area) {
      best_area = w * h;
      best = i;
    }
  }
  if (best == monitors.size()) best = std::min(fallback, monitors.size() - 1);
  const Rect& m = monitors[best];
  // A monitor smaller than the minimum size gets a window of its own size.
  std::uint32_t w = std::min(std::max<std::uint32_t>(saved.w, 640), std::max<std::uint32_t>(m.w, 1));
  std::uint32_t h = std::min(std::max<std::uint32_t>(saved.h, 480), std::max<std::uint32_t>(m.h, 1));
  std::int64_t x = std::clamp<std::int64_t>(saved.x, m.x, std::int64_t(m.x) + m.w - w);
  std::int64_t y = std::clamp<std::int64_t>(saved.y, m.y, std::int64_t(m.y) + m.h - h);
  return Rect{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), w, h};
}

}  // namespace brisel::desktop::window_state
