#include "runner/monitor/folder_trust.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <toml++/toml.h>
#include <vector>

#include "agent_state/files.hpp"
#include "config_common/unicode_text.hpp"
#include "platform/unique_fd.hpp"
#include "wire/value.hpp"

namespace brisel::runner::monitor {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kConfigCap = 64ull * 1024 * 1024;
constexpr std::uint64_t kGitFileCap = 4'096;

enum class ReadFail : std::uint8_t { Missing, Other };
struct Read {
  std::optional<std::string> text;
  ReadFail fail = ReadFail::Other;
};

// A regular file up to `cap` bytes. Missing: it does not exist or its path
// runs through something that is not a folder. A folder, a pipe, a file
// over the cap or any other failure is Other. Never blocks on a pipe.
Read read_capped(const fs::path& p, std::uint64_t cap) {
  platform::UniqueFd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) return {std::nullopt, errno == ENOENT || errno == ENOTDIR ? ReadFail::Missing : ReadFail::Other};
  auto facts = agent_state::fd_facts(fd.get());
  if (!facts || !facts->regular || facts->size > cap) return {};
  std::string out;
  for (;;) {
    auto chunk = agent_state::read_range(fd.get(), out.size(), 64 * 1024);
    if (!chunk) return {};
    if (chunk->empty()) break;
    out += *chunk;
    if (out.size() > cap) return {};
  }
  return {std::move(out), ReadFail::Other};
}

FolderTrust read_failure(ReadFail f) { return f == ReadFail::Missing ? FolderTrust::NotTrusted : FolderTrust::Unknown; }

// The folder and each of its ancestors up to the root, in that order.
std::vector<fs::path> upwards(const fs::path& folder) {
  std::vector<fs::path> out;
  for (auto p = folder; !p.empty(); p = p.parent_path()) {
    out.push_back(p);
    if (p == p.parent_path()) break;
  }
  return out;
}

bool lies_within(const fs::path& root, const fs::path& p) {
  auto r = root.begin(), i = p.begin();
  for (; r != root.end(); ++r, ++i) {
    if (r->empty()) continue;  // a trailing separator
    if (i == p.end() || *i != *r) return false;
  }
  return true;
}

bool codex_trust_entry(const toml::table& projects, const fs::path& folder) {
  for (const auto& [key, value] : projects) {
    const auto* t = value.as_table();
    if (t && t->contains("trust_level") && same_folder(fs::path(std::string(key.str())), folder)) return true;
  }
  return false;
}

FolderTrust codex_trust(const fs::path& codex_home, const fs::path& folder) {
  auto read = read_capped(codex_home / "config.toml", kConfigCap);
  if (!read.text) return read_failure(read.fail);
  if (!config_common::text::valid_utf8(*read.text)) return FolderTrust::Unknown;
  toml::table doc;
  try {
    doc = toml::parse(*read.text);
  } catch (const toml::parse_error&) {
    return FolderTrust::Unknown;
  }
  const auto* projects = doc["projects"].as_table();
  if (!projects) return FolderTrust::NotTrusted;
  for (const auto& d : upwards(folder))
    if (codex_trust_entry(*projects, d)) return FolderTrust::Trusted;
  return FolderTrust::NotTrusted;
}

// The repository a folder lies in, as Claude Code finds it.
struct Repo {
  bool unclear = false;
  std::optional<fs::path> root;
  std::optional<fs::path> main_root;
};

Repo unclear_repo() {
  Repo r;
  r.unclear = true;
  return r;
}

Repo find_repo(const fs::path& folder) {
  for (const auto& d : upwards(folder)) {
    std::error_code ec;
    auto git = d / ".git";
    auto st = fs::symlink_status(git, ec);
    if (ec || st.type() == fs::file_type::not_found) continue;
    if (st.type() == fs::file_type::regular) {
      auto read = read_capped(git, kGitFileCap);
      std::optional<std::string> line;
      if (read.text) line = git_file_first_line(*read.text);
      if (!line || !line->starts_with("gitdir:")) return unclear_repo();
      auto rest = std::string(agent_state::trim(std::string_view(*line).substr(7)));
      if (rest.empty()) return unclear_repo();
      auto g = normalize_lexically(d / fs::path(rest));
      if (!fs::is_directory(g, ec)) return unclear_repo();
      auto common = read_capped(g / "commondir", kGitFileCap);
      if (!common.text) {
        if (common.fail == ReadFail::Missing) return {false, d, std::nullopt};
        return unclear_repo();
      }
      auto first = git_file_first_line(*common.text);
      if (!first || first->empty()) return unclear_repo();
      auto c = normalize_lexically(g / fs::path(*first));
      std::optional<fs::path> main;
      auto last = c.filename().string();
      bool dot_git = last.size() == 4 && last[0] == '.' && (last[1] | 0x20) == 'g' && (last[2] | 0x20) == 'i' &&
                     (last[3] | 0x20) == 't';
      if (!dot_git) main = c;
      else if (c.has_parent_path() && c.parent_path() != c) main = c.parent_path();
      return {false, d, main};
    }
    auto head = fs::symlink_status(git / "HEAD", ec);
    if (!ec && head.type() != fs::file_type::not_found) return {false, d, std::nullopt};
  }
  return {};
}

