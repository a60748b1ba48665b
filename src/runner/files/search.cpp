#include "runner/files/search.hpp"

#include <algorithm>
#include <deque>
#include <dirent.h>
#include <map>
#include <sys/stat.h>

#include "config_common/unicode_text.hpp"
#include "runner/files/browse.hpp"
#include "runner/files/listing.hpp"

namespace brisel::runner::search {

namespace {

std::mutex& table_mu() {
  static std::mutex mu;
  return mu;
}
std::map<SearchKey, CancelFlag>& running() {
  static std::map<SearchKey, CancelFlag> m;
  return m;
}
std::map<std::uint64_t, std::uint32_t>& connection_workers() {
  static std::map<std::uint64_t, std::uint32_t> m;
  return m;
}

struct Item {
  std::string path;
  std::string rel;
  std::size_t root = 0;
  std::uint32_t depth = 0;
};

std::size_t scalar_count(std::string_view s) {
  std::size_t n = 0, pos = 0;
  while (pos < s.size()) {
    config_common::text::next_scalar(s, pos);
    ++n;
  }
  return n;
}

}  // namespace

void Results::add(protocol::DirMatch m) {
  std::lock_guard lk(mu_);
  list_.push_back(std::move(m));
}

std::vector<protocol::DirMatch> Results::take() {
  std::lock_guard lk(mu_);
  return std::exchange(list_, {});
}

std::optional<std::vector<Entry>> read_folder(const std::string& path) {
  DIR* d = ::opendir(path.c_str());
  if (!d) return std::nullopt;
  std::vector<Entry> out;
  while (out.size() < kFolderEntries + 1) {
    auto* e = ::readdir(d);
    if (!e) break;
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      auto full = path + "/" + std::string(name);
      if (::lstat(full.c_str(), &st) != 0) continue;
      type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
    }
    out.push_back({std::string(name), type == DT_LNK ? EntryKind::Link : type == DT_DIR ? EntryKind::Folder
                                                                                       : EntryKind::File});
  }
  ::closedir(d);
  return out;
}

bool claim_worker_slot(std::uint64_t conn) {
  std::lock_guard lk(table_mu());
  auto& n = connection_workers()[conn];
  if (n >= kWalksPerConnection) return false;
  ++n;
  return true;
}

void release_worker_slot(std::uint64_t conn) {
  std::lock_guard lk(table_mu());
  auto it = connection_workers().find(conn);
  if (it == connection_workers().end()) return;
  if (--it->second == 0) connection_workers().erase(it);
}

Outcome walk(const Walk& job, const FolderReader& read) {
  if (!claim_worker_slot(job.conn)) return Outcome::Busy;
  struct Slot {
    std::uint64_t conn;
    ~Slot() { release_worker_slot(conn); }
  } slot{job.conn};
  std::vector<std::string> shown;
  for (const auto& r : job.roots) shown.push_back(browse::path_to_utf8(r));
  std::deque<Item> queue;
  for (std::size_t i = 0; i < job.roots.size(); ++i) queue.push_back({job.roots[i], {}, i, 0});
  std::size_t examined = 0, matches = 0;
  bool incomplete = false;
  while (!queue.empty()) {
    auto folder = std::move(queue.front());
    queue.pop_front();
    if (job.cancel->load() || std::chrono::steady_clock::now() >= job.deadline) {
      incomplete = true;
      break;
    }
    auto entries = read(folder.path);
    if (!entries) continue;
    if (entries->size() > kFolderEntries) {
      entries->resize(kFolderEntries);
      incomplete = true;
    }
    std::vector<std::pair<std::string, std::size_t>> keyed;
    keyed.reserve(entries->size());
    for (std::size_t i = 0; i < entries->size(); ++i)
      keyed.emplace_back(browse::lower_text(browse::path_to_utf8((*entries)[i].name)), i);
    if (keyed.size() >= 2)
      std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [low, i] : keyed) {
      if (examined >= kExaminedMax) {
        incomplete = true;
        goto done;
      }
      ++examined;
      const auto& e = (*entries)[i];
      if (e.kind == EntryKind::Link) continue;
      auto name = browse::entry_name(e.name);
      auto rel = folder.rel.empty() ? name : folder.rel + "/" + name;
      auto path = folder.path + (folder.path.ends_with('/') ? "" : "/") + e.name;
      bool is_dir = e.kind == EntryKind::Folder;
      if ((is_dir || job.include_files) && low.find(job.query) != std::string::npos) {
        job.results->add({shown[folder.root], browse::path_to_utf8(path), rel, is_dir});
        if (++matches >= job.limit) {
          incomplete = true;
          goto done;
        }
      }
      if (is_dir && folder.depth + 1 < kMaxDepth) queue.push_back({path, rel, folder.root, folder.depth + 1});
    }
  }
done:
  return incomplete ? Outcome::Incomplete : Outcome::Complete;
}

std::string text_of(Refusal r) {
  switch (r) {
    case Refusal::NotEnabled: return std::string(browse::text_of(browse::BrowseError::NotEnabled));
    case Refusal::EmptyQuery: return "the search text is empty";
    case Refusal::QueryTooLong:
      return "the search text is longer than " + std::to_string(kMaxQueryChars) + " characters";
  }
  return {};
}

Result<Prepared, Refusal> prepare(std::string_view query, std::optional<std::uint32_t> limit, bool include_files,
                                  const SearchKey& key, const std::vector<std::string>& roots) {
  if (roots.empty()) return err(Refusal::NotEnabled);
  auto q = config_common::text::trim_white_space(query);
  if (q.empty()) return err(Refusal::EmptyQuery);
  if (scalar_count(q) > kMaxQueryChars) return err(Refusal::QueryTooLong);
  Prepared p;
  p.key = key;
  p.walk.limit = std::clamp<std::uint32_t>(limit.value_or(kDefaultLimit), 1, kDefaultLimit);
  p.walk.include_files = include_files;
  p.walk.cancel = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard lk(table_mu());
    auto& slot = running()[key];
    if (slot) slot->store(true);  // the searcher's previous search stops
    slot = p.walk.cancel;
  }
  p.label = "search:" + std::to_string(key.conn);
  if (key.client) p.label += ":" + std::to_string(*key.client);
  p.walk.roots = roots;
  p.walk.query = browse::lower_text(browse::path_to_utf8(q));
  p.walk.conn = key.conn;
  return p;
}

std::size_t forget_connection(std::uint64_t conn) {
  std::lock_guard lk(table_mu());
  std::size_t n = 0;
  for (auto it = running().begin(); it != running().end();) {
    if (it->first.conn == conn) {
      it->second->store(true);
      it = running().erase(it);
      ++n;
    } else {
      ++it;
    }
  }
  return n;
}

void forget(const SearchKey& key, const CancelFlag& flag) {
  std::lock_guard lk(table_mu());
  auto it = running().find(key);
  if (it != running().end() && it->second == flag) running().erase(it);
}

}  // namespace brisel::runner::search
