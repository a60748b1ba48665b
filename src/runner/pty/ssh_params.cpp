// Checking the parameters of an SSH start and building the ssh command line.
// Every value becomes one argument of its own; nothing passes through a
// shell, and no value can start with "-" where ssh would read an option.
#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "platform/process_env.hpp"
#include "runner/pty/spawn_resolve.hpp"
#include "runner/pty/spawn_resolve_internal.hpp"

namespace brisel::runner::pty::spawn_resolve {

namespace fs = std::filesystem;

namespace {

// A refusal reason (a constant text).
Err<const char*> reason(const char* why) { return Err<const char*>{why}; }

bool is_ipv6(const std::string& s) {
  in6_addr a{};
  return ::inet_pton(AF_INET6, s.c_str(), &a) == 1;
}

Result<std::string, const char*> check_host(const std::string& s) {
  auto n = check_name(s);
  if (!n) return n;
  if (s.find(':') != std::string::npos && !is_ipv6(s)) return reason("a host with ':' must be an IPv6 address");
  return s;
}

bool all_digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

const char* check_screen(const std::string& s) {
  const char* why = "must be a number 1..99";
  if (s.empty() || s[0] == '0') return why;
  std::string digits = s[0] == '+' ? s.substr(1) : s;
  if (!all_digits(digits) || digits.size() > 2) return why;
  int v = std::stoi(digits);
  return v >= 1 && v <= 99 ? nullptr : why;
}

const char* check_keepalive(const std::string& s) {
  const char* why = "must be 0 (off) or 1..=3600 seconds";
  if (s.size() == 1 && s[0] >= '0' && s[0] <= '9') return nullptr;
  return parse_number(s, 3600, why) ? nullptr : why;
}

const char* check_option(const std::string& s) {
  auto eq = s.find('=');
  if (eq == std::string::npos) return "expected Key=Value";
  std::string key = s.substr(0, eq), val = s.substr(eq + 1);
  const char* range = "value out of range for this option";
  if (key == "Compression") return val == "yes" || val == "no" ? nullptr : range;
  if (key == "ConnectTimeout") return parse_number(val, 600, range) ? nullptr : range;
  if (key == "ServerAliveCountMax") return parse_number(val, 100, range) ? nullptr : range;
  if (key == "StrictHostKeyChecking") return val == "yes" || val == "ask" ? nullptr : range;
  return "not an option a connection may set";
}

const char* check_identity(const std::string& s) {
  if (s.size() > 1024) return "too long";
  if (!s.empty() && s[0] == '-') return "must not start with '-'";
  // Control characters of Unicode's C0 and C1 sets (C1 as UTF-8: C2 80..C2 9F).
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) return "must not contain control characters";
    if (c == 0xC2 && i + 1 < s.size()) {
      auto d = static_cast<unsigned char>(s[i + 1]);
      if (d >= 0x80 && d <= 0x9F) return "must not contain control characters";
    }
  }
  if (s.find_first_of("%$") != std::string::npos) return "must not contain '%' or '$'";
  if (s.find("\\\\") != std::string::npos || s.find("//") != std::string::npos) return "must not contain '\\\\' or '//'";
  std::size_t start = 0;
  while (start <= s.size()) {
    auto end = s.find_first_of("/\\", start);
    if (end == std::string::npos) end = s.size();
    if (s.compare(start, end - start, "..") == 0 && end - start == 2) return "must not contain '..'";
    start = end + 1;
  }
  bool tilde = s.rfind("~/", 0) == 0 || s.rfind("~\\", 0) == 0;
  if (!tilde && !fs::path(s).is_absolute()) return "must start with ~/.ssh/ or be an absolute path";
  return nullptr;
}

// The reason a value of `kind` is refused, or none.
const char* value_reason(ParamKind kind, const std::string& v) {
  switch (kind) {
    case ParamKind::Host: {
      auto r = check_host(v);
      return r ? nullptr : r.error();
    }
    case ParamKind::User: {
      auto r = check_name(v);
      return r ? nullptr : r.error();
    }
    case ParamKind::Port: return parse_number(v, 65535, "must be 1..=65535") ? nullptr : "must be 1..=65535";
    case ParamKind::Screen: return check_screen(v);
    case ParamKind::Identity: return check_identity(v);
    case ParamKind::AgentForward: return v == "yes" ? nullptr : "the only value is 'yes'";
    case ParamKind::Tunnel: {
      auto r = parse_forward(v);
      return r ? nullptr : r.error();
    }
    case ParamKind::Jump: {
      auto r = parse_target(v);
      return r ? nullptr : r.error();
    }
    case ParamKind::Keepalive: return check_keepalive(v);
    case ParamKind::SshOption: return check_option(v);
  }
  return nullptr;
}

