#include "platform/process_job.hpp"

#include <csignal>

#include "platform/proc_info.hpp"

namespace brisel::platform {

std::shared_ptr<ProcessJob> ProcessJob::of_session_leader(const Pidfd& leader) {
  auto st = read_proc_stat(leader.pid());
  // The stat read must be of the process the handle names: it still runs.
  if (!st || !leader.running() || st->session != leader.pid()) return nullptr;
  return std::shared_ptr<ProcessJob>(new ProcessJob(st->session, st->start_ticks));
}

ProcessJob::~ProcessJob() {
  if (kill_on_close_.load()) terminate();
}

bool ProcessJob::is_member(pid_t pid) const {
  auto st = read_proc_stat(pid);
  // Only processes started after the leader can descend from it; this keeps
  // out an older process that shares a session id the kernel handed out again.
  return st && st->session == sid_ && !st->ended() && st->start_ticks >= leader_start_;
}

std::optional<std::size_t> ProcessJob::active_processes() const {
  auto ids = list_process_ids();
  if (ids.empty()) return std::nullopt;
  std::size_t n = 0;
  for (pid_t pid : ids) {
    if (is_member(pid)) ++n;
  }
  return n;
}

std::vector<Pidfd> ProcessJob::members() const {
  std::vector<Pidfd> out;
  for (pid_t pid : list_process_ids()) {
    if (!is_member(pid)) continue;
    auto fd = Pidfd::open(pid);
    if (!fd) continue;
    // Check again through the handle: while it still runs, the id is its.
    if (!is_member(pid) || !fd->running()) continue;
    out.push_back(std::move(*fd));
  }
  return out;
}

std::size_t ProcessJob::signal_all(int sig) const {
  std::size_t n = 0;
  for (auto& m : members()) {
    if (m.signal(sig)) ++n;
  }
  return n;
}

void ProcessJob::terminate() const {
  // A member may fork between the listing and the kill; a few passes catch
  // those children (a killed process starts nothing more).
  for (int pass = 0; pass < 8; ++pass) {
    if (signal_all(SIGKILL) == 0) return;
  }
}

}  // namespace brisel::platform
