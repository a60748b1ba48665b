#include "agent_state/codex/processes.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>

#include "agent_state/codex/rollouts.hpp"
#include "agent_state/files.hpp"
#include "platform/proc_info.hpp"

namespace brisel::agent_state::codex_state {

namespace {

// (pid, start ticks): a process for as long as it runs.
using Identity = std::pair<pid_t, std::uint64_t>;
struct Classified {
  std::mutex mu;
  std::map<Identity, bool> is_codex;
};
Classified& classified() {
  static Classified c;
  return c;
}
std::atomic<std::uint64_t> g_classified{0};

bool codex_image(pid_t pid) {
  ++g_classified;
  auto name = platform::process_image_name(pid);
  if (!name) return false;
  std::string lower = lossy_utf8(*name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower == "codex" || lower == "codex.exe";
}

}  // namespace

std::vector<std::uint32_t> codex_processes() {
  std::vector<Identity> running;
  for (pid_t pid : platform::list_process_ids()) {
    auto st = platform::read_proc_stat(pid);
    if (st && !st->ended()) running.emplace_back(pid, st->start_ticks);
  }
  auto& c = classified();
  std::lock_guard lk(c.mu);
  std::set<Identity> now(running.begin(), running.end());
  std::erase_if(c.is_codex, [&](const auto& kv) { return !now.count(kv.first); });
  std::vector<std::uint32_t> out;
  for (const auto& id : running) {
    auto [it, fresh] = c.is_codex.try_emplace(id, false);
    if (fresh) it->second = codex_image(id.first);
    if (it->second) out.push_back(static_cast<std::uint32_t>(id.first));
  }
  return out;
}

std::vector<OpenRollout> open_rollouts_by_process(const std::vector<fs::path>& paths) {
  std::vector<OpenRollout> out;
  if (paths.empty()) return out;
  auto pids = codex_processes();
  if (pids.empty()) return out;
  std::set<fs::path> wanted;
  for (const auto& p : paths)
    if (auto real = real_path(p)) wanted.insert(*real);
  if (wanted.empty()) return out;
  std::vector<std::pair<fs::path, std::uint32_t>> matches;
  for (auto pid : pids) {
    const std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = ::opendir(fd_dir.c_str());
    if (!d) continue;
    while (auto* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      const std::string link = fd_dir + "/" + e->d_name;
      struct stat st {};
      if (::stat(link.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;  // disk files only
      char buf[4096];
      ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
      if (n <= 0) continue;
      fs::path target(std::string(buf, static_cast<std::size_t>(n)));
      if (wanted.count(target)) matches.emplace_back(std::move(target), pid);
    }
    ::closedir(d);
  }
  for (auto& [path, pid] : matches)
    if (auto t = thread_of_rollout(path, pid)) out.push_back(OpenRollout{std::get<0>(*t), std::get<1>(*t), pid});
  return out;
}

std::uint64_t processes_classified() { return g_classified.load(); }

}  // namespace brisel::agent_state::codex_state
