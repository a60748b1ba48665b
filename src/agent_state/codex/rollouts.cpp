#include "agent_state/codex/rollouts.hpp"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "agent_state/codex/home.hpp"
#include "agent_state/codex/scan.hpp"
#include "agent_state/files.hpp"
#include "config_common/unicode_text.hpp"

namespace brisel::agent_state::codex_state {

namespace {
bool hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

bool stamp_ok(std::string_view s) {
  if (s.size() != 19) return false;
  for (std::size_t i = 0; i < 19; ++i) {
    if (i == 4 || i == 7 || i == 13 || i == 16) {
      if (s[i] != '-') return false;
    } else if (i == 10) {
      if (s[i] != 'T') return false;
    } else if (!digit(s[i])) {
      return false;
    }
  }
  return true;
}

bool listed_rollout_name(std::string_view n) {
  return n.size() >= 8 && n.starts_with("rollout-") && n.ends_with(".jsonl");
}

struct Walk {
  const FolderReader& reader;
  const NameFilter& filter;
  std::optional<fs::path> top_real;
  std::set<fs::path> seen;

  bool run(const fs::path& folder, std::vector<fs::path>& found) {
    auto entries = reader(folder);
    if (!entries) return false;
    bool complete = true;
    for (const auto& e : *entries) {
      if (!e.readable) {
        complete = false;
        continue;
      }
      fs::path p = folder / e.name;
      auto facts = file_facts(p);
      if (facts && facts->folder) {
        auto real = real_path(p);
        if (!real || (top_real && !lies_within(*top_real, *real))) continue;  // leads out of the agent's folder
        if (!seen.insert(*real).second) continue;                              // a link cycle
        if (!run(p, found)) complete = false;
        continue;
      }
      if (config_common::text::valid_utf8(e.name) && filter(e.name)) found.push_back(std::move(p));
    }
    return complete;
  }
};
}  // namespace

bool is_uuid(std::string_view s) {
  static constexpr std::size_t lens[] = {8, 4, 4, 4, 12};
  std::size_t piece = 0, len = 0;
  for (char c : s) {
    if (c == '-') {
      if (piece >= 4 || len != lens[piece]) return false;
      ++piece;
      len = 0;
      continue;
    }
    if (!hex(c)) return false;
    ++len;
  }
  return piece == 4 && len == 12;
}

std::optional<RolloutName> parse_rollout_file_name(std::string_view name) {
  if (name.size() < 8 || !name.starts_with("rollout-")) return std::nullopt;
  std::string_view rest = name.substr(8);
  RolloutName out;
  std::size_t suffix = 0;
  if (rest.size() >= 10 && name.ends_with(".jsonl.zst")) {
    suffix = 10;
    out.compressed = true;
  } else if (rest.size() >= 6 && name.ends_with(".jsonl")) {
    suffix = 6;
  } else {
    return std::nullopt;
  }
  std::string_view core = rest.substr(0, rest.size() - suffix);
  std::string_view head = core;
  auto us = core.find('_');
  if (us != std::string_view::npos) {
    head = core.substr(0, us);
    std::string_view tail = core.substr(us + 1);
    if (!is_uuid(tail)) return std::nullopt;
    out.second_id = tail;
  }
  if (head.size() != 56 || !stamp_ok(head.substr(0, 19)) || head[19] != '-' || !is_uuid(head.substr(20)))
    return std::nullopt;
  out.stamp = head.substr(0, 19);
  out.thread_id = head.substr(20);
  return out;
}

std::optional<std::string> rollout_thread_id(const fs::path& path) {
  std::string name = path.filename().native();
  if (name.empty() || !config_common::text::valid_utf8(name)) return std::nullopt;
  auto parsed = parse_rollout_file_name(name);
  if (!parsed) return std::nullopt;
  return std::string(parsed->thread_id);
}

std::optional<std::vector<FolderEntry>> os_folder_reader(const fs::path& folder) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return std::nullopt;
  std::vector<FolderEntry> out;
  for (;;) {
    errno = 0;
    auto* e = ::readdir(d);
    if (!e) {
      if (errno != 0) out.push_back({std::string(), false});
      break;
    }
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    out.push_back({std::string(n), true});
  }
  ::closedir(d);
  return out;
}

bool walk_sessions(const fs::path& folder, std::vector<fs::path>& found, const FolderReader& reader,
                   const NameFilter& filter) {
  Walk w{reader, filter, real_path(folder), {}};
  if (w.top_real) w.seen.insert(*w.top_real);
  return w.run(folder, found);
}

RolloutList list_rollouts(const fs::path& home, const FolderReader& reader) {
  RolloutList out;
  const fs::path sessions = sessions_dir(home);
  if (!file_facts(sessions)) {
    auto h = file_facts(home);
    out.complete = h && h->folder;
    return out;
  }
  out.complete = walk_sessions(sessions, out.files, reader, listed_rollout_name);
  return out;
}

RolloutIndex RolloutIndex::from_list(RolloutList list) {
  RolloutIndex ix;
  ix.files_ = std::move(list.files);
  ix.complete_ = list.complete;
  ix.by_thread_.reserve(ix.files_.size());
  for (std::size_t i = 0; i < ix.files_.size(); ++i)
    if (auto id = rollout_thread_id(ix.files_[i])) ix.by_thread_.insert_or_assign(std::move(*id), i);
  return ix;
}

RolloutIndex RolloutIndex::build(const fs::path& home) { return from_list(list_rollouts(home)); }

const fs::path* RolloutIndex::path_of(std::string_view id) const {
  auto it = by_thread_.find(std::string(id));
  return it == by_thread_.end() ? nullptr : &files_[it->second];
}

Result<std::vector<fs::path>> find_rollout(const fs::path& home, std::string_view id) {
  const fs::path sessions = sessions_dir(home);
  std::vector<fs::path> found;
  if (!file_facts(sessions)) return found;
  bool complete = walk_sessions(sessions, found, os_folder_reader, [&](std::string_view name) {
    auto parsed = parse_rollout_file_name(name);
    return parsed && parsed->thread_id == id;
  });
  if (!complete) return err("a folder under " + lossy_utf8(sessions.native()) + " could not be read");
  std::stable_sort(found.begin(), found.end());
  return found;
}

std::optional<std::tuple<std::string, fs::path, std::uint32_t>> thread_of_rollout(const fs::path& path,
                                                                                std::uint32_t pid) {
  std::string id;
  if (auto s = scan_rollout(path); s && !s->session_id.empty()) {
    id = s->session_id;
  } else if (auto from_name = rollout_thread_id(path)) {
    id = std::move(*from_name);
  } else {
    return std::nullopt;
  }
  return std::make_tuple(std::move(id), path, pid);
}

}  // namespace brisel::agent_state::codex_state
