#include "runner/state/ssh_host_key.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#include "config_common/paths.hpp"
#include "config_common/unicode_text.hpp"
#include "platform/run_program.hpp"
#include "runner/pty/program_search.hpp"

namespace brisel::runner::ssh_host_key {

namespace {

namespace text = config_common::text;


bool base64_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=';
}
bool md5_char(char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == ':'; }

std::string compact(std::string_view s) {
  std::string out;
  std::size_t pos = 0;
  while (pos < s.size()) {
    auto start = pos;
    auto c = text::next_scalar(s, pos);
    if (c && text::is_white_space(*c)) continue;
    out.append(s.substr(start, pos - start));
  }
  return out;
}

using platform::run_with_deadline;

std::vector<std::vector<std::string>> word_lines(const std::string& out) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    lines.push_back(std::move(w));
  }
  return lines;
}

std::string trimmed(const std::string& s) { return std::string(text::trim_white_space(s)); }

std::optional<std::string> read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

Refusal refusal(std::string message, std::string code, std::vector<std::pair<std::string, std::string>> details = {}) {
  return Refusal{std::move(message), std::move(details), std::move(code)};
}

std::variant<std::vector<std::string>, Refusal> listed_fingerprints(const std::string& keygen, const std::string& hash,
                                                                    const std::string& name,
                                                                    const std::filesystem::path& file) {
  auto ran = run_with_deadline(keygen, {"-l", "-E", hash, "-F", name, "-f", file.string()});
  if (!ran) return refusal("ssh-keygen -F could not be run on " + file.string(), "known_hosts_failed");
  if (ran->exit_code != 0 && ran->exit_code != 1)
    return refusal("ssh-keygen -F failed on " + file.string() + ": " + trimmed(ran->err), "known_hosts_failed");
  std::vector<std::string> out;
  for (const auto& w : word_lines(ran->out))
    if (w.size() >= 3 && w[0][0] != '#') out.push_back(w[2]);
  return out;
}

}  // namespace

std::optional<HostKeyChanged> host_key_problem(std::string_view screen) {
  auto t = compact(screen);
  if (t.size() <= 25) return std::nullopt;
  if (t.compare(t.size() - 16, 16, "ificationfailed.") != 0 || t.compare(t.size() - 26, 16, "Hostkeyverificat") != 0)
    return std::nullopt;
  auto banner = t.rfind("REMOTEHOSTIDENTIFICATIONHASCHANGED");
  if (banner == std::string::npos) return std::nullopt;
  std::string_view rest(t);
  rest = rest.substr(banner);
  auto sent = rest.find("sentbytheremotehostis");
  if (sent == std::string_view::npos) return std::nullopt;
  auto after = rest.substr(sent + 21);
  std::string_view prefix;
  bool (*accepted)(char) = nullptr;
  if (after.size() >= 7 && after.substr(0, 7) == "SHA256:") {
    prefix = "SHA256:";
    accepted = base64_char;
  } else if (after.size() >= 4 && after.substr(0, 4) == "MD5:") {
    prefix = "MD5:";
    accepted = md5_char;
  } else {
    return std::nullopt;
  }
  std::size_t n = prefix.size();
  while (n < after.size() && accepted(after[n])) ++n;
  if (n - prefix.size() < 16) return std::nullopt;
  auto for_at = rest.find("Hostkeyfor");
  if (for_at == std::string_view::npos) return std::nullopt;
  auto changed = rest.find("haschanged", for_at + 10);
  if (changed == std::string_view::npos) return std::nullopt;
  auto host = rest.substr(for_at + 10, changed - for_at - 10);
  if (host.empty() || host.size() > 300) return std::nullopt;
  return HostKeyChanged{std::string(after.substr(0, n)), std::string(host)};
}

bool is_ssh_program(std::string_view program, bool applies) {
  auto slash = program.find_last_of("/\\");
  auto name = slash == std::string_view::npos ? program : program.substr(slash + 1);
  auto dot = name.rfind('.');
  auto stem = (dot == std::string_view::npos || dot == 0 || name == "..") ? name : name.substr(0, dot);
  if (!applies || stem.size() != 3) return false;
  for (std::size_t i = 0; i < 3; ++i)
    if (std::tolower(static_cast<unsigned char>(stem[i])) != "ssh"[i]) return false;
  return true;
}

std::string outcome_text(const ForgetOutcome& o) {
  if (auto* a = std::get_if<AlreadyKnown>(&o)) return "the new key is already known in " + a->file;
  if (auto* r = std::get_if<Removed>(&o)) {
    std::string s = "removed from";
    for (const auto& f : r->files) s += " " + f;
    return s;
  }
  return "nothing to remove";
}

std::vector<std::filesystem::path> existing_known_hosts_files(const std::vector<std::string>& words,
                                                              const std::optional<std::filesystem::path>& home) {
  std::vector<std::filesystem::path> out;
  auto expand = [&](const std::string& c) -> std::filesystem::path {
    if (c == "~" && home) return *home;
    if (c.size() > 1 && c[0] == '~' && (c[1] == '/' || c[1] == '\\') && home) {
      auto rest = c.find_first_not_of("/\\", 1);
      return rest == std::string::npos ? *home : *home / c.substr(rest);
    }
    return c;
  };
  std::size_t i = 0;
  while (i < words.size()) {
    std::string candidate;
    std::optional<std::size_t> taken;
    for (std::size_t j = i; j < words.size(); ++j) {
      candidate += (j == i ? "" : " ") + words[j];
      std::error_code ec;
      auto p = expand(candidate);
      if (std::filesystem::is_regular_file(p, ec)) {
        out.push_back(p);
        taken = j;
        break;
      }
    }
    i = taken ? *taken + 1 : i + 1;
  }
  return out;
}

