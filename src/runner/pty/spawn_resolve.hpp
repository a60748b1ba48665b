#pragma once
// Turning a start, resume, fork or parameterised start into one resolved
// record (program, arguments, folder, switches), or a refusal with its text.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "runner/pty/session_types.hpp"
#include "runtime/result.hpp"

namespace brisel::runner::pty {

struct ResolvedSpawn {
  std::string program;
  std::vector<std::string> args;
  EnvList env;
  std::optional<std::string> cwd;
  std::optional<std::string> resume_id;
  std::optional<std::string> agent;
  std::uint16_t cols = 80;
  std::uint16_t rows = 24;
  bool type_switch = true;
  bool mentions_session_id = false;
  bool preset_switch = false;
};

struct ResolvedStart {
  ResolvedSpawn spawn;
  std::optional<std::string> agent_session_id;
};

struct ParamError {
  struct NotParameterised { std::string type_id; };
  struct Unknown { std::string name; };
  struct Missing { std::string name; };
  struct Invalid {
    const char* kind;
    std::string value;
    const char* why;
  };
  std::variant<NotParameterised, Unknown, Missing, Invalid> v;

  static ParamError invalid(const ParamSpec& spec, std::string value, const char* why) {
    return ParamError{Invalid{param_kind_text(spec.kind), std::move(value), why}};
  }
  std::string text() const;
};

struct SpawnRequestError {
  enum class Kind { UnknownType, DisabledType, NeedsParams, BadPriorId, NotForkable, CwdNotAbsolute, CwdNotFound, CwdNotDir, Param };
  Kind kind;
  std::string subject;  // the id or folder the text names
  std::optional<ParamError> param;
  std::string text() const;
  // The start parameter the refusal is about, for the interface's "field".
  std::optional<std::string> param_field() const;
};

struct ResolvedParamStart {
  ResolvedSpawn spawn;
  std::string target;
  std::vector<std::pair<std::string, std::string>> params;
  std::optional<std::string> agent_session_id;
};

namespace spawn_resolve {

using Params = std::vector<std::pair<std::string, std::string>>;

// Placeholders: only whole arguments are replaced.
std::vector<std::string> expand_arg_placeholders(const std::vector<std::string>& args, const std::string& session_id,
                                                 const std::string& prior_id, const std::string& cwd);
bool session_type_mentions_session_id(const SessionType& t);

bool check_prior_session_id(const std::string& id);
// No folder: none; else the canonical folder, or a folder refusal.
Result<std::optional<std::string>, SpawnRequestError> check_folder(const std::optional<std::string>& folder);
// Linux paths have no verbatim form: the path comes back unchanged.
std::string simplify_path(const std::filesystem::path& p);

Result<ResolvedStart, SpawnRequestError> resolve_start(const std::vector<SessionType>& types, const std::string& type_id,
                                                       const std::optional<std::string>& folder,
                                                       const std::optional<std::string>& fallback,
                                                       const std::string& session_id);
Result<ResolvedSpawn, SpawnRequestError> resolve_resume(const std::vector<SessionType>& types, const std::string& type_id,
                                                        const std::string& prior_id, const std::string& folder);
Result<ResolvedSpawn, SpawnRequestError> resolve_fork(const std::vector<SessionType>& types, const std::string& type_id,
                                                      const std::string& prior_id, const std::string& session_id,
                                                      const std::string& folder);

// --- starts with parameters (SSH) ---

struct Target {
  std::optional<std::string> user;
  std::string host;
  std::optional<std::uint32_t> port;
};
struct Forward {
  char kind;  // 'L', 'R' or 'D'
  std::uint32_t port;
  std::string host;
  std::uint32_t host_port = 0;
};

// Each answers the parsed value or the reason text.
Result<std::string, const char*> check_name(const std::string& s);
Result<std::uint32_t, const char*> parse_number(const std::string& s, std::uint32_t max, const char* why);
Result<Target, const char*> parse_target(const std::string& s);
Result<Forward, const char*> parse_forward(const std::string& s);
std::string format_target(const Target& t);
std::string bracket_host(const std::string& h);
std::string screen_slug(const std::string& s);

using Checked = std::vector<std::pair<ParamSpec, std::optional<std::string>>>;
Result<Checked, ParamError> check_params(const SessionType& t, const Params& given);

Result<ResolvedParamStart, SpawnRequestError> resolve_with_params_at(
    const std::vector<SessionType>& types, const std::string& type_id, const Params& params,
    const std::optional<std::string>& folder, const std::optional<std::string>& fallback,
    const std::string& session_id, const std::optional<std::filesystem::path>& home);
// The same with this user's home folder.
Result<ResolvedParamStart, SpawnRequestError> resolve_with_params(
    const std::vector<SessionType>& types, const std::string& type_id, const Params& params,
    const std::optional<std::string>& folder, const std::optional<std::string>& fallback,
    const std::string& session_id);

struct ScreenNumber {
  enum class Kind { NoScreen, Screen, Unknown } kind;
  std::int32_t n = 0;
  bool operator==(const ScreenNumber&) const = default;
};
ScreenNumber screen_number(const SessionType* t, const std::optional<Params>& given);

}  // namespace spawn_resolve

}  // namespace brisel::runner::pty
