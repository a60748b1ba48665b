#include "runner/requests/browse_roots.hpp"

#include <algorithm>

#include "runner/files/browse.hpp"
#include "runner/fscall/bounded.hpp"
#include "runner/link/frames.hpp"
#include "runner/link/replies.hpp"
#include "runner/requests/runner_settings.hpp"
#include "runner/state/settings_file.hpp"

namespace brisel::runner::requests {

namespace asio = boost::asio;
namespace rq = protocol::request;

namespace {

bool same_key(const std::string& a, const std::string& b) { return browse::key_of(a) == browse::key_of(b); }

bool any_same_key(const std::vector<std::string>& list, const std::string& p) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& q) { return same_key(p, q); });
}

bool within_any(const std::string& folder, const std::vector<std::string>& roots) {
  return std::any_of(roots.begin(), roots.end(), [&](const std::string& r) { return browse::path_within(folder, r); });
}

// The folder, or a link met on its way, leads to a network or device path.
bool reaches_network_or_device(const std::string& folder) {
  auto real = browse::canonicalize(folder);
  if (!real) return browse::is_on_network_or_device_fs(folder);
  return browse::is_network_or_device_path(*real) || browse::is_on_network_or_device_fs(*real);
}

}  // namespace

DefaultCwdError default_cwd_network(const std::string& folder) {
  return {"default_cwd rejected (network or device path): " + folder};
}
DefaultCwdError default_cwd_outside(const std::string& folder) {
  return {"default_cwd ignored (outside allowed_roots): " + folder};
}

std::optional<DefaultCwdError> check_default_cwd(const std::vector<std::string>& roots,
                                                 const std::vector<std::string>& missing_now,
                                                 const std::string& folder) {
  if (folder.empty()) return std::nullopt;
  if (browse::is_network_or_device_path(folder)) return default_cwd_network(folder);
  std::vector<std::string> missing_new, present_new;
  for (const auto& r : roots) (any_same_key(missing_now, r) ? missing_new : present_new).push_back(r);
  if (within_any(folder, missing_new)) return std::nullopt;
  if (present_new.empty() && !missing_new.empty()) return default_cwd_outside(folder);
  for (const auto& m : missing_now) {
    if (any_same_key(roots, m) || !browse::path_within(folder, m)) continue;
    if (within_any(folder, present_new)) break;
    return default_cwd_outside(folder);
  }
  if (reaches_network_or_device(folder)) return default_cwd_network(folder);
  auto checked = browse::effective_roots(present_new, folder, {});
  if (checked.default_cwd) return std::nullopt;
  for (const auto& w : checked.warnings)
    if (w.starts_with("default_cwd")) return DefaultCwdError{w};
  return DefaultCwdError{"default_cwd rejected: " + folder};
}

Status<> apply_browse_roots(SettingsSidecar& file, const std::vector<std::string>& base_roots,
                            const std::vector<std::string>& roots, const DefaultCwdOutcome& outcome) {
  const auto& before = file.browse_roots ? *file.browse_roots : base_roots;
  // A network or device root stays when it was configured already; it is
  // never added.
  for (const auto& r : roots)
    if (browse::is_network_or_device_path(r) && !any_same_key(before, r))
      return err("root rejected (UNC/device path): " + r);
  if (auto* no = std::get_if<DefaultCwdRefused>(&outcome)) return err(no->text);
  if (auto* keep = std::get_if<DefaultCwdKeep>(&outcome); keep && file.default_cwd != keep->folder)
    return err(std::string(kSettingsChangedMeanwhile));
  file.browse_roots = roots;
  if (auto* set = std::get_if<DefaultCwdSet>(&outcome)) file.default_cwd = set->folder;
  return Ok{};
}

namespace {

// The default-folder check, before any lock: the request's folder, else the
// one the file holds now.
asio::awaitable<DefaultCwdOutcome> default_cwd_check(RunnerState st, std::vector<std::string> roots,
                                                     std::optional<std::string> asked) {
  std::vector<std::string> missing;
  for (auto& [path, at] : missing_roots(st)) missing.push_back(std::move(path));
  std::optional<std::string> folder = asked;
  if (!folder) {
    std::function<std::optional<std::string>()> read = [] { return runner_settings::load().record.default_cwd; };
    folder = co_await st.pool->run(std::move(read));
    if (!folder) co_return DefaultCwdKeep{};
  }
  std::function<std::optional<DefaultCwdError>()> work = [roots, missing, f = *folder] {
    return check_default_cwd(roots, missing, f);
  };
  auto& clock = st.clock ? *st.clock : runtime::system_clock();
  auto checked = co_await fscall::run_keys(clock, {}, kDefaultCwdCheckDeadline, nullptr, std::move(work));
  if (!checked.done()) co_return DefaultCwdRefused{std::string(kDefaultCwdNoAnswer)};
  const auto& problem = *checked.value;
  if (asked) {
    if (problem) co_return DefaultCwdRefused{problem->text};
    co_return DefaultCwdSet{*asked};
  }
  if (problem)
    co_return DefaultCwdRefused{"the default folder is not under the new roots; set another or clear it: " +
                                problem->text};
  co_return DefaultCwdKeep{folder};
}

}  // namespace

asio::awaitable<bool> handle_browse_roots_request(const protocol::Request& req, const link::HandlerCtx& ctx,
                                                  RunnerState st) {
  auto* r = std::get_if<rq::SetBrowseRoots>(&req);
  if (!r) co_return false;
  auto refused = refused_without(ctx.perms.set_browse_roots, ctx, r->id);
  if (co_await std::move(refused)) co_return true;
  auto check = default_cwd_check(st, r->roots, r->default_cwd);
  auto outcome = co_await std::move(check);
  std::vector<std::string> base;
  for (const auto& item : st.settings->base().roots) base.push_back(item.path);
  runner_state::SettingsEdit edit = [base, roots = r->roots, outcome](SettingsSidecar& f) {
    return apply_browse_roots(f, base, roots, outcome);
  };
  co_await change(ctx, st, r->id, r->base_version, std::move(edit));
  co_return true;
}

}  // namespace brisel::runner::requests
