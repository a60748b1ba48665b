#pragma once
// Finding a program along a PATH value (folders separated by ":").
#include <optional>
#include <string>

#include "runner/pty/session_types.hpp"

namespace brisel::runner::pty {

// This process's PATH (empty when unset).
std::string current_path();
// A bare name (no "/") is looked for in each folder of `path` as an
// executable regular file; a name with a folder part is taken as it is when
// it names such a file. Answers the file found.
std::optional<std::string> search_path_for_program(const std::string& program, const std::string& path);
// The PATH for a child: the start's own PATH entry, else this process's.
std::string path_var_of(const EnvList& env);
// True when a bare program name is on none of the child's PATH folders; a
// name with a folder part is never reported missing.
bool find_program_in_dirs(const std::string& program, const EnvList& env);

}  // namespace brisel::runner::pty