Result<std::string, const char*> resolve_identity(const std::string& v, const std::optional<fs::path>& home) {
  if (!home) return reason("this runner has no home directory");
  fs::path file = (v.rfind("~/", 0) == 0 || v.rfind("~\\", 0) == 0) ? *home / v.substr(2) : fs::path(v);
  std::error_code ec;
  auto ssh_dir = fs::canonical(*home / ".ssh", ec);
  if (ec) return reason("there is no ~/.ssh on this runner");
  auto canon = fs::canonical(file, ec);
  if (ec) return reason("must be an existing file under ~/.ssh");
  auto rel = canon.lexically_relative(ssh_dir);
  if (canon == ssh_dir || rel.empty() || *rel.begin() == "..") return reason("must be an existing file under ~/.ssh");
  auto st = fs::symlink_status(canon, ec);
  if (ec || st.type() != fs::file_type::regular) return reason("must be a regular file");
  return simplify_path(canon);
}

}  // namespace

Result<std::string, const char*> check_name(const std::string& s) {
  if (s.empty()) return reason("empty");
  if (s[0] == '-') return reason("must not start with '-'");
  if (s.find('@') != std::string::npos) return reason("must not contain '@'");
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-' || c == ':';
    if (!ok) return reason("allowed characters are letters, digits and . _ - :");
  }
  if (s.size() >= 256) return reason("too long");
  return s;
}

Result<std::uint32_t, const char*> parse_number(const std::string& s, std::uint32_t max, const char* why) {
  if (!all_digits(s) || s[0] == '0' || s.size() > 10) return reason(why);
  unsigned long long v = std::stoull(s);
  if (v > 0xFFFFFFFFull || v < 1 || v > max) return reason(why);
  return static_cast<std::uint32_t>(v);
}

Result<Target, const char*> parse_target(const std::string& s) {
  Target t;
  std::string rest = s;
  if (auto sp = s.find(' '); sp != std::string::npos) {
    auto port = parse_number(s.substr(sp + 1), 65535, "the port is 1..=65535");
    if (!port) return reason(port.error());
    t.port = *port;
    rest = s.substr(0, sp);
  }
  if (auto at = rest.find('@'); at != std::string::npos) {
    auto user = check_name(rest.substr(0, at));
    if (!user) return reason(user.error());
    t.user = *user;
    rest = rest.substr(at + 1);
  }
  auto host = check_host(rest);
  if (!host) return reason(host.error());
  t.host = *host;
  return t;
}

Result<Forward, const char*> parse_forward(const std::string& s) {
  std::vector<std::string> w;
  std::size_t start = 0;
  for (;;) {
    auto sp = s.find(' ', start);
    w.push_back(s.substr(start, sp == std::string::npos ? std::string::npos : sp - start));
    if (sp == std::string::npos) break;
    start = sp + 1;
  }
  const char* ports = "ports are 1..=65535";
  if (w.size() == 2 && w[0] == "D") {
    auto p = parse_number(w[1], 65535, ports);
    if (!p) return reason(p.error());
    return Forward{'D', *p, "", 0};
  }
  if (w.size() == 4 && (w[0] == "L" || w[0] == "R")) {
    auto host = check_host(w[2]);
    if (!host) return reason(host.error());
    auto p = parse_number(w[1], 65535, ports);
    auto hp = parse_number(w[3], 65535, ports);
    if (!p || !hp) return reason(ports);
    return Forward{w[0][0], *p, w[2], *hp};
  }
  if (w[0] == "R") return reason("a remote forward binds only to localhost");
  return reason("expected 'L|R <port> <host> <hostport>' or 'D <port>'");
}

std::string bracket_host(const std::string& h) {
  return h.find(':') != std::string::npos ? "[" + h + "]" : h;
}

