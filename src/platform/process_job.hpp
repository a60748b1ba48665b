#pragma once
// The stand-in for a job object: a program started as the leader of a new
// session (setsid) takes every process it starts along in that session,
// unless one of them starts a session of its own (that is how a process
// breaks away). The job reaches its members through pidfds only, each
// checked to still belong to the session after it was opened, so a
// recycled process id is never signalled.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/pidfd.hpp"

namespace brisel::platform {

class ProcessJob {
 public:
  // The job of the session led by `leader` (which must have called setsid).
  // None when the leader's /proc entry cannot be read or it leads no session.
  static std::shared_ptr<ProcessJob> of_session_leader(const Pidfd& leader);

  // Closing the last reference kills every member when kill-on-close is set.
  ~ProcessJob();
  ProcessJob(const ProcessJob&) = delete;
  ProcessJob& operator=(const ProcessJob&) = delete;

  pid_t session_id() const { return sid_; }

  void set_kill_on_close(bool on) { kill_on_close_.store(on); }
  bool kill_on_close() const { return kill_on_close_.load(); }

  // Live members (ended ones awaiting their parent's wait do not count);
  // none when /proc cannot be read.
  std::optional<std::size_t> active_processes() const;
  // Handles on the live members, each confirmed a member after opening.
  std::vector<Pidfd> members() const;
  // Sends `sig` to every member; answers how many got it.
  std::size_t signal_all(int sig) const;
  // Kills every member, repeating while members are still being started.
  void terminate() const;

 private:
  ProcessJob(pid_t sid, std::uint64_t leader_start) : sid_(sid), leader_start_(leader_start) {}
  bool is_member(pid_t pid) const;
  pid_t sid_;
  std::uint64_t leader_start_;
  std::atomic<bool> kill_on_close_{false};
};

}  // namespace brisel::platform
