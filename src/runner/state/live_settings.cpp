#include "runner/state/live_settings.hpp"

#include "config_common/digest.hpp"
#include "transport/names.hpp"

#include <algorithm>

#include "runner/fscall/bounded.hpp"
#include "runtime/log.hpp"

namespace brisel::runner {

namespace {

// A folder test that gives up on a path that does not answer.
bool answers_as_folder(const std::string& path) {
  auto r = fscall::run_blocking({path}, std::chrono::seconds(2), nullptr, [path] { return fscall::is_folder(path); });
  return r.done() && *r.value;
}

}  // namespace

Result<std::string> transport_name_check(std::string_view name) {
  auto checked = transport::validate_name(name);
  if (auto* ok = std::get_if<std::string>(&checked)) return std::move(*ok);
  return err(std::get<transport::NameRefusal>(checked).message);
}

EffectiveRoots plain_roots_check(const std::vector<RootItem>& roots, const std::optional<std::string>& default_cwd,
                                 const std::vector<std::string>& unavailable) {
  EffectiveRoots out;
  for (const auto& r : roots) {
    bool known_dead = std::find(unavailable.begin(), unavailable.end(), r.path) != unavailable.end();
    if (!known_dead && answers_as_folder(r.path)) {
      out.roots.push_back(r.path);
    } else {
      out.warnings.push_back("browse root is not available, left out: " + r.path);
    }
  }
  if (default_cwd) {
    if (answers_as_folder(*default_cwd)) {
      out.default_cwd = default_cwd;
    } else {
      out.warnings.push_back("default folder is not available, left out: " + *default_cwd);
    }
  }
  return out;
}

namespace runner_settings {

std::vector<RootItem> roots_from_file(const std::vector<RootItem>& base_roots, const SettingsSidecar& file) {
  if (!file.browse_roots) return base_roots;
  std::vector<RootItem> out;
  for (const auto& p : *file.browse_roots) out.push_back(RootItem{p, 0});
  return out;
}

EffectiveSettings session_type_list(const std::vector<SessionType>& base_types, const std::vector<RootItem>& base_roots,
                                    const std::optional<std::string>& base_default, const SettingsSidecar& file,
                                    const std::vector<std::string>& unavailable, const RootsCheck& check) {
  EffectiveSettings out;
  auto& types = out.session_types;
  types = base_types;
  for (const auto& o : file.session_types) {
    auto it = std::find_if(types.begin(), types.end(), [&](const SessionType& t) { return t.id == o.id; });
    if (it != types.end()) {
      if (o.label) it->label = o.label;
      if (o.program) it->program = *o.program;
      if (o.args) it->args = *o.args;
      if (o.resume_args) {
        if (o.resume_args->empty()) {
          it->resume_args.reset();
        } else {
          it->resume_args = o.resume_args;
        }
      }
      if (o.enabled) it->enabled = *o.enabled;
    } else if (o.program) {
      SessionType t;
      t.id = o.id;
      t.program = *o.program;
      t.args = o.args.value_or(std::vector<std::string>{});
      t.label = o.label;
      t.enabled = o.enabled.value_or(true);
      types.push_back(std::move(t));
    }
  }
  std::erase_if(types, [](const SessionType& t) {
    if (t.id != "tail" && t.id != "watch") return false;
    log::warn(kLogTarget, "runner settings: this id is a built-in file type; the entry is skipped",
              {log::text("id", t.id)});
    return true;
  });
  std::optional<std::string> dflt;
  if (file.browse_roots) {
    if (!file.default_cwd) {
      dflt = base_default;
    } else if (!file.default_cwd->empty()) {
      dflt = file.default_cwd;
    }
  } else if (!(file.default_cwd && file.default_cwd->empty())) {
    dflt = base_default;
  }
  out.roots = check(roots_from_file(base_roots, file), dflt, unavailable);
  return out;
}

std::string effective_name(const std::optional<std::string>& custom, const std::optional<std::string>& base,
                           const NameCheck& check, const std::optional<std::string>& machine) {
  for (const auto* n : {&custom, &base, &machine}) {
    if (!*n) continue;
    if (auto v = check(**n)) return *v;
  }
  return "runner";
}

std::string fingerprint_lines(const std::vector<std::string>& lines) {
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) joined += '\n';
    joined += lines[i];
  }
  return config_common::digest::sha256_hex(joined, 8);
}

}  // namespace runner_settings

RunnerSettingsView::RunnerSettingsView(Base base, std::uint64_t version, bool writable, NameCheck check,
                                       std::optional<std::string> machine_name)
    : base_(std::move(base)),
      check_(std::move(check)),
      machine_(std::move(machine_name)),
      version_(version),
      writable_(writable) {
  set_name(runner_settings::effective_name(std::nullopt, std::nullopt, check_, machine_));
}

void RunnerSettingsView::set_name(const std::string& n) {
  name_.modify([&](std::string& cur) {
    if (cur == n) return false;  // watchers wake only on a change
    cur = n;
    return true;
  });
}

RunnerSettingsView& RunnerSettingsView::with_base_name(std::optional<std::string> name) {
  if (name) {
    if (auto v = check_(*name); !v)
      log::warn(runner_settings::kLogTarget, "runner.toml: name is not used: " + v.error());
  }
  base_name_ = std::move(name);
  set_name(runner_settings::effective_name(std::nullopt, base_name_, check_, machine_));
  return *this;
}

void RunnerSettingsView::apply(const SettingsSidecar& s) {
  version_.store(s.version);
  bus_.store(s.bus);
  plugins_.store(s.plugins.enabled);
  restart_.store(s.restart.claude_code);
  consents_.store(s.agents.by_agent);
  refresh_consented();
  custom_name_.store(s.name && check_(*s.name).ok());
  set_name(runner_settings::effective_name(s.name, base_name_, check_, machine_));
}

void RunnerSettingsView::set_consent_lines(std::map<std::string, std::vector<std::string>> lines) {
  lines_.store(std::move(lines));
  refresh_consented();
}

void RunnerSettingsView::refresh_consented() {
  auto consents = consents_.load();
  auto lines = lines_.load();
  std::set<std::string> out;
  for (const auto& [agent, l] : *lines) {
    auto it = consents->find(agent);
    if (it != consents->end() && it->second.on && it->second.scope == runner_settings::fingerprint_lines(l))
      out.insert(agent);
  }
  consented_.store(std::move(out));
}

bool RunnerSettingsView::contains(const std::string& agent) const { return consented_.load()->count(agent) != 0; }

std::optional<std::string> RunnerSettingsView::consent_scope(const std::string& agent) const {
  auto lines = lines_.load();
  auto it = lines->find(agent);
  if (it == lines->end()) return std::nullopt;
  return runner_settings::fingerprint_lines(it->second);
}

}  // namespace brisel::runner
