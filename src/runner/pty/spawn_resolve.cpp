#include "runner/pty/spawn_resolve.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

namespace brisel::runner::pty {

namespace {
const std::string kEmDash = "\xE2\x80\x94";
}

std::string ParamError::text() const {
  return std::visit(
      [](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, NotParameterised>) {
          return "session_type '" + e.type_id + "' takes no parameters";
        } else if constexpr (std::is_same_v<E, Unknown>) {
          return "unknown parameter: '" + e.name + "'";
        } else if constexpr (std::is_same_v<E, Missing>) {
          return "missing required parameter: '" + e.name + "'";
        } else {
          return std::string("invalid ") + e.kind + " '" + e.value + "': " + e.why;
        }
      },
      v);
}

std::string SpawnRequestError::text() const {
  switch (kind) {
    case Kind::UnknownType: return "unknown session_type: '" + subject + "'";
    case Kind::DisabledType: return "session_type is disabled: '" + subject + "'";
    case Kind::NeedsParams: return "session_type '" + subject + "' needs parameters " + kEmDash + " use spawn_with_params";
    case Kind::BadPriorId: return "invalid prior_session_id: '" + subject + "'";
    case Kind::NotForkable: return "session_type cannot be forked: '" + subject + "'";
    case Kind::CwdNotAbsolute: return "cwd must be an absolute path: '" + subject + "'";
    case Kind::CwdNotFound: return "cwd not found: '" + subject + "'";
    case Kind::CwdNotDir: return "cwd is not a directory: '" + subject + "'";
    case Kind::Param: return param ? param->text() : std::string();
  }
  return {};
}

std::optional<std::string> SpawnRequestError::param_field() const {
  if (kind != Kind::Param || !param) return std::nullopt;
  if (auto* u = std::get_if<ParamError::Unknown>(&param->v)) return u->name;
  if (auto* m = std::get_if<ParamError::Missing>(&param->v)) return m->name;
  if (auto* i = std::get_if<ParamError::Invalid>(&param->v)) return std::string(i->kind);
  return std::nullopt;
}

