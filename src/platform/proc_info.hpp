#pragma once
// What /proc tells about a process: its ids, state, start time and image.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brisel::platform {

struct ProcStat {
  pid_t pid = 0;
  char state = '?';        // R, S, D, Z, T, ...
  pid_t ppid = 0;
  pid_t pgrp = 0;
  pid_t session = 0;
  std::uint64_t start_ticks = 0;  // clock ticks after boot
  bool ended() const { return state == 'Z' || state == 'X' || state == 'x'; }
};

// Reads /proc/<pid>/stat; none when the process is gone or unreadable.
std::optional<ProcStat> read_proc_stat(pid_t pid);
// Parses the text of a stat file (the command name may hold spaces and ')').
std::optional<ProcStat> parse_proc_stat(const std::string& text);

// The file name of the process's executable (the image name), else its
// command name; none when the process is gone.
std::optional<std::string> process_image_name(pid_t pid);

// When the process started, in milliseconds since 1970.
std::optional<std::uint64_t> process_start_unix_ms(pid_t pid);

// Every process id listed in /proc.
std::vector<pid_t> list_process_ids();

}  // namespace brisel::platform
