#include "hub/engine/app_leg.hpp"

#include <algorithm>
#include <array>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <cctype>

#include "hub/engine/request_read.hpp"
#include "hub/engine/version.hpp"
#include "protocol/envelope.hpp"
#include "protocol/events.hpp"
#include "protocol/replies.hpp"
#include "protocol/request_ops.hpp"
#include "runtime/log.hpp"
#include "transport/envelope.hpp"
#include "wire/codec.hpp"

namespace brisel::hub {

namespace asio = boost::asio;

PageQueues PageQueues::make() {
  return PageQueues{std::make_shared<FrameQueue>(kLegQueueLen), std::make_shared<FrameQueue>(kLegQueueLen)};
}

namespace edge_a {

namespace {

constexpr std::string_view kTarget = "brisel_hub_engine::edge_a";
constexpr char kTagInput = 1, kTagEvent = 2, kTagControl = 3, kTagResize = 4, kTagUpload = 5;

constexpr std::array<std::string_view, 17> kViewOnlyOps{
    "list", "list_session_types", "list_recent", "list_dirs", "check_dirs", "browse_dir",
    "read_file", "read_file_asset", "file_locate", "search_dirs", "bus_list", "bus_program_icon",
    "bus_talk", "attach", "detach", "list_restorable", "get_runner_settings"};

bool view_only_may(const protocol::Request& req, std::string_view op) {
  if (std::find(kViewOnlyOps.begin(), kViewOnlyOps.end(), op) == kViewOnlyOps.end()) return false;
  if (auto* a = std::get_if<protocol::request::Attach>(&req)) return a->access == protocol::ViewAccess::ro;
  return true;
}

ScreenVerdict refuse(std::string text, std::uint64_t id) {
  return ScreenVerdict{ScreenVerdict::Kind::Refuse, std::move(text), id};
}

std::string cannot_read_text(std::string_view family) {
  return "hub " + std::string(kHubVersion) + " cannot read this runner's " + std::string(family);
}

// The error reply standing in for a reply this leg may not see unreduced.
std::optional<std::string> cannot_read_reply(std::string_view body, std::string_view family) {
  auto env = transport::Envelope::deserialize(body);
  if (!env) return std::nullopt;
  return replies::error_reply_frame(env->id, cannot_read_text(family));
}

void reduce_bus_for_view_only(protocol::BusState& s) {
  for (auto& p : s.programs) {
    p.program.reset();
    p.args.reset();
    p.reason.reset();
    p.stderr_lines.reset();
  }
  s.changes.clear();
  s.runs.clear();
  s.left_out_stones.clear();
  s.stone_offers.clear();
}

void reduce_settings_for_view_only(protocol::reply::RunnerSettings& r) {
  r.browse.system_browse_enabled = false;
  for (auto& t : r.catalog) {
    t.program.clear();
    t.args.clear();
    t.editable = false;
  }
  bool writable = r.caps.config_writable;
  r.caps = protocol::SettingsCaps{};
  r.caps.config_writable = writable;
}

std::string control_frame(const protocol::Reply& r) {
  std::string out(1, kTagControl);
  protocol::write_reply(r, out);
  return out;
}

}  // namespace

bool role_is_view_only(std::optional<std::string_view> role) {
  if (!role) return false;
  auto s = *role;
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  std::string w(s);
  for (auto& c : w)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return w == "ro" || w == "view" || w == "viewonly" || w == "readonly" || w == "view_only" || w == "read_only";
}

ScreenVerdict refuse_app_request(bool view_only, bool desktop, std::string_view frame) {
  using K = ScreenVerdict::Kind;
  if (frame.empty()) return {K::Drop, {}, 0};
  char tag = frame[0];
  if (tag == kTagInput || tag == kTagResize || tag == kTagUpload) return {view_only ? K::Drop : K::Forward, {}, 0};
  if (tag != kTagControl) return {K::Drop, {}, 0};
  auto body = frame.substr(1);
  // The same first look the runner takes at a request it cannot read.
  auto env = protocol::read_envelope(body);
  if (!desktop && env && env->op == "open_picture_source")
    return refuse("`open_picture_source` is only for the desktop app", env->id);
  auto req = read_app_request(body);
  if (req) {
    const auto& op = protocol::request_op(*req);
    auto id = protocol::request_id(*req);
    if (op.hub_order) return refuse(std::string(kHubOnly), id);
    if (!view_only || view_only_may(*req, op.op)) return {K::Forward, {}, 0};
    return refuse(std::string(kViewOnly), id);
  }
  if (view_only) {
    if (!env) return {K::Drop, {}, 0};
    return refuse("hub " + std::string(kHubVersion) + " cannot authorize request `" + env->op + "`", env->id);
  }
  // A request the hub cannot read can be neither forwarded (its id cannot be
  // replaced) nor left unanswered: it is answered under its id, and a leg
  // whose request does not even show an id is closed.
  if (env) return refuse(std::string(kCannotRead), env->id);
  return {K::Unreadable, std::string(kCannotRead), 0};
}

std::optional<std::string> shape_for_leg(bool view_only, int kind, std::string frame) {
  if ((!view_only && kind == 0) || frame.empty() || (frame[0] != kTagEvent && frame[0] != kTagControl))
    return frame;
  std::string_view body(frame.data() + 1, frame.size() - 1);
  bool is_event = frame[0] == kTagEvent;
  auto tag = transport::FrameTag::deserialize(body);
  if (!tag) {
    if (is_event) return std::nullopt;
    return cannot_read_reply(body, "message");
  }
  if (!tag->op) {
    if (tag->ev && *tag->ev == "bus_state") {
      auto ev = protocol::event_from_json(body);
      auto* bs = ev ? std::get_if<protocol::event::BusState>(&*ev) : nullptr;
      if (!bs) return std::nullopt;
      if (view_only) reduce_bus_for_view_only(bs->state);
      std::string out(1, kTagEvent);
      out += protocol::write_event(*ev);
      return out;
    }
    return frame;
  }
  if (tag->ev) {
    if (is_event) return std::nullopt;
    return cannot_read_reply(body, "message");
  }
  const auto& op = *tag->op;
  if (op == "bus") {
    auto r = protocol::read_reply(body);
    auto* b = r ? std::get_if<protocol::reply::Bus>(&*r) : nullptr;
    if (!b) return cannot_read_reply(body, "bus");
    if (view_only) reduce_bus_for_view_only(b->state);
    return control_frame(*r);
  }
  if (op == "runner_settings") {
    auto r = protocol::read_reply(body);
    auto* s = r ? std::get_if<protocol::reply::RunnerSettings>(&*r) : nullptr;
    if (!s) return cannot_read_reply(body, "settings");
    if (view_only)
      reduce_settings_for_view_only(*s);
    else
      s->caps.can_run_commands = false;
    return control_frame(*r);
  }
  if (op == "dirs" && view_only) {
    auto r = protocol::read_reply(body);
    auto* d = r ? std::get_if<protocol::reply::Dirs>(&*r) : nullptr;
    if (!d) return cannot_read_reply(body, "folders");
    d->home.clear();
    return control_frame(*r);
  }
  return frame;
}

namespace {

struct LegRun {
  HubState hub;
  PageQueues q;
  std::string runner;
  bool view_only = false;
  RunnerConn conn;
  Fanout::Subscription sub;
};

// Runner frames to the page, in the order the runner link queued them.
asio::awaitable<void> down_half(std::shared_ptr<LegRun> leg) {
  for (;;) {
    auto frame = co_await leg->sub.queue->recv();
    if (!frame) {
      log::info(kTarget, "edge-A client's frames ended by the hub (runner gone or queue full) — closing",
                {log::text("runner", leg->runner), log::unum("sub", leg->sub.number)});
      break;
    }
    auto shaped = shape_for_leg(leg->view_only, 0, std::move(*frame));
    if (!shaped) continue;
    bool sent = co_await leg->q.down->send(std::move(*shaped));
    if (!sent) break;
  }
  // Ends the other half's wait for the page.
  leg->q.up->close();
}

// The page's frames, screened, to the runner.
asio::awaitable<void> up_half(std::shared_ptr<LegRun> leg) {
  for (;;) {
    auto frame = co_await leg->q.up->recv();
    if (!frame) break;
    auto verdict = refuse_app_request(leg->view_only, true, *frame);
    std::optional<std::string> answer;
    if (verdict.kind == ScreenVerdict::Kind::Drop) continue;
    if (verdict.kind == ScreenVerdict::Kind::Unreadable) {
      log::warn(kTarget, "edge-A request the hub cannot read — closing",
                {log::text("runner", leg->runner), log::text("reason", verdict.text)});
      break;
    }
    if (verdict.kind == ScreenVerdict::Kind::Refuse) {
      answer = replies::error_reply_frame(verdict.id, verdict.text);
    } else {
      auto fw = replies::forward_app_request(*leg->conn.link, leg->sub.number, std::move(*frame));
      if (fw.kind == Forwarded::Kind::Drop) continue;
      if (fw.kind == Forwarded::Kind::Answer) {
        answer = std::move(fw.frame);
      } else {
        FrameQueue& out = leg->conn.outbound->queue();
        bool queued = co_await out.send(std::move(fw.frame));
        if (!queued) break;
        continue;
      }
    }
    bool sent = co_await leg->q.down->send(std::move(*answer));
    if (!sent) break;
  }
  // Ends the other half once it has passed on what was queued for the page.
  leg->sub.queue->close();
}

}  // namespace

asio::awaitable<void> connection_loop(HubState hub, PageQueues q, std::string runner, bool view_only) {
  // The link is taken once, when the leg starts.
  auto conn = hub.upstream->get_or_dial(runner);
  if (!conn) {
    q.down->close();
    q.up->close();
    co_return;
  }
  auto leg = std::make_shared<LegRun>();
  leg->hub = hub;
  leg->q = q;
  leg->runner = runner;
  leg->view_only = view_only;
  leg->conn = std::move(*conn);
  leg->sub = hub.fanout->subscribe(runner);
  {
    using namespace asio::experimental::awaitable_operators;
    auto down = down_half(leg);
    auto up = up_half(leg);
    co_await (std::move(down) && std::move(up));
  }
  hub.fanout->unsubscribe(runner, leg->sub.number);
  replies::forget_leg(*leg->conn.link, leg->sub.number);
  q.up->close();
  q.down->close();
}

}  // namespace edge_a
}  // namespace brisel::hub
