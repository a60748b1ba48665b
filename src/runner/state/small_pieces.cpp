#include "runner/state/small_pieces.hpp"

#include <exception>
#include <iostream>

namespace brisel::runner {

RunnerHolder::RunnerHolder(std::string name, std::shared_ptr<SessionTable> sessions, std::ostream* report)
    : name_(std::move(name)), sessions_(std::move(sessions)), owner_(std::this_thread::get_id()), report_(report) {}

RunnerHolder::~RunnerHolder() {
  auto msg = end_check(name_, *sessions_);
  if (msg.empty() || std::uncaught_exceptions() > 0) return;  // a failing thread keeps its own report
  (report_ ? *report_ : std::cerr) << msg << '\n';
}

std::string end_check(const std::string& holder_name, const SessionTable& sessions) {
  auto handles = sessions.try_handles();
  if (!handles) return {};  // a busy table skips the check: it never waits
  std::vector<std::pair<SessionRef, std::uint32_t>> left;
  for (auto& s : *handles) {
    if (s->exited()) continue;
    auto pid = s->process_id();
    if (pid && s->process_running()) left.emplace_back(s, *pid);
  }
  if (left.empty()) return {};
  std::string list = "[";
  for (std::size_t i = 0; i < left.size(); ++i) {
    left[i].first->end_process();
    if (i) list += ", ";
    list += "(\"" + left[i].first->session_type() + "\", " + std::to_string(left[i].second) + ")";
  }
  list += "]";
  return holder_name + " left sessions of its runner running (session type, pid): " + list +
         "; end each and wait for it to be gone";
}

namespace host_key {

bool sha256_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
         c == '=';
}

bool md5_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':';
}

std::string_view take_fingerprint(std::string_view text, bool sha256) {
  std::size_t n = 0;
  while (n < text.size() && (sha256 ? sha256_char(text[n]) : md5_char(text[n]))) ++n;
  return text.substr(0, n);
}

}  // namespace host_key

std::vector<std::pair<std::string, std::string>> session_params_for_path(const std::string& path, bool local) {
  return {{"path", path}, {"from", local ? "local" : "remote"}};
}

}  // namespace brisel::runner