// Whether the folder's own project settings grant permissions.
bool grants_permissions(const fs::path& folder) {
  auto read = read_capped(folder / ".claude" / "settings.json", kConfigCap);
  if (!read.text) return false;
  std::string_view text = *read.text;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  wire::Document doc;
  if (!wire::parse(text, doc) || doc.root().kind() != wire::Kind::map) return false;
  auto perms = agent_state::member(doc.root(), "permissions");
  if (!perms || perms->kind() != wire::Kind::map) return false;
  for (auto name : {"allow", "additionalDirectories"})
    if (auto list = agent_state::member(*perms, name); list && list->kind() == wire::Kind::list && list->size() > 0)
      return true;
  return false;
}

FolderTrust claude_trust(const fs::path& claude_dir, const fs::path& folder, const std::optional<fs::path>& profile) {
  auto config = claude_dir / ".claude.json";
  if (profile && same_folder(*profile / ".claude", claude_dir)) config = *profile / ".claude.json";
  auto read = read_capped(config, kConfigCap);
  if (!read.text) return read_failure(read.fail);
  std::string_view text = *read.text;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  wire::Document doc;
  if (!wire::parse(text, doc)) return FolderTrust::Unknown;
  std::optional<wire::ValueRef> projects;
  if (doc.root().kind() == wire::Kind::map)
    if (auto p = agent_state::member(doc.root(), "projects"); p && p->kind() == wire::Kind::map) projects = p;
  auto accepted = [&](const fs::path& f) {
    if (!projects) return false;
    for (auto it = projects->map_begin(); !it.done(); it.advance())
      if (it.value().kind() == wire::Kind::map && same_folder(fs::path(std::string(it.name())), f)) {
        auto v = agent_state::member(it.value(), "hasTrustDialogAccepted");
        if (v && v->kind() == wire::Kind::boolean && v->as_bool()) return true;
      }
    return false;
  };

  auto repo = find_repo(folder);
  if (repo.unclear) {
    for (const auto& d : upwards(folder))
      if (accepted(d)) return FolderTrust::Trusted;
    return FolderTrust::NotTrusted;
  }
  if (!(repo.main_root && accepted(*repo.main_root))) {
    bool found = false;
    for (const auto& d : upwards(folder)) {
      if (repo.root && !lies_within(*repo.root, d)) return FolderTrust::NotTrusted;
      if (accepted(d)) {
        found = true;
        break;
      }
    }
    if (!found) return FolderTrust::NotTrusted;
  }
  if (accepted(folder) || (repo.root && accepted(*repo.root)) || (profile && same_folder(folder, *profile)))
    return FolderTrust::Trusted;
  return grants_permissions(folder) ? FolderTrust::NotTrusted : FolderTrust::Trusted;
}

}  // namespace

std::string folder_compare_key(const fs::path& p) {
  auto s = agent_state::lossy_utf8(p.string());
  for (auto& c : s)
    if (c == '\\') c = '/';
  while (!s.empty() && s.back() == '/') s.pop_back();
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool same_folder(const fs::path& a, const fs::path& b) { return folder_compare_key(a) == folder_compare_key(b); }

std::optional<std::string> git_file_first_line(std::string_view bytes) {
  if (!config_common::text::valid_utf8(bytes)) return std::nullopt;
  auto line = bytes.substr(0, bytes.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r' || line.back() == '\f' ||
                           line.back() == '\v'))
    line.remove_suffix(1);
  return std::string(line);
}

fs::path normalize_lexically(const fs::path& p) {
  fs::path out = p.root_path();
  std::vector<fs::path> parts;
  for (const auto& c : p.relative_path()) {
    if (c == ".") continue;
    if (c == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    if (!c.empty()) parts.push_back(c);
  }
  for (const auto& c : parts) out /= c;
  return out;
}

FolderTrust folder_trust(std::string_view agent, const fs::path& claude_dir, const fs::path& codex_home,
                         const fs::path& folder, const std::optional<fs::path>& profile) {
  if (agent == "claude") return claude_trust(claude_dir, folder, profile);
  if (agent == "codex") return codex_trust(codex_home, folder);
  return FolderTrust::Unknown;
}

}  // namespace brisel::runner::monitor
