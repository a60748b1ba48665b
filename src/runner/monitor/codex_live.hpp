#pragma once
// Which Codex threads are live right now: the owner map (thread id to the
// running Codex process that holds its rollout open). Walking the processes'
// open files is expensive, so the last answer that can be trusted is given
// again while the same Codex processes run, the same rollout names exist and
// the same threads are locked for writing. Blocking; run on the blocking pool.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "agent_state/codex/processes.hpp"

namespace brisel::runner::monitor {

using ThreadOwners = std::map<std::string, std::uint32_t>;

// What the probe asks of the system; tests give their own.
struct CodexProbes {
  std::function<std::vector<std::uint32_t>()> processes;
  std::function<std::optional<std::set<std::string>>(const std::filesystem::path&)> locks;
  std::function<std::vector<agent_state::codex_state::OpenRollout>(const std::vector<std::filesystem::path>&)> open;
  static CodexProbes system();
};

// Hash of the rollouts' file names (not their folders), sorted.
std::uint64_t rollout_names_hash(const std::vector<std::filesystem::path>& rollouts);

class OwnersCache {
 public:
  explicit OwnersCache(CodexProbes probes = CodexProbes::system()) : probes_(std::move(probes)) {}
  std::shared_ptr<const ThreadOwners> thread_owners(const std::filesystem::path& home,
                                                    const std::vector<std::filesystem::path>& rollouts);
  // Walks of the open files so far (for tests).
  std::uint64_t walks() const { return walks_; }

 private:
  struct Key {
    std::vector<std::uint32_t> pids;
    std::uint64_t names_hash = 0;
    std::optional<std::set<std::string>> locks;
    friend bool operator==(const Key&, const Key&) = default;
  };
  CodexProbes probes_;
  std::mutex mu_;
  std::optional<std::pair<Key, std::shared_ptr<const ThreadOwners>>> kept_;
  std::uint64_t walks_ = 0;
};

// Whether an owner map can be reused while its key stays the same: every
// Codex process owns a rollout, or those that own none are matched by locked
// threads that are none of the given rollouts.
bool answer_is_complete(const std::vector<std::uint32_t>& pids, const ThreadOwners& owners,
                        const std::optional<std::set<std::string>>& locks,
                        const std::vector<std::filesystem::path>& rollouts);

// The process-wide cache.
OwnersCache& owners_cache();
std::shared_ptr<const ThreadOwners> thread_owners(const std::filesystem::path& home,
                                                  const std::vector<std::filesystem::path>& rollouts);
// The thread ids of the home's rollouts that have an owner.
std::vector<std::string> live_threads(const std::filesystem::path& home);

}  // namespace brisel::runner::monitor