std::string format_target(const Target& t) {
  std::string out;
  if (t.user) out += *t.user + "@";
  out += bracket_host(t.host);
  if (t.port) out += ":" + std::to_string(*t.port);
  return out;
}

std::string screen_slug(const std::string& s) {
  std::string out;
  for (char c : s) {
    bool keep = std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
    if (keep) out += c;
    else if (out.empty() || out.back() != '-') out += '-';
  }
  auto a = out.find_first_not_of('-');
  if (a == std::string::npos) return "";
  auto b = out.find_last_not_of('-');
  out = out.substr(a, b - a + 1);
  if (out.size() > 40) out.resize(40);
  return out;
}

Result<Checked, ParamError> check_params(const SessionType& t, const Params& given) {
  if (t.params.empty()) return err(ParamError{ParamError::NotParameterised{t.id}});
  for (auto& [name, value] : given) {
    bool declared = std::any_of(t.params.begin(), t.params.end(), [&](const ParamSpec& p) { return p.name == name; });
    if (!declared) return err(ParamError{ParamError::Unknown{name}});
  }
  Checked out;
  std::vector<std::string> option_keys;
  for (auto& spec : t.params) {
    auto it = std::find_if(given.begin(), given.end(), [&](const auto& g) { return g.first == spec.name; });
    std::optional<std::string> value;
    if (it != given.end() && !it->second.empty()) value = it->second;
    if (!value) {
      if (spec.required) return err(ParamError{ParamError::Missing{spec.name}});
      out.emplace_back(spec, std::nullopt);
      continue;
    }
    if (const char* why = value_reason(spec.kind, *value)) return err(ParamError::invalid(spec, *value, why));
    if (spec.kind == ParamKind::SshOption) {
      std::string key = value->substr(0, value->find('='));
      if (std::find(option_keys.begin(), option_keys.end(), key) != option_keys.end())
        return err(ParamError::invalid(spec, *value, "sets an option another parameter already sets"));
      option_keys.push_back(key);
    }
    out.emplace_back(spec, value);
  }
  return out;
}

