#include "runner/state/start_settings.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace brisel::runner {

namespace start_settings {

namespace {

std::string_view trim(std::string_view s) {
  auto b = s.find_first_not_of(" \t\r\n\f\v");
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(" \t\r\n\f\v");
  return s.substr(b, e - b + 1);
}

std::uint64_t clamp_window(std::uint64_t v) { return std::clamp(v, kMinWindow, kMaxWindow); }

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// The value an option gives at position i: "--name=V" or "--name V".
std::optional<std::string> option_value(const std::vector<std::string>& args, std::size_t i, std::string_view name) {
  const auto& a = args[i];
  std::string eq = std::string(name) + "=";
  if (a.rfind(eq, 0) == 0) return a.substr(eq.size());
  if (a == name && i + 1 < args.size()) return args[i + 1];
  return std::nullopt;
}

}  // namespace

std::optional<std::string> model_from_args(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    auto v = option_value(args, i, "--model");
    if (!v) continue;
    if (v->empty()) return std::nullopt;
    return v;
  }
  return std::nullopt;
}

std::optional<ContextWindow> parse_window_arg(std::string_view value) {
  std::string s(trim(value));
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (s == "auto") return ContextWindow{true, 0};
  double factor = 1;
  if (!s.empty() && s.back() == 'm') {
    factor = 1'000'000;
    s.pop_back();
  } else if (!s.empty() && s.back() == 'k') {
    factor = 1'000;
    s.pop_back();
  }
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  double n = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || !std::isfinite(n) || !(n > 0)) return std::nullopt;
  double tokens = (factor == 1 && n >= 100 && n <= 1000) ? n * 1000 : n * factor;
  auto whole = tokens >= 18446744073709551615.0 ? UINT64_MAX : static_cast<std::uint64_t>(tokens);
  return ContextWindow{false, clamp_window(whole)};
}

std::optional<ContextWindow> context_window_from_args(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    auto v = option_value(args, i, "--autocompact");
    if (!v) continue;
    if (auto w = parse_window_arg(*v)) return w;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> parse_window_env(std::string_view value) {
  auto s = trim(value);
  std::uint64_t n = 0;
  std::size_t digits = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    auto d = static_cast<std::uint64_t>(c - '0');
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return clamp_window(n);
}

std::optional<std::string> env_value(const EnvPairs& pairs, const std::string& name) {
  for (const auto& [k, v] : pairs) {
    if (k != name) continue;
    if (v.empty()) return std::nullopt;
    return v;
  }
  const char* own = std::getenv(name.c_str());
  if (!own || !*own || !valid_utf8(own)) return std::nullopt;
  return std::string(own);
}

std::optional<std::string> claude_config_dir(const EnvPairs& pairs) {
  for (const auto& [k, v] : pairs) {
    if (k != "CLAUDE_CONFIG_DIR") continue;
    if (v.empty()) return std::nullopt;
    return v;
  }
  return std::nullopt;
}

}  // namespace start_settings

}  // namespace brisel::runner
