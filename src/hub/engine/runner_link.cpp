#include "hub/engine/runner_link.hpp"

#include <algorithm>
#include <array>

#include "hub/engine/rate_limit.hpp"
#include "hub/engine/request_read.hpp"
#include "hub/engine/version.hpp"
#include "protocol/events.hpp"
#include "protocol/replies.hpp"
#include "protocol/request_ops.hpp"
#include "runtime/log.hpp"
#include "runtime/supervised.hpp"
#include "transport/envelope.hpp"
#include "wire/codec.hpp"
#include "wire/copy_value.hpp"

namespace brisel::hub {

namespace {

constexpr std::string_view kTarget = "brisel_hub_engine::replies";
constexpr char kTagEvent = 2;
constexpr char kTagControl = 3;

constexpr std::array<std::string_view, 21> kSessionsOps{
    "spawn", "open_maintainer", "spawn_with_params", "resume", "fork", "grab", "open_file",
    "kill", "resume_session", "forget_host_key", "resume_without_screen", "restart", "put_off_restart",
    "mute", "rename_session", "set_compact_at", "bus_ask_decide", "set_session_mail", "restore_sessions",
    "restore_session", "depot_restore"};
constexpr std::array<std::string_view, 14> kSettingsOps{
    "bus_change_decide", "bus_rule_set", "bus_rule_remove", "bus_gates_set", "bus_mail_set",
    "set_browse_roots", "upsert_session_type", "remove_session_type", "set_session_type_enabled",
    "set_plugin_enabled", "set_claude_code_restart", "set_runner_name", "set_agent_connected",
    "add_program_type"};

std::string msg(std::string_view a, std::string_view b, std::string_view c = {}, std::string_view d = {},
                std::string_view e = {}) {
  std::string s(a);
  s += b;
  s += c;
  s += d;
  s += e;
  return s;
}

// One rate-limit state per log site, shared by every link.
RateLimitedSite g_tag7{log::Level::Warn};
RateLimitedSite g_short_move{log::Level::Warn};
RateLimitedSite g_short_depot{log::Level::Warn};
RateLimitedSite g_no_envelope{log::Level::Warn};
RateLimitedSite g_depot_id0{log::Level::Warn};
RateLimitedSite g_attached_no_view{log::Level::Warn};
RateLimitedSite g_no_request{log::Level::Warn};
RateLimitedSite g_cannot_pass{log::Level::Warn};
RateLimitedSite g_refresh_refused{log::Level::Debug};
RateLimitedSite g_refresh_shape{log::Level::Warn};
RateLimitedSite g_detach_refused{log::Level::Debug};
RateLimitedSite g_drop_word{log::Level::Debug};
RateLimitedSite g_name_no_hook{log::Level::Debug};
RateLimitedSite g_name_unreadable{log::Level::Warn};
RateLimitedSite g_off_bus{log::Level::Debug};
RateLimitedSite g_transfer{log::Level::Debug};

std::shared_ptr<OutboundShare> sender_of(RunnerLink& link) { return link.outbound.lock(); }

}  // namespace

EffectClass effect_of(std::string_view op) {
  if (std::find(kSessionsOps.begin(), kSessionsOps.end(), op) != kSessionsOps.end()) return EffectClass::sessions;
  if (std::find(kSettingsOps.begin(), kSettingsOps.end(), op) != kSettingsOps.end()) return EffectClass::settings;
  return EffectClass::none;
}

std::string_view refresh_op(RefreshKind k) {
  static constexpr std::array<std::string_view, 5> ops{"list", "list_restorable", "get_runner_settings",
                                                       "list_session_types", "list_dirs"};
  return ops[static_cast<std::size_t>(k)];
}
std::string_view refresh_name(RefreshKind k) {
  static constexpr std::array<std::string_view, 5> names{"List", "ListRestorable", "GetRunnerSettings",
                                                         "ListSessionTypes", "ListDirs"};
  return names[static_cast<std::size_t>(k)];
}

void PendingReplies::release_leg(std::uint64_t leg) {
  auto it = per_leg.find(leg);
  if (it == per_leg.end()) return;
  if (--it->second == 0) per_leg.erase(it);
}

void RunnerLink::set_name_hook(NameHook hook) {
  auto h = std::make_shared<NameHook>(std::move(hook));
  std::lock_guard lk(hook_mu_);
  name_hook_ = std::move(h);
}

std::shared_ptr<RunnerLink::NameHook> RunnerLink::name_hook() {
  std::lock_guard lk(hook_mu_);
  return name_hook_;
}

namespace replies {

std::optional<Waiter> take_pending(RunnerLink& link, std::uint64_t hub_id, std::optional<wire::Uuid> view) {
  std::lock_guard lk(link.mu);
  auto& st = link.state;
  auto it = st.waiting.find(hub_id);
  if (it == st.waiting.end()) return std::nullopt;
  Waiter w = std::move(it->second.waiter);
  st.waiting.erase(it);
  if (auto* app = std::get_if<waiter::App>(&w)) {
    st.release_leg(app->leg);
    if (app->opens_route && view) st.routes[app->leg][*view] = app->session;
  }
  return w;
}

Forwarded forward_app_request(RunnerLink& link, std::uint64_t leg, std::string frame) {
  if (frame.empty() || frame[0] != kTagControl) return Forwarded{Forwarded::Kind::Send, std::move(frame)};
  std::string_view body(frame.data() + 1, frame.size() - 1);
  auto req = read_app_request(body);
  wire::Document doc;
  auto parsed = wire::parse(body, doc);
  if (!req || !parsed || doc.root().kind() != wire::Kind::map) {
    log::warn(kTarget, "a request the hub let through does not read back — not sent");
    return Forwarded{};
  }
  expire_pending(link);
  auto op = protocol::request_op(*req).op;
  auto app_id = protocol::request_id(*req);
  bool attach = op == "attach";
  bool search = op == "search_dirs";
  wire::Uuid session{};
  if (auto* a = std::get_if<protocol::request::Attach>(&*req)) session = a->session_id;
  std::optional<wire::Uuid> detached_view;
  if (auto* d = std::get_if<protocol::request::Detach>(&*req)) detached_view = d->view_id;

  std::uint64_t hub_id = 0;
  {
    std::lock_guard lk(link.mu);
    auto& st = link.state;
    auto count = st.per_leg.find(leg);
    if (count != st.per_leg.end() && count->second >= kMaxWaitingPerLeg) {
      return Forwarded{Forwarded::Kind::Answer,
                       error_reply_frame(app_id, "too many requests waiting for the runner (over " +
                                                     std::to_string(kMaxWaitingPerLeg) + ")")};
    }
    ++st.per_leg[leg];
    if (detached_view) {
      auto r = st.routes.find(leg);
      if (r != st.routes.end()) {
        r->second.erase(*detached_view);
        if (r->second.empty()) st.routes.erase(r);
      }
    }
    hub_id = ++st.next_id;
    st.waiting[hub_id] = PendingEntry{waiter::App{effect_of(op), attach, session, leg, app_id}, link.clock.now()};
  }

  // Members sorted by name, "id" replaced, and for search_dirs the leg as "client".
  auto members = wire::sorted_members(doc.root());
  bool has_client = std::any_of(members.begin(), members.end(), [](auto& m) { return m.first == "client"; });
  std::string out(1, kTagControl);
  wire::Writer w(out);
  w.begin_object();
  auto write_client = [&] {
    w.key("client");
    w.uinteger(leg);
  };
  bool client_done = false;
  for (auto& [name, value] : members) {
    if (search && !has_client && !client_done && name > std::string_view("client")) {
      write_client();
      client_done = true;
    }
    if (name == "id") {
      w.key("id");
      w.uinteger(hub_id);
    } else if (search && name == "client") {
      write_client();
      client_done = true;
    } else {
      w.key(name);
      wire::copy_value(value, w);
    }
  }
  if (search && !client_done) write_client();
  w.end_object();
  if (out.size() <= kMaxFrame) return Forwarded{Forwarded::Kind::Send, std::move(out)};
  auto back = take_pending(link, hub_id, std::nullopt);
  (void)back;
  return Forwarded{Forwarded::Kind::Answer, error_reply_frame(app_id, "the request is too large to pass on")};
}

void forget_leg(RunnerLink& link, std::uint64_t leg) {
  std::map<wire::Uuid, wire::Uuid> routes;
  {
    std::lock_guard lk(link.mu);
    auto& st = link.state;
    for (auto it = st.waiting.begin(); it != st.waiting.end();) {
      auto* app = std::get_if<waiter::App>(&it->second.waiter);
      if (!app || app->leg != leg) {
        ++it;
        continue;
      }
      if (app->opens_route) {
        it->second.waiter = waiter::UndoAttach{app->session};
        ++it;
      } else if (app->effect == EffectClass::none) {
        it = st.waiting.erase(it);
      } else {
        ++it;  // its reply still refreshes the other legs
      }
    }
    st.per_leg.erase(leg);
    auto r = st.routes.find(leg);
    if (r != st.routes.end()) {
      routes = std::move(r->second);
      st.routes.erase(r);
    }
  }
  for (auto& [view, session] : routes) detach_gone_view(link, session, view);
}

void expire_pending(RunnerLink& link) {
  auto now = link.clock.now();
  std::vector<std::pair<std::uint64_t, std::uint64_t>> expired;  // leg, app id
  {
    std::lock_guard lk(link.mu);
    auto& st = link.state;
    if (st.last_sweep && now - *st.last_sweep < link.sweep_every) return;
    st.last_sweep = now;
    for (auto it = st.waiting.begin(); it != st.waiting.end();) {
      auto age = now > it->second.sent_at ? now - it->second.sent_at : std::chrono::nanoseconds(0);
      if (age < link.reply_limit) {
        ++it;
        continue;
      }
      if (auto* app = std::get_if<waiter::App>(&it->second.waiter)) {
        st.release_leg(app->leg);
        expired.emplace_back(app->leg, app->app_id);
      } else if (auto* ref = std::get_if<waiter::Refresh>(&it->second.waiter)) {
        st.refreshing.erase(ref->kind);
      }
      it = st.waiting.erase(it);
    }
  }
  if (expired.empty()) return;
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(link.reply_limit).count();
  auto text = "the runner did not answer within " + std::to_string(secs) + " s";
  for (auto& [leg, app_id] : expired) link.fanout->push(link.runner_id, leg, error_reply_frame(app_id, text));
}

void fail_link_pending(RunnerLink& link) {
  PendingReplies old;
  {
    std::lock_guard lk(link.mu);
    std::swap(old, link.state);
  }
  for (auto& [id, entry] : old.waiting) {
    if (auto* app = std::get_if<waiter::App>(&entry.waiter))
      link.fanout->push(link.runner_id, app->leg,
                        error_reply_frame(app->app_id, "the connection to the runner closed before it answered"));
  }
}

void detach_gone_view(RunnerLink& link, const wire::Uuid& session, const wire::Uuid& view) {
  std::uint64_t hub_id;
  {
    std::lock_guard lk(link.mu);
    hub_id = ++link.state.next_id;
    link.state.waiting[hub_id] = PendingEntry{waiter::Ignore{}, link.clock.now()};
  }
  std::string frame(1, kTagControl);
  frame += "{\"op\":\"detach\",\"id\":" + std::to_string(hub_id) + ",\"session_id\":\"" + session.to_string() +
           "\",\"view_id\":\"" + view.to_string() + "\"}";
  auto share = sender_of(link);
  if (!share) {
    (void)take_pending(link, hub_id, std::nullopt);
    return;
  }
  // The starter cannot wait: a short task puts the frame in once there is room.
  runtime::spawn_supervised(link.ex, "hub detach of a gone view",
                            [](std::shared_ptr<OutboundShare> s, std::string f) -> boost::asio::awaitable<void> {
                              FrameQueue& q = s->queue();
                              co_await q.send(std::move(f));
                            }(std::move(share), std::move(frame)));
}

void ask_list(RunnerLink& link, RefreshKind kind) {
  std::uint64_t hub_id;
  {
    std::lock_guard lk(link.mu);
    link.state.refreshing[kind] = false;
    hub_id = ++link.state.next_id;
    link.state.waiting[hub_id] = PendingEntry{waiter::Refresh{kind}, link.clock.now()};
  }
  std::string frame(1, kTagControl);
  frame += "{\"op\":\"" + std::string(refresh_op(kind)) + "\",\"id\":" + std::to_string(hub_id) + "}";
  bool sent = false;
  if (auto share = sender_of(link)) sent = !share->queue().try_send(frame).has_value();
  if (sent) return;
  (void)take_pending(link, hub_id, std::nullopt);
  std::lock_guard lk(link.mu);
  link.state.refreshing.erase(kind);
}

void refresh_after_reply(RunnerLink& link, EffectClass effect, std::uint64_t leg) {
  if (effect == EffectClass::none) return;
  if (!link.fanout->has_other_leg(link.runner_id, leg)) return;
  static constexpr std::array<RefreshKind, 2> kSessions{RefreshKind::list, RefreshKind::list_restorable};
  static constexpr std::array<RefreshKind, 3> kSettings{RefreshKind::get_runner_settings,
                                                        RefreshKind::list_session_types, RefreshKind::list_dirs};
  auto run = [&](RefreshKind k) {
    {
      std::lock_guard lk(link.mu);
      auto it = link.state.refreshing.find(k);
      if (it != link.state.refreshing.end()) {
        it->second = true;
        return;
      }
    }
    ask_list(link, k);
  };
  if (effect == EffectClass::sessions)
    for (auto k : kSessions) run(k);
  else
    for (auto k : kSettings) run(k);
}

void on_runner_name_frame(RunnerLink& link, std::string_view body) {
  auto r = protocol::read_reply(body);
  auto* named = r ? std::get_if<protocol::reply::RunnerName>(&*r) : nullptr;
  if (!named) {
    g_name_unreadable.emit(kTarget, msg("a runner_name from runner ", link.runner_id, " that does not read — dropped"));
    return;
  }
  auto hook = link.name_hook();
  if (!hook) {
    g_name_no_hook.emit(kTarget,
                        msg("runner ", link.runner_id, " said its name where the hub does not take it — dropped"));
    return;
  }
  (*hook)(named->name);
}

namespace {

void on_event(RunnerLink& link, std::string_view frame) {
  auto body = frame.substr(1);
  static constexpr std::string_view kFinished = "\"ev\":\"move_drop_finished\"";
  static constexpr std::string_view kProgress = "\"ev\":\"move_drop_progress\"";
  if (body.size() >= kFinished.size() &&
      (body.find(kFinished) != std::string_view::npos || body.find(kProgress) != std::string_view::npos)) {
    auto ev = protocol::event_from_json(body);
    if (ev && (std::holds_alternative<protocol::event::MoveDropFinished>(*ev) ||
               std::holds_alternative<protocol::event::MoveDropProgress>(*ev))) {
      // Nothing of this hub waits for word of a deletion: no move deletes a source here.
      g_drop_word.emit(kTarget, msg("word of a deletion from runner ", link.runner_id, " nobody waits for — dropped"));
      return;
    }
  }
  link.fanout->to_app_legs(link.runner_id, frame);
}

void on_reply(RunnerLink& link, std::string_view frame, const transport::Envelope& env) {
  auto body = frame.substr(1);
  std::optional<wire::Uuid> view;
  if (env.op == "attached") {
    view = replies::view_id_of(body);
    if (!view) g_attached_no_view.emit(kTarget, msg("an attached reply from runner ", link.runner_id, " without a view"));
  }
  auto w = replies::take_pending(link, env.id, view);
  if (!w) {
    g_no_request.emit(kTarget, msg("a reply from runner ", link.runner_id, " to no request of this hub (", env.op,
                                   ") — dropped"));
    return;
  }
  if (auto* app = std::get_if<waiter::App>(&*w)) {
    auto rewritten = replies::restore_app_id(frame, app->app_id);
    if (rewritten && rewritten->size() <= kMaxFrame) {
      link.fanout->push(link.runner_id, app->leg, *rewritten);
    } else {
      g_cannot_pass.emit(kTarget, msg("a reply from runner ", link.runner_id, " the hub cannot pass on (", env.op,
                                      ") — answered with an error"));
      link.fanout->push(link.runner_id, app->leg,
                        replies::error_reply_frame(app->app_id, "hub " + std::string(kHubVersion) +
                                                                    " cannot pass on this runner's reply"));
    }
    if (env.op != "error") replies::refresh_after_reply(link, app->effect, app->leg);
  } else if (auto* ref = std::get_if<waiter::Refresh>(&*w)) {
    bool again = false;
    {
      std::lock_guard lk(link.mu);
      auto it = link.state.refreshing.find(ref->kind);
      if (it != link.state.refreshing.end()) {
        again = it->second;
        link.state.refreshing.erase(it);
      }
    }
    if (again) replies::ask_list(link, ref->kind);
    if (env.op == "error") {
      g_refresh_refused.emit(kTarget, msg("runner ", link.runner_id, " refused the hub's ", refresh_name(ref->kind)));
      return;
    }
    auto zero = replies::restore_app_id(frame, 0);
    if (zero)
      link.fanout->to_app_legs(link.runner_id, *zero);
    else
      g_refresh_shape.emit(kTarget, msg("runner ", link.runner_id, " answered the hub's ", refresh_name(ref->kind),
                                        " in a shape it cannot pass on"));
  } else if (auto* undo = std::get_if<waiter::UndoAttach>(&*w)) {
    if (env.op == "attached" && view) replies::detach_gone_view(link, undo->session, *view);
  } else if (std::holds_alternative<waiter::Ignore>(*w)) {
    if (env.op == "error")
      g_detach_refused.emit(kTarget, msg("runner ", link.runner_id, " refused the hub's detach of a gone login's view"));
  }
}

void on_control(RunnerLink& link, std::string_view frame) {
  auto env = transport::Envelope::deserialize(frame.substr(1));
  if (!env) {
    g_no_envelope.emit(kTarget, msg("a control frame from runner ", link.runner_id, " without an op and an id — dropped"));
    return;
  }
  if (env->id != 0) {
    on_reply(link, frame, *env);
    return;
  }
  const auto& op = env->op;
  if (op == "move" || op == "move_chunk_taken" || op == "depot_refused" || op == "depot_unpacking" ||
      op == "depot_chunk_taken") {
    // No move or Depot transfer of this hub follows a runner's pushes.
    g_transfer.emit(kTarget, msg("runner ", link.runner_id, " sent ", op, " for no transfer of this hub — dropped"));
  } else if (op == "bus_out" || op == "bus_expose" || op == "bus_in_outcome") {
    g_off_bus.emit(kTarget, msg("runner ", link.runner_id, " sent ", op, " off the hub's bus — dropped"));
  } else if (op == "runner_name") {
    replies::on_runner_name_frame(link, frame.substr(1));
  } else if (op.rfind("depot_", 0) == 0) {
    g_depot_id0.emit(kTarget, msg("runner ", link.runner_id, " sent ", op, " with id 0 the hub does not take — dropped"));
  } else {
    link.fanout->to_app_legs(link.runner_id, frame);
  }
}

}  // namespace

void on_runner_frame(RunnerLink& link, std::string_view frame) {
  expire_pending(link);
  if (frame.empty()) {
    link.fanout->to_app_legs(link.runner_id, frame);
    return;
  }
  switch (static_cast<std::uint8_t>(frame[0])) {
    case kTagEvent: on_event(link, frame); return;
    case kTagControl: on_control(link, frame); return;
    case 7:
      g_tag7.emit(kTarget, msg("runner ", link.runner_id, " sent the hub's own opcode 0x07 — dropped"));
      return;
    case 8:
    case 9:
      if (frame.size() < 25) {
        auto& site = frame[0] == 8 ? g_short_move : g_short_depot;
        site.emit(kTarget, msg(frame[0] == 8 ? "a piece of a move from runner " : "a piece of a Depot archive from runner ",
                               link.runner_id, " too short to read — dropped"));
      } else {
        // No pull of this hub waits for pieces: moves and Depot transfers are off here.
        g_transfer.emit(kTarget, msg("runner ", link.runner_id, " sent a piece no pull of this hub asked for — dropped"));
      }
      return;
    default: link.fanout->to_app_legs(link.runner_id, frame); return;
  }
}

}  // namespace replies
}  // namespace brisel::hub