namespace spawn_resolve {

namespace {

SpawnRequestError refusal(SpawnRequestError::Kind k, std::string subject) { return {k, std::move(subject), std::nullopt}; }

Result<const SessionType*, SpawnRequestError> find_type(const std::vector<SessionType>& types, const std::string& id) {
  auto it = std::find_if(types.begin(), types.end(), [&](const SessionType& t) { return t.id == id; });
  if (it == types.end()) return err(refusal(SpawnRequestError::Kind::UnknownType, id));
  if (!it->enabled) return err(refusal(SpawnRequestError::Kind::DisabledType, id));
  return &*it;
}

bool has_whole_arg(const std::vector<std::string>& args, const char* a) {
  return std::find(args.begin(), args.end(), a) != args.end();
}

ResolvedSpawn fill(const SessionType& t, std::vector<std::string> args, std::optional<std::string> cwd,
                   std::optional<std::string> resume_id) {
  ResolvedSpawn r;
  r.program = t.program;
  r.args = std::move(args);
  r.env = t.env;
  r.cwd = std::move(cwd);
  r.resume_id = std::move(resume_id);
  r.agent = t.agent;
  r.type_switch = t.type_switch != TypeSwitch::Off;
  r.mentions_session_id = session_type_mentions_session_id(t);
  return r;
}

// The agent session id of a new start (also the rule for starts with parameters).
std::optional<std::string> agent_session_id_of(const SessionType& t, const std::string& session_id) {
  if (has_whole_arg(t.args, "{session_id}") || !session_type_mentions_session_id(t)) return session_id;
  return std::nullopt;
}

}  // namespace

std::vector<std::string> expand_arg_placeholders(const std::vector<std::string>& args, const std::string& session_id,
                                                 const std::string& prior_id, const std::string& cwd) {
  std::vector<std::string> out;
  out.reserve(args.size());
  for (auto& a : args) {
    if (a == "{cwd}") out.push_back(cwd);
    else if (a == "{session_id}") out.push_back(session_id);
    else if (a == "{prior_session_id}") out.push_back(prior_id);
    else if (a == "{screen_session}") out.push_back("brisel-" + session_id);
    else out.push_back(a);
  }
  return out;
}

bool session_type_mentions_session_id(const SessionType& t) {
  auto mentions = [](const std::vector<std::string>& v) {
    return std::any_of(v.begin(), v.end(), [](const std::string& a) {
      return a.find("{session_id}") != std::string::npos || a.find("{prior_session_id}") != std::string::npos;
    });
  };
  return mentions(t.args) || (t.resume_args && mentions(*t.resume_args)) || (t.fork_args && mentions(*t.fork_args));
}

bool check_prior_session_id(const std::string& id) {
  if (id.empty()) return false;
  auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  if (!alnum(id[0])) return false;
  return std::all_of(id.begin() + 1, id.end(), [&](char c) { return alnum(c) || c == '-' || c == '.' || c == '_'; });
}

std::string simplify_path(const std::filesystem::path& p) { return p.string(); }

Result<std::optional<std::string>, SpawnRequestError> check_folder(const std::optional<std::string>& folder) {
  if (!folder) return std::optional<std::string>{};
  // The system reads a path up to its first NUL: "/tmp\0/etc" would start
  // in /tmp, a folder nobody asked for. The NUL is shown as "\0".
  if (auto nul = folder->find('\0'); nul != std::string::npos) {
    std::string shown;
    for (char c : *folder) shown += c ? std::string(1, c) : std::string("\\0");
    return err(SpawnRequestError{SpawnRequestError::Kind::Param, *folder,
                                 ParamError{ParamError::Invalid{"cwd", shown, "a folder name cannot hold a NUL character"}}});
  }
  std::filesystem::path p(*folder);
  if (!p.is_absolute()) return err(refusal(SpawnRequestError::Kind::CwdNotAbsolute, *folder));
  std::error_code ec;
  auto canon = std::filesystem::canonical(p, ec);
  if (ec) return err(refusal(SpawnRequestError::Kind::CwdNotFound, *folder));
  struct stat st{};
  if (::stat(canon.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return err(refusal(SpawnRequestError::Kind::CwdNotDir, *folder));
  return std::optional<std::string>(simplify_path(canon));
}

Result<ResolvedStart, SpawnRequestError> resolve_start(const std::vector<SessionType>& types, const std::string& type_id,
                                                       const std::optional<std::string>& folder,
                                                       const std::optional<std::string>& fallback,
                                                       const std::string& session_id) {
  auto t = find_type(types, type_id);
  if (!t) return err(std::move(t).error());
  const SessionType& type = **t;
  if (!type.params.empty()) return err(refusal(SpawnRequestError::Kind::NeedsParams, type_id));
  auto cwd = check_folder(folder ? folder : fallback);
  if (!cwd) return err(std::move(cwd).error());
  auto args = expand_arg_placeholders(type.args, session_id, "", cwd->value_or(""));
  std::optional<std::string> resume_id;
  if (has_whole_arg(type.args, "{session_id}") && !session_id.empty() && type.resume_args) resume_id = session_id;
  ResolvedStart out{fill(type, std::move(args), *cwd, std::move(resume_id)), agent_session_id_of(type, session_id)};
  return out;
}

Result<ResolvedSpawn, SpawnRequestError> resolve_resume(const std::vector<SessionType>& types, const std::string& type_id,
                                                        const std::string& prior_id, const std::string& folder) {
  auto t = find_type(types, type_id);
  if (!t) return err(std::move(t).error());
  const SessionType& type = **t;
  auto cwd = check_folder(folder);
  if (!cwd) return err(std::move(cwd).error());
  const std::vector<std::string>* list = &type.args;
  if (type.resume_args) {
    if (!check_prior_session_id(prior_id)) return err(refusal(SpawnRequestError::Kind::BadPriorId, prior_id));
    list = &*type.resume_args;
  }
  auto args = expand_arg_placeholders(*list, prior_id, prior_id, cwd->value_or(""));
  std::optional<std::string> resume_id;
  if (!prior_id.empty() && type.resume_args) resume_id = prior_id;
  return fill(type, std::move(args), *cwd, std::move(resume_id));
}

Result<ResolvedSpawn, SpawnRequestError> resolve_fork(const std::vector<SessionType>& types, const std::string& type_id,
                                                      const std::string& prior_id, const std::string& session_id,
                                                      const std::string& folder) {
  auto t = find_type(types, type_id);
  if (!t) return err(std::move(t).error());
  const SessionType& type = **t;
  if (!type.fork_args) return err(refusal(SpawnRequestError::Kind::NotForkable, type_id));
  if (!check_prior_session_id(prior_id)) return err(refusal(SpawnRequestError::Kind::BadPriorId, prior_id));
  auto cwd = check_folder(folder);
  if (!cwd) return err(std::move(cwd).error());
  auto args = expand_arg_placeholders(*type.fork_args, session_id, prior_id, cwd->value_or(""));
  std::optional<std::string> resume_id;
  if (!session_id.empty() && type.resume_args) resume_id = session_id;
  return fill(type, std::move(args), *cwd, std::move(resume_id));
}

// Shared with the parameterised start in ssh_params.cpp.
Result<ResolvedSpawn, SpawnRequestError> fill_param_start(const SessionType& t, std::vector<std::string> args,
                                                          std::optional<std::string> cwd) {
  return fill(t, std::move(args), std::move(cwd), std::nullopt);
}
std::optional<std::string> param_start_agent_session_id(const SessionType& t, const std::string& session_id) {
  return agent_session_id_of(t, session_id);
}
Result<const SessionType*, SpawnRequestError> find_enabled_type(const std::vector<SessionType>& types,
                                                                const std::string& id) {
  return find_type(types, id);
}

}  // namespace spawn_resolve

}  // namespace brisel::runner::pty
