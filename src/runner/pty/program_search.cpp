#include "runner/pty/program_search.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/process_env.hpp"

namespace brisel::runner::pty {

namespace {
bool is_executable_file(const std::string& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}
}  // namespace

std::string current_path() { return platform::env("PATH").value_or(""); }

std::optional<std::string> search_path_for_program(const std::string& program, const std::string& path) {
  if (program.empty()) return std::nullopt;
  if (program.find('/') != std::string::npos) {
    if (is_executable_file(program)) return program;
    return std::nullopt;
  }
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    // An empty entry means the current folder, as the shells read it.
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    if (is_executable_file(candidate)) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

std::string path_var_of(const EnvList& env) {
  for (auto& [k, v] : env) {
    if (k == "PATH") return v;
  }
  return current_path();
}

bool find_program_in_dirs(const std::string& program, const EnvList& env) {
  if (program.find('/') != std::string::npos) return false;
  return !search_path_for_program(program, path_var_of(env)).has_value();
}

}  // namespace brisel::runner::pty
