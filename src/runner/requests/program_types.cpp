#include "runner/requests/program_types.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "config_common/unicode_text.hpp"
#include "runner/files/browse.hpp"
#include "runner/link/frames.hpp"
#include "runner/link/replies.hpp"
#include "runner/requests/runner_settings.hpp"
#include "runner/state/settings_file.hpp"

namespace brisel::runner::requests {

namespace asio = boost::asio;
namespace rq = protocol::request;

std::optional<std::string> checked_type_id(std::string_view id) {
  auto t = config_common::text::trim_white_space(id);
  bool ok = !t.empty() && std::all_of(t.begin(), t.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
  if (!ok) return std::nullopt;
  return std::string(t);
}

Result<std::string, std::string> verify_program(std::string_view program) {
  auto path = std::string(config_common::text::trim_white_space(program));
  if (path.empty()) return err(std::string("program path must not be empty"));
  if (browse::is_network_or_device_path(path)) return err(std::string("program path rejected (UNC/device path)"));
  auto real = browse::canonicalize(path);
  if (!real) return err(std::string("program not found"));
  struct stat st{};
  if (::stat(real->c_str(), &st) != 0) return err(std::string("cannot stat program"));
  if (!S_ISREG(st.st_mode)) return err(std::string("program is not a regular file"));
  // This system marks programs by their execute permission, not by a name.
  if (::access(real->c_str(), X_OK) != 0) return err(std::string("program is not executable"));
  return browse::path_to_utf8(*real);
}

void put_program_type(SettingsSidecar& file, const std::string& id, const std::string& program,
                      const std::vector<std::string>& args, const std::optional<std::string>& label) {
  auto& list = file.session_types;
  auto it = std::find_if(list.begin(), list.end(), [&](const SessionTypeOverlay& o) { return o.id == id; });
  if (it == list.end()) {
    list.push_back(SessionTypeOverlay{id, label, program, args, std::nullopt, true});
    return;
  }
  it->program = program;
  it->args = args;
  if (label) it->label = label;
  it->enabled = true;
}

asio::awaitable<bool> handle_program_type_request(const protocol::Request& req, const link::HandlerCtx& ctx,
                                                  RunnerState st) {
  auto* r = std::get_if<rq::AddProgramType>(&req);
  if (!r) co_return false;
  auto refuse = [&](std::string_view text) {
    return link::send_frame(*ctx.out, link::reply_frame(link::error_reply_json(r->id, text)));
  };
  auto refused = refused_without(ctx.perms.pick_program, ctx, r->id);
  if (co_await std::move(refused)) co_return true;
  auto id = checked_type_id(r->type_id);
  if (!id) {
    co_await refuse(kInvalidTypeId);
    co_return true;
  }
  std::function<Result<std::string, std::string>()> job = [program = r->program] { return verify_program(program); };
  std::optional<Result<std::string, std::string>> verified;
  try {
    verified.emplace(co_await st.pool->run(std::move(job)));
  } catch (...) {
    verified.emplace(err(std::string("program verification task failed")));
  }
  if (!*verified) {
    co_await refuse(verified->error());
    co_return true;
  }
  runner_state::SettingsEdit edit = [id = *id, program = **verified, args = r->args, label = r->label](
                                        SettingsSidecar& f) {
    put_program_type(f, id, program, args, label);
    return Status<>(Ok{});
  };
  co_await change(ctx, st, r->id, r->base_version, std::move(edit));
  co_return true;
}

}  // namespace brisel::runner::requests