std::variant<ForgetOutcome, Refusal> forget_old_key(const std::string& program, const std::vector<std::string>& args,
                                                    const std::optional<std::string>& search_path,
                                                    const HostKeyChanged& warning) {
  auto ssh = pty::search_path_for_program(program, search_path.value_or(std::string()));
  if (!ssh) return refusal(program + " was not found", "ssh_missing", {{"program", program}});
  std::vector<std::string> g_args{"-G"};
  g_args.insert(g_args.end(), args.begin(), args.end());
  auto settings = run_with_deadline(*ssh, g_args);
  if (!settings) return refusal("ssh -G could not be asked for the connection's settings", "ssh_settings_unread");
  std::optional<std::string> hostname, alias;
  std::uint32_t port = 22;
  std::vector<std::string> user_files, global_files;
  for (auto& w : word_lines(settings->out)) {
    if (w.empty()) continue;
    std::string key = w[0];
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    if (key == "hostname") {
      hostname = w.size() > 1 ? std::optional<std::string>(w[1]) : std::nullopt;
    } else if (key == "port" && w.size() > 1) {
      auto v = w[1];
      if (!v.empty() && v[0] == '+') v.erase(0, 1);
      if (!v.empty() && v.size() <= 5 && std::all_of(v.begin(), v.end(), ::isdigit) && std::stoul(v) <= 65535)
        port = static_cast<std::uint32_t>(std::stoul(v));
    } else if (key == "hostkeyalias" && w.size() > 1) {
      alias = w[1];
    } else if (key == "userknownhostsfile") {
      user_files.assign(w.begin() + 1, w.end());
    } else if (key == "globalknownhostsfile") {
      global_files.assign(w.begin() + 1, w.end());
    }
  }
  if (!hostname || settings->exit_code != 0)
    return refusal("ssh -G did not give the connection's settings: " + trimmed(settings->err), "ssh_settings_unread");
  std::string name = alias ? *alias : port == 22 ? *hostname : "[" + *hostname + "]:" + std::to_string(port);
  if (name != warning.host)
    return refusal("the warning was about " + warning.host + ", but this connection checks the key of " + name +
                       "; nothing was removed",
                   "host_key_other_host", {{"host", warning.host}, {"name", name}});
  std::optional<std::string> keygen;
  {
    auto beside = std::filesystem::path(*ssh).parent_path() / ("ssh-keygen" + std::filesystem::path(*ssh).extension().string());
    std::error_code ec;
    if (std::filesystem::is_regular_file(beside, ec)) keygen = beside.string();
    else keygen = pty::search_path_for_program("ssh-keygen", search_path.value_or(std::string()));
  }
  if (!keygen) return refusal("ssh-keygen was not found", "known_hosts_failed");
  std::string hash = warning.fingerprint.rfind("MD5:", 0) == 0 ? "md5" : "sha256";
  std::optional<std::filesystem::path> home;
  if (const char* h = std::getenv("HOME"); h && *h) home = h;

  std::vector<std::filesystem::path> noted;
  for (const auto& f : existing_known_hosts_files(user_files, home)) {
    auto listed = listed_fingerprints(*keygen, hash, name, f);
    if (auto* r = std::get_if<Refusal>(&listed)) return *r;
    auto& l = std::get<std::vector<std::string>>(listed);
    if (std::find(l.begin(), l.end(), warning.fingerprint) != l.end()) return ForgetOutcome{AlreadyKnown{f.string()}};
    if (!l.empty()) noted.push_back(f);
  }
  if (noted.empty()) {
    for (const auto& f : existing_known_hosts_files(global_files, home)) {
      auto listed = listed_fingerprints(*keygen, hash, name, f);
      if (auto* r = std::get_if<Refusal>(&listed)) return *r;
      auto& l = std::get<std::vector<std::string>>(listed);
      if (!l.empty() && std::find(l.begin(), l.end(), warning.fingerprint) == l.end())
        return refusal("the old key of " + name + " is in the system-wide known_hosts file " + f.string() +
                           ", which Brisel does not change; nothing was removed",
                       "host_key_system_wide", {{"name", name}, {"file", f.string()}});
    }
    return ForgetOutcome{NothingToRemove{}};
  }
  std::vector<std::string> changed;
  for (const auto& f : noted) {
    auto before = read_all(f);
    auto ran = run_with_deadline(*keygen, {"-R", name, "-f", f.string()});
    if (!ran) return refusal("ssh-keygen -R could not be run on " + f.string(), "known_hosts_failed");
    if (ran->exit_code != 0)
      return refusal("ssh-keygen -R failed on " + f.string() + ": " + trimmed(ran->err), "known_hosts_failed");
    auto after = read_all(f);
    if ((before && after && *before != *after) || (before.has_value() != after.has_value())) changed.push_back(f.string());
  }
  if (changed.empty()) return refusal("ssh-keygen -R removed no key of " + name, "host_key_not_found", {{"name", name}});
  return ForgetOutcome{Removed{std::move(changed)}};
}

}  // namespace brisel::runner::ssh_host_key
