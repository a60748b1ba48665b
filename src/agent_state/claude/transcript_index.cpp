#include "agent_state/claude/transcript_index.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>

#include "agent_state/claude/folders.hpp"
#include "agent_state/files.hpp"
#include "config_common/unicode_text.hpp"

namespace brisel::agent_state::claude_state {

namespace {

using config_common::text::valid_utf8;

bool ascii_alnum(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// A folder's entries in the order the system lists them; none when it
// cannot be opened.
struct Listed {
  std::string name;
  unsigned char type = DT_UNKNOWN;
};
std::optional<std::vector<Listed>> list_folder(const fs::path& folder, bool& complete, int* open_errno = nullptr) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) {
    if (open_errno) *open_errno = errno;
    return std::nullopt;
  }
  std::vector<Listed> out;
  for (;;) {
    errno = 0;
    auto* e = ::readdir(d);
    if (!e) {
      if (errno != 0) complete = false;  // an entry the walk could not read
      break;
    }
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    out.push_back({std::string(n), e->d_type});
  }
  ::closedir(d);
  return out;
}

// Whether a linked entry stays inside the agent's folder.
bool link_stays_inside(const fs::path& real_root, const fs::path& p) {
  auto target = real_path(p);
  return target && lies_within(real_root, *target);
}

bool is_transcript_name(const std::string& name) {
  if (name == ".." || name.size() < 2 || name.find('.', 1) == std::string::npos) return false;
  auto dot = name.rfind('.');
  if (name.compare(dot + 1, std::string::npos, "jsonl") != 0) return false;
  std::string_view stem(name.data(), dot);
  if (valid_utf8(stem) && (stem.starts_with("agent-") || stem.starts_with("journal"))) return false;
  return true;
}

}  // namespace

std::optional<std::string> project_folder_name(std::string_view folder) {
  std::string out;
  out.reserve(folder.size());
  std::size_t pos = 0, chars = 0;
  while (pos < folder.size()) {
    std::size_t at = pos;
    auto c = config_common::text::next_scalar(folder, pos);
    if (c && ascii_alnum(*c)) {
      out += folder[at];
    } else {
      out += '-';
    }
    if (++chars > kProjectNameLimit) return std::nullopt;
  }
  return out;
}

TranscriptListing list_transcripts(const fs::path& config) {
  TranscriptListing out;
  const fs::path projects = projects_dir(config);
  int open_errno = 0;
  auto folders = list_folder(projects, out.complete, &open_errno);
  if (!folders) {
    auto facts = file_facts(config);
    out.complete = open_errno == ENOENT && facts && facts->folder;
    return out;
  }
  auto real_config = real_path(config);
  if (!real_config) {
    out.complete = false;
    return out;
  }
  for (const auto& f : *folders) {
    const fs::path folder = projects / f.name;
    auto facts = file_facts(folder);
    if (!facts || !facts->folder) continue;
    if (f.type != DT_DIR && !link_stays_inside(*real_config, folder)) continue;
    auto files = list_folder(folder, out.complete);
    if (!files) {
      out.complete = false;
      continue;
    }
    for (const auto& e : *files) {
      if (!is_transcript_name(e.name)) continue;
      fs::path p = folder / e.name;
      if (e.type == DT_LNK && !link_stays_inside(*real_config, p)) continue;
      out.paths.push_back(std::move(p));
    }
  }
  return out;
}

TranscriptIndex TranscriptIndex::from_listing(TranscriptListing listing) {
  TranscriptIndex ix;
  ix.entries_ = std::move(listing.paths);
  ix.complete_ = listing.complete;
  ix.by_id_.reserve(ix.entries_.size());
  for (std::size_t i = 0; i < ix.entries_.size(); ++i) {
    const auto& p = ix.entries_[i];
    std::string stem = p.stem().native();
    if (valid_utf8(stem)) ix.by_id_.insert_or_assign(std::move(stem), i);
    std::string project = p.parent_path().filename().native();
    if (valid_utf8(project)) ix.by_project_[std::move(project)].push_back(i);
  }
  return ix;
}

TranscriptIndex TranscriptIndex::build(const fs::path& config) { return from_listing(list_transcripts(config)); }

const fs::path* TranscriptIndex::path_of(std::string_view id) const {
  auto it = by_id_.find(std::string(id));
  return it == by_id_.end() ? nullptr : &entries_[it->second];
}

const std::vector<std::size_t>* TranscriptIndex::of_project(std::string_view name) const {
  auto it = by_project_.find(std::string(name));
  return it == by_project_.end() ? nullptr : &it->second;
}

std::unordered_map<std::string, fs::path> transcript_paths_by_id(const fs::path& config) {
  std::unordered_map<std::string, fs::path> out;
  for (auto& p : list_transcripts(config).paths) {
    std::string stem = p.stem().native();
    if (valid_utf8(stem)) out.insert_or_assign(std::move(stem), std::move(p));
  }
  return out;
}

bool transcript_present(const fs::path& config, std::string_view id) {
  if (!conversation_id_ok(id)) return false;
  auto ix = TranscriptIndex::build(config);
  return ix.path_of(id) != nullptr || !ix.complete();
}

}  // namespace brisel::agent_state::claude_state