Result<ResolvedParamStart, SpawnRequestError> resolve_with_params_at(
    const std::vector<SessionType>& types, const std::string& type_id, const Params& params,
    const std::optional<std::string>& folder, const std::optional<std::string>& fallback,
    const std::string& session_id, const std::optional<fs::path>& home) {
  auto found = find_enabled_type(types, type_id);
  if (!found) return err(std::move(found).error());
  const SessionType& type = **found;
  auto param_refusal = [](ParamError e) {
    return SpawnRequestError{SpawnRequestError::Kind::Param, "", std::move(e)};
  };
  auto checked = check_params(type, params);
  if (!checked) return err(param_refusal(std::move(checked).error()));
  auto cwd = check_folder(folder ? folder : fallback);
  if (!cwd) return err(std::move(cwd).error());

  auto args = expand_arg_placeholders(type.args, session_id, "", cwd->value_or(""));
  auto value_of = [&](ParamKind k) -> std::optional<std::string> {
    for (auto& [spec, v] : *checked)
      if (spec.kind == k && v) return v;
    return std::nullopt;
  };
  bool count_max_given = false;
  for (auto& [spec, v] : *checked)
    if (spec.kind == ParamKind::SshOption && v && v->rfind("ServerAliveCountMax=", 0) == 0) count_max_given = true;

  bool forwards_pending = false;
  std::optional<Target> jump;
  for (auto& [spec, v] : *checked) {
    std::vector<std::string> a;
    switch (spec.kind) {
      case ParamKind::User:
        if (v) a = {"-l", *v};
        break;
      case ParamKind::Port:
        if (v) a = {"-p", *v};
        break;
      case ParamKind::Identity:
        if (v) {
          auto file = resolve_identity(*v, home);
          if (!file) return err(param_refusal(ParamError::invalid(spec, *v, file.error())));
          a = {"-i", *file};
        }
        break;
      case ParamKind::AgentForward:
        if (v) a = {"-A"};
        break;
      case ParamKind::Tunnel:
        if (v) {
          auto f = *parse_forward(*v);
          std::string flag = f.kind == 'L' ? "-L" : f.kind == 'R' ? "-R" : "-D";
          std::string spec_text = "localhost:" + std::to_string(f.port);
          if (f.kind != 'D') spec_text += ":" + bracket_host(f.host) + ":" + std::to_string(f.host_port);
          a = {flag, spec_text};
        }
        break;
      case ParamKind::Jump:
        if (v) {
          jump = *parse_target(*v);
          a = {"-J", format_target(*jump)};
        }
        break;
      case ParamKind::Keepalive: {
        std::string n = v.value_or("15");
        if (n != "0") {
          a = {"-o", "ServerAliveInterval=" + n};
          if (!count_max_given) a.insert(a.end(), {"-o", "ServerAliveCountMax=3"});
        }
        break;
      }
      case ParamKind::SshOption:
        if (v) a = {"-o", *v};
        break;
      case ParamKind::Host:
        if (v) a = {*v};
        break;
      case ParamKind::Screen:
        break;
    }
    if (spec.kind == ParamKind::Tunnel) {
      if (!a.empty()) forwards_pending = true;
    } else if (!a.empty() && forwards_pending) {
      args.insert(args.end(), {"-o", "ExitOnForwardFailure=yes"});
      forwards_pending = false;
    }
    args.insert(args.end(), a.begin(), a.end());
  }
  if (forwards_pending) args.insert(args.end(), {"-o", "ExitOnForwardFailure=yes"});

  auto user = value_of(ParamKind::User);
  auto host = value_of(ParamKind::Host).value_or("");
  auto port = value_of(ParamKind::Port);
  std::string screen_value = value_of(ParamKind::Screen).value_or("1");
  std::string label = (user ? *user + "@" : "") + host;
  std::string slug = screen_slug(label);
  if (jump) slug += "-via-" + screen_slug(format_target(*jump));
  std::string screen_name = "brisel-" + slug + "-" + screen_value;
  for (auto& r : type.remote_args) args.push_back(r == "{screen_session}" ? screen_name : r);

  ResolvedParamStart out;
  out.target = (user ? *user + "@" : "") + (port && host.find(':') != std::string::npos ? "[" + host + "]" : host) +
               (port ? ":" + *port : "") + (jump ? " via " + format_target(*jump) : "");
  for (auto& [spec, v] : *checked)
    if (v) out.params.emplace_back(spec.name, *v);
  out.agent_session_id = param_start_agent_session_id(type, session_id);
  out.spawn = *fill_param_start(type, std::move(args), *cwd);
  return out;
}

Result<ResolvedParamStart, SpawnRequestError> resolve_with_params(
    const std::vector<SessionType>& types, const std::string& type_id, const Params& params,
    const std::optional<std::string>& folder, const std::optional<std::string>& fallback,
    const std::string& session_id) {
  std::optional<fs::path> home;
  if (auto h = platform::env_nonempty("HOME")) home = fs::path(*h);
  return resolve_with_params_at(types, type_id, params, folder, fallback, session_id, home);
}

ScreenNumber screen_number(const SessionType* t, const std::optional<Params>& given) {
  using K = ScreenNumber::Kind;
  if (!t) return {K::Unknown};
  const ParamSpec* screen = nullptr;
  for (auto& p : t->params)
    if (p.kind == ParamKind::Screen) screen = &p;
  if (given) {
    if (t->params.empty()) return {K::Unknown};
    for (auto& [name, v] : *given) {
      bool declared = std::any_of(t->params.begin(), t->params.end(), [&](const ParamSpec& p) { return p.name == name; });
      if (!declared) return {K::Unknown};
    }
  }
  if (std::find(t->remote_args.begin(), t->remote_args.end(), "{screen_session}") == t->remote_args.end())
    return {K::NoScreen};
  std::string value = "1";
  if (given && screen) {
    for (auto& [name, v] : *given) {
      if (name == screen->name) {
        value = v;
        break;
      }
    }
  }
  std::string digits = !value.empty() && value[0] == '+' ? value.substr(1) : value;
  if (!all_digits(digits) || digits.size() > 10) return {K::Unknown};
  long long n = std::stoll(digits);
  if (n > 0x7FFFFFFF) return {K::Unknown};
  return {K::Screen, static_cast<std::int32_t>(n)};
}

}  // namespace brisel::runner::pty::spawn_resolve
