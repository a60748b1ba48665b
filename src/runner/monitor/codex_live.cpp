#include "runner/monitor/codex_live.hpp"

#include <algorithm>

#include "agent_state/codex/rollouts.hpp"
#include "agent_state/codex/scan.hpp"
#include "agent_state/codex/writer_locks.hpp"
#include "runtime/log.hpp"

namespace brisel::runner::monitor {

namespace xs = agent_state::codex_state;

CodexProbes CodexProbes::system() {
  CodexProbes p;
  p.processes = [] { return xs::codex_processes(); };
  p.locks = [](const std::filesystem::path& home) { return xs::writer_locked_threads(home); };
  p.open = [](const std::vector<std::filesystem::path>& files) { return xs::open_rollouts_by_process(files); };
  return p;
}

std::uint64_t rollout_names_hash(const std::vector<std::filesystem::path>& rollouts) {
  std::vector<std::string> names;
  names.reserve(rollouts.size());
  for (const auto& r : rollouts) names.push_back(r.filename().string());
  std::sort(names.begin(), names.end());
  // FNV-1a over the count and each name's length and bytes.
  std::uint64_t h = 14695981039346656037ull;
  auto mix = [&](const void* data, std::size_t n) {
    auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) {
      h ^= p[i];
      h *= 1099511628211ull;
    }
  };
  auto mix_len = [&](std::uint64_t v) {
    unsigned char le[8];
    for (int i = 0; i < 8; ++i) le[i] = static_cast<unsigned char>(v >> (8 * i));
    mix(le, 8);
  };
  mix_len(names.size());
  for (const auto& n : names) {
    mix_len(n.size());
    mix(n.data(), n.size());
  }
  return h;
}

bool answer_is_complete(const std::vector<std::uint32_t>& pids, const ThreadOwners& owners,
                        const std::optional<std::set<std::string>>& locks,
                        const std::vector<std::filesystem::path>& rollouts) {
  std::set<std::uint32_t> owning;
  for (const auto& [thread, pid] : owners) owning.insert(pid);
  std::size_t unexplained = 0;
  for (auto p : pids) unexplained += owning.count(p) ? 0 : 1;
  if (unexplained == 0) return true;
  if (!locks) return false;
  std::vector<std::string> missing;
  for (const auto& t : *locks)
    if (!owners.count(t)) missing.push_back(t);
  if (missing.size() < unexplained) return false;
  std::set<std::string> missing_set(missing.begin(), missing.end());
  for (const auto& r : rollouts)
    if (auto id = xs::rollout_thread_id(r); id && missing_set.count(*id)) return false;
  for (const auto& r : rollouts)
    if (auto s = xs::scan_rollout(r); s && (missing_set.count(s->id) || missing_set.count(s->session_id)))
      return false;
  return true;
}

std::shared_ptr<const ThreadOwners> OwnersCache::thread_owners(const std::filesystem::path& home,
                                                               const std::vector<std::filesystem::path>& rollouts) {
  Key key;
  key.pids = probes_.processes();
  if (key.pids.empty()) return std::make_shared<const ThreadOwners>();
  std::sort(key.pids.begin(), key.pids.end());
  key.locks = probes_.locks(home);
  key.names_hash = rollout_names_hash(rollouts);
  // Held across the walk: two callers never walk the open files at once.
  std::lock_guard lk(mu_);
  if (kept_ && kept_->first == key) return kept_->second;
  auto found = probes_.open(rollouts);
  ++walks_;
  log::debug("brisel_runner::codex_live", "codex liveness probe",
             {log::unum("pids", key.pids.size()), log::unum("rollouts", rollouts.size()),
              log::unum("found", found.size())});
  auto owners = std::make_shared<ThreadOwners>();
  for (const auto& o : found) (*owners)[o.thread_id] = o.pid;
  std::shared_ptr<const ThreadOwners> answer = owners;
  if (answer_is_complete(key.pids, *owners, key.locks, rollouts)) kept_ = std::pair(std::move(key), answer);
  return answer;
}

OwnersCache& owners_cache() {
  static OwnersCache cache;
  return cache;
}

std::shared_ptr<const ThreadOwners> thread_owners(const std::filesystem::path& home,
                                                  const std::vector<std::filesystem::path>& rollouts) {
  return owners_cache().thread_owners(home, rollouts);
}

std::vector<std::string> live_threads(const std::filesystem::path& home) {
  auto owners = thread_owners(home, xs::list_rollouts(home).files);
  std::vector<std::string> out;
  out.reserve(owners->size());
  for (const auto& [thread, pid] : *owners) out.push_back(thread);
  return out;
}

}  // namespace brisel::runner::monitor
