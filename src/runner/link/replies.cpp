#include "runner/link/replies.hpp"

#include <algorithm>
#include <array>

#include "protocol/dispatch.hpp"
#include "protocol/replies.hpp"
#include "runner/link/frames.hpp"
#include "runner/link/json_read.hpp"
#include "runtime/log.hpp"

namespace brisel::runner::link {

std::string error_reply_json(std::uint64_t id, std::string_view message, std::optional<std::string_view> code,
                             std::vector<std::pair<std::string, std::string>> params) {
  // Details travel only with a code: a plain error has no "params".
  auto e = code ? protocol::error_reply_with_code(id, std::string(message), std::string(*code), std::move(params))
                : protocol::error_reply(id, std::string(message));
  return protocol::write_reply(protocol::Reply{std::move(e)});
}

std::string error_reply_frame(std::uint64_t id, std::string_view message, std::optional<std::string_view> code) {
  return reply_frame(error_reply_json(id, message, code));
}

std::string reply_frame_or_error(std::uint64_t id, const Result<std::string>& written) {
  if (written.ok()) return reply_frame(*written);
  log::warn("brisel_runner::ws::conn", "a reply could not be written; answered with an error",
            {log::unum("id", id), log::text("error", written.error())});
  return error_reply_frame(id, kReplyNotWritten);
}

std::optional<std::string_view> refusal_code_of(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kCoded = {{
      {kUnknownSession, "session_gone"},
      {kBeingRestarted, "being_restarted"},
      {kStoppingNoStart, "machine_stopping"},
      {kStoppingNotAgain, "machine_stopping"},
      {kStoppingEnded, "machine_stopping"},
      {"no agent to run the DU Rezezivovu: install Claude Code or Codex on this runner", "maintainer_no_agent"},
  }};
  for (const auto& [t, code] : kCoded)
    if (t == text) return code;
  return std::nullopt;
}

Refusal Refusal::of_text(std::string_view text) {
  Refusal r{std::string(text), {}, std::nullopt};
  if (auto c = refusal_code_of(text)) r.code = std::string(*c);
  return r;
}

std::string Refusal::into_reply_json(std::uint64_t id) const {
  if (!code) return error_reply_json(id, message);
  return error_reply_json(id, message, *code, details);
}

std::string cannot_handle_text(std::string_view op) { return protocol::cannot_handle(op); }

std::string spawn_error_text(const SpawnError& e) {
  if (auto* io = std::get_if<spawn_error::Io>(&e)) return "spawn failed: " + io->error;
  if (auto* ni = std::get_if<spawn_error::NotInstalled>(&e)) {
    std::string name = ni->program;
    if (ni->agent == "codex") name = "Codex";
    if (ni->agent == "claude") name = "Claude Code";
    return name + " is not installed on this runner (`" + ni->program + "` is not on its PATH)";
  }
  return "pty channel closed";
}

std::string start_error_text(const StartError& e) {
  if (std::holds_alternative<start_error::Stopping>(e)) return std::string(kStoppingNoStart);
  if (std::holds_alternative<start_error::Updating>(e)) return std::string(kUpdating);
  if (auto* s = std::get_if<SpawnError>(&e)) return spawn_error_text(*s);
  return std::get<start_error::Refused>(e).text;
}

std::string too_large_reply(std::uint64_t id) { return error_reply_frame(id, kTooLarge); }

std::optional<std::string> fit_outgoing(std::string_view frame) {
  std::optional<std::uint8_t> tag;
  if (!frame.empty()) {
    auto b = static_cast<std::uint8_t>(frame[0]);
    if (b <= 9 || b == 16 || b == 17) tag = b;
  }
  std::string op, ev;
  std::optional<std::uint64_t> id;
  bool has_op = false;
  bool head_read = false;
  if (!frame.empty()) {
    wire::Document doc;
    if (auto obj = parse_object(frame.substr(1), doc)) {
      head_read = true;
      for (auto it = obj->map_begin(); !it.done(); it.advance()) {
        if (it.name() == "op" || it.name() == "ev") {
          auto t = text_value(it.value());
          if (!t) head_read = false;
          (it.name() == "op" ? op : ev) = std::string(t.value_or(""));
          has_op = has_op || it.name() == "op";
        } else if (it.name() == "id") {
          auto n = unsigned_value(it.value());
          if (!n) head_read = false;
          id = n.value_or(0);
        }
      }
    }
  }
  if (!head_read) {
    op.clear();
    ev.clear();
    id.reset();
  }
  bool answered = tag == 3 && head_read && has_op && id && *id != 0;
  log::warn("brisel_runner::ws::conn", "a frame over the ceiling is not sent",
            {log::display("opcode", tag ? std::to_string(*tag) : "unknown"), log::text("op", op),
             log::text("ev", ev), log::unum("bytes", frame.size()), log::unum("ceiling", kFrameCeiling),
             log::display("answered", answered ? "true" : "false")});
  if (answered) return too_large_reply(*id);
  return std::nullopt;
}

}  // namespace brisel::runner::link
