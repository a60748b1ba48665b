#include "agent_state/claude/instances.hpp"

#include <algorithm>

#include "agent_state/files.hpp"
#include "agent_state/lenient.hpp"
#include "config_common/unicode_text.hpp"

namespace brisel::agent_state::claude_state {

namespace {
// The record as the file gives it; the lenient members read any value.
struct InstanceWire {
  std::uint32_t pid = 0;
  std::string sessionId, cwd;
  std::int64_t startedAt = 0, updatedAt = 0;
  std::string version, kind, entrypoint, name, nameSource, status;
  LenientText waitingFor;
  LenientInt statusUpdatedAt;
  std::string messagingSocketPath;
  LenientInt peerProtocol;
  std::string procStart;
  LenientText pidDomain;
};
}  // namespace
}  // namespace brisel::agent_state::claude_state

template <>
struct brisel::wire::Declared<brisel::agent_state::claude_state::InstanceWire> {
  using S = brisel::agent_state::claude_state::InstanceWire;
  static constexpr std::string_view name = "ClaudeInstance";
  static constexpr auto members = std::tuple{
      field("pid", &S::pid),
      field("sessionId", &S::sessionId, defaulted),
      field("cwd", &S::cwd, defaulted),
      field("startedAt", &S::startedAt, defaulted),
      field("updatedAt", &S::updatedAt, defaulted),
      field("version", &S::version, defaulted),
      field("kind", &S::kind, defaulted),
      field("entrypoint", &S::entrypoint, defaulted),
      field("name", &S::name, defaulted),
      field("nameSource", &S::nameSource, defaulted),
      field("status", &S::status, defaulted),
      field("waitingFor", &S::waitingFor, defaulted),
      field("statusUpdatedAt", &S::statusUpdatedAt, defaulted),
      field("messagingSocketPath", &S::messagingSocketPath, defaulted),
      field("peerProtocol", &S::peerProtocol, defaulted),
      field("procStart", &S::procStart, defaulted),
      field("pidDomain", &S::pidDomain, defaulted),
  };
};

namespace brisel::agent_state::claude_state {

namespace {
bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}
}  // namespace

bool ClaudeInstance::is_busy() const { return equals_ascii_nocase(status, "busy"); }
bool ClaudeInstance::is_idle() const { return equals_ascii_nocase(status, "idle"); }
bool ClaudeInstance::is_waiting() const { return equals_ascii_nocase(status, "waiting"); }

std::optional<ClaudeInstance> parse_instance(std::string_view text) {
  // Only whitespace may come before the value; an object or an array.
  auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || (text[first] != '{' && text[first] != '[')) return std::nullopt;
  auto w = wire::read_json<InstanceWire>(text);
  if (!w) return std::nullopt;
  ClaudeInstance r;
  r.pid = w->pid;
  r.sessionId = std::move(w->sessionId);
  r.cwd = std::move(w->cwd);
  r.startedAt = w->startedAt;
  r.updatedAt = w->updatedAt;
  r.version = std::move(w->version);
  r.kind = std::move(w->kind);
  r.entrypoint = std::move(w->entrypoint);
  r.name = std::move(w->name);
  r.nameSource = std::move(w->nameSource);
  r.status = std::move(w->status);
  r.waitingFor = std::move(w->waitingFor.v);
  r.statusUpdatedAt = w->statusUpdatedAt.v;
  r.messagingSocketPath = std::move(w->messagingSocketPath);
  r.peerProtocol = w->peerProtocol.v;
  r.procStart = std::move(w->procStart);
  r.pidDomain = std::move(w->pidDomain.v);
  return r;
}

std::optional<ClaudeInstance> read_instance(const fs::path& path) {
  const std::string name = path.filename().native();
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name.compare(dot + 1, std::string::npos, "json") != 0) return std::nullopt;
  auto text = read_whole_inside(path.parent_path(), path);
  if (!text || !config_common::text::valid_utf8(*text)) return std::nullopt;
  auto r = parse_instance(*text);
  if (r) r->path = path;
  return r;
}

std::vector<ClaudeInstance> list_instances(const fs::path& folder) {
  std::vector<ClaudeInstance> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (auto r = read_instance(it->path())) out.push_back(std::move(*r));
  }
  std::stable_sort(out.begin(), out.end(), [](const ClaudeInstance& a, const ClaudeInstance& b) { return a.pid < b.pid; });
  return out;
}

}  // namespace brisel::agent_state::claude_state
