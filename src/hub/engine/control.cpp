#include "hub/engine/control.hpp"

#include <algorithm>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include "hub/engine/version.hpp"
#include "hub/engine/workspace_store.hpp"
#include "runtime/log.hpp"
#include "runtime/supervised.hpp"

namespace brisel::hub {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kTarget = "brisel_hub_engine::control";
constexpr char kControlHelloTag = 16;

bool loopback_or_localhost(std::string_view addr) {
  auto host = addr;
  if (!host.empty() && host.front() == '[') {
    auto close = host.find(']');
    host = host.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
  } else if (auto colon = host.find(':'); colon != std::string_view::npos && host.find(':', colon + 1) == std::string_view::npos) {
    host = host.substr(0, colon);
  }
  std::string lower(host);
  for (auto& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower == "localhost" || lower.rfind("127.", 0) == 0 || lower == "::1" || lower.rfind("::ffff:127.", 0) == 0;
}

bool is_configured(const HubState& hub, const std::string& id) {
  const auto& rs = hub.config->runners;
  return std::any_of(rs.begin(), rs.end(), [&](const auto& r) { return r.id == id; });
}

NameRecord name_of(const HubState& hub) { return hub_name(*hub.settings, hub.config->name); }

ControlEvent exposure_event(const HubState& hub) {
  auto s = hub.settings->snapshot();
  control_event::HubExposure e;
  e.version = hub.settings->version();
  e.allow_remote_runners = s.allow_remote_runners;
  e.advertise = s.advertise;
  e.persisted = true;
  // No Noise key (hub_key) in this edition; "no_apps" is left out while
  // the operator may not change the exposure at all.
  if (hub.config->exposure_changeable) {
    const auto& c = *hub.config;
    if (!c.dial_in_listen)
      e.no_apps = NoApps::no_dial_in;
    else if (!c.edge_follows_exposure)
      e.no_apps = NoApps::edge_stays;
    else if (c.listen.rfind("127.0.0.1:", 0) != 0 && c.listen.rfind("0.0.0.0:", 0) != 0)
      e.no_apps = NoApps::listen_elsewhere;
    else if (!c.accounts)
      e.no_apps = NoApps::accounts_off;
  }
  return e;
}

ControlEvent drop_refused(const protocol::MoveId& id, DropRejection why) {
  control_event::MoveDropRefused r;
  r.move_id = id;
  r.reason = why;
  return r;
}

ControlEvent move_rejected(const control_hello::MoveSession& m, MoveRejection why) {
  control_event::MoveRejected r;
  r.from = m.from;
  r.session_id = m.session_id;
  r.reason = why;
  return r;
}

// The refusal of any depot operation, with what names it.
std::optional<ControlEvent> depot_refusal(const ControlHello& h, DepotReason why) {
  using namespace control_hello;
  auto depot = [why](DepotKind kind, std::string runner, std::optional<protocol::SessionId> sid) {
    control_event::DepotRejected r;
    r.kind = kind;
    r.runner = std::move(runner);
    r.session_id = sid;
    r.reason = why;
    return ControlEvent{r};
  };
  if (auto* d = std::get_if<DepotBackup>(&h)) return depot(DepotKind::backup, d->runner, d->session_id);
  if (auto* d = std::get_if<DepotTemplate>(&h)) return depot(DepotKind::template_, d->runner, d->session_id);
  if (std::holds_alternative<DepotList>(h)) return depot(DepotKind::list, "", std::nullopt);
  if (auto* d = std::get_if<DepotRestore>(&h)) return depot(DepotKind::restore, d->runner, std::nullopt);
  return std::nullopt;
}

// The name a user_rejected answer carries for an account operation (empty
// for those without one); none for other operations.
std::optional<std::string> account_name(const ControlHello& h) {
  using namespace control_hello;
  if (std::holds_alternative<UserList>(h) || std::holds_alternative<FailedLoginList>(h)) return std::string();
  if (auto* u = std::get_if<UserAdd>(&h)) return u->name;
  if (auto* u = std::get_if<UserSetRole>(&h)) return u->name;
  if (auto* u = std::get_if<UserRemove>(&h)) return u->name;
  if (auto* u = std::get_if<UserSetPassword>(&h)) return u->name;
  if (auto* u = std::get_if<UserClearPassword>(&h)) return u->name;
  return std::nullopt;
}

std::optional<ControlEvent> view_only_refusal(const ControlHello& h) {
  using namespace control_hello;
  using namespace control_event;
  if (std::holds_alternative<SetHubExposure>(h)) return HubExposureRejected{ExposureRefusal{exposure_refusal::ViewOnly{}}};
  if (std::holds_alternative<SetHubName>(h)) return HubNameRejected{"view_only", std::nullopt};
  if (auto* f = std::get_if<ForgetRunner>(&h)) return RunnerForgetRejected{f->id, ForgetRefusal::view_only};
  if (auto* m = std::get_if<MoveSession>(&h)) return move_rejected(*m, MoveRejection::view_only);
  if (std::holds_alternative<MoveCancel>(h) || std::holds_alternative<control_hello::MoveFolder>(h)) return std::nullopt;
  if (auto* d = std::get_if<MoveDropSource>(&h)) return drop_refused(d->move_id, DropRejection::view_only);
  if (auto* d = std::get_if<MoveDropCheck>(&h)) return drop_refused(d->move_id, DropRejection::view_only);
  if (auto* d = std::get_if<MoveDropAgain>(&h)) return drop_refused(d->move_id, DropRejection::view_only);
  if (auto* b = std::get_if<BusApprove>(&h)) return BusDecisionRejected{b->id, BusDecisionRefusal::view_only};
  if (auto* b = std::get_if<BusDeny>(&h)) return BusDecisionRejected{b->id, BusDecisionRefusal::view_only};
  if (auto* b = std::get_if<BusRevoke>(&h)) return BusDecisionRejected{b->id, BusDecisionRefusal::view_only};
  if (auto depot = depot_refusal(h, DepotReason::view_only)) return depot;
  if (auto name = account_name(h)) return UserRejected{std::move(*name), UserRejection::view_only};
  if (auto* a = std::get_if<AccessAllow>(&h)) return AccessRejected{a->req_id, AccessRejection::view_only};
  if (auto* a = std::get_if<AccessDeny>(&h)) return AccessRejected{a->req_id, AccessRejection::view_only};
  return std::nullopt;
}

// The answers of the operations this edition has nothing to run with: no
// move table (moves are off, so no move offers a drop), no depot store, no
// account, device or sign-in stores. Its folders index keeps no file and so
// records nothing: a folder question is answered without a folder.
std::optional<ControlEvent> without_stores(const control::DispatchContext& ctx, const ControlHello& h) {
  using namespace control_hello;
  using namespace control_event;
  if (auto* m = std::get_if<MoveSession>(&h)) return move_rejected(*m, MoveRejection::off);
  if (auto* m = std::get_if<control_hello::MoveFolder>(&h))
    return control_event::MoveFolder{m->from, m->session_id, m->to, std::nullopt};
  if (auto* d = std::get_if<MoveDropSource>(&h)) return drop_refused(d->move_id, DropRejection::expired);
  if (auto* d = std::get_if<MoveDropCheck>(&h)) return drop_refused(d->move_id, DropRejection::expired);
  if (auto* d = std::get_if<MoveDropAgain>(&h)) return drop_refused(d->move_id, DropRejection::off);
  if (auto depot = depot_refusal(h, DepotReason::off)) return depot;
  if (auto name = account_name(h)) {
    // A view-only user may change only their own password.
    if (ctx.view_only && (!ctx.user || *ctx.user != *name)) return UserRejected{std::move(*name), UserRejection::view_only};
    return UserRejected{std::move(*name), UserRejection::off};
  }
  if (auto* d = std::get_if<DeviceRevoke>(&h)) return DeviceRejected{d->id, DeviceRejection::off};
  if (std::holds_alternative<DeviceList>(h) || std::holds_alternative<SignOut>(h) ||
      std::holds_alternative<SignOutEverywhere>(h))
    return DeviceRejected{"", DeviceRejection::off};
  if (auto* a = std::get_if<AccessAllow>(&h)) return AccessRejected{a->req_id, AccessRejection::off};
  if (auto* a = std::get_if<AccessDeny>(&h)) return AccessRejected{a->req_id, AccessRejection::off};
  return std::nullopt;
}

// Operations a view-only session may not run.
bool needs_full_role(const ControlHello& h) {
  using namespace control_hello;
  return !(std::holds_alternative<Hello>(h) || std::holds_alternative<PutWorkspace>(h) ||
           std::holds_alternative<UserSetPassword>(h) || std::holds_alternative<UserClearPassword>(h) ||
           std::holds_alternative<DeviceList>(h) || std::holds_alternative<DeviceRevoke>(h) ||
           std::holds_alternative<SignOut>(h) || std::holds_alternative<SignOutEverywhere>(h));
}

asio::awaitable<void> put_workspace(const control::DispatchContext& ctx, const control_hello::PutWorkspace& p) {
  if (!ctx.user) co_return;
  const auto& user = *ctx.user;
  if (std::find(kWorkspaceDocuments.begin(), kWorkspaceDocuments.end(), p.name) == kWorkspaceDocuments.end()) {
    log::warn(kTarget, "workspace put for " + user + " rejected: unknown document name (len=" +
                           std::to_string(p.name.size()) + ")");
    co_return;
  }
  if (p.workspace.size() > kWorkspaceMaxBytes) {
    log::warn(kTarget, "workspace put for " + user + "/" + p.name + " rejected: " + std::to_string(p.workspace.size()) +
                           " bytes > " + std::to_string(kWorkspaceMaxBytes) + " cap");
    co_return;
  }
  std::optional<Result<StoredWorkspace, workspace::StoreError>> stored;
  std::string failure;
  try {
    auto job = ctx.hub.rt.blocking->run([user, p] { return workspace::put(user, p.name, p.base_version, p.workspace); });
    stored.emplace(co_await std::move(job));
  } catch (...) {
    failure = runtime::panic_message(std::current_exception());
  }
  if (!stored) {
    log::warn(kTarget, "workspace put task for " + user + "/" + p.name + " panicked: " + failure);
    co_return;
  }
  if (!*stored) {
    log::warn(kTarget, "workspace put for " + user + "/" + p.name + " failed: " + stored->error().text);
    co_return;
  }
  const auto& doc = stored->value();
  log::debug(kTarget, "workspace put",
             {log::text("user", user), log::text("doc", p.name), log::unum("base_version", p.base_version),
              log::unum("stored_version", doc.version), log::display("accepted", doc.version > p.base_version ? "true" : "false")});
  ctx.hub.events->publish(control_event::Workspace{user, p.name, doc.version, doc.workspace});
}

}  // namespace

std::vector<RunnerListing> runner_list(const HubState& hub) {
  std::vector<RunnerListing> rows;
  for (const auto& c : hub.config->runners) {
    RunnerListing r;
    r.id = c.id;
    r.name = c.id;
    r.addr = c.addr;
    r.kind = RunnerKind::configured;
    if (!c.label.empty())
      r.label = c.label;
    else if (loopback_or_localhost(c.addr))
      r.label = machine_name().value_or("");
    r.online = hub.upstream->is_online(c.id);
    rows.push_back(std::move(r));
  }
  for (const auto& conn : hub.upstream->runners()) {
    if (is_configured(hub, conn.runner_id)) continue;
    RunnerListing r;
    r.id = conn.runner_id;
    r.label = conn.runner_id;
    r.addr = "dial-in";
    r.provider_id = conn.provider_id;
    r.version = conn.version;
    r.online = true;
    r.kind = RunnerKind::dial_in;
    auto name = conn.name ? conn.name->current_name() : std::string();
    r.name = name.empty() ? conn.runner_id : name;
    rows.push_back(std::move(r));
  }
  for (const auto& k : hub.known->list()) {
    if (std::any_of(rows.begin(), rows.end(), [&](const RunnerListing& r) { return r.id == k.id; })) continue;
    RunnerListing r;
    r.id = k.id;
    r.label = k.id;
    r.addr = "dial-in";
    r.provider_id = k.provider_id;
    r.version = k.version;
    r.kind = RunnerKind::dial_in;
    r.name = k.name.empty() ? k.id : k.name;
    r.connecting = k.id == "local" && hub.local_connecting->load();
    rows.push_back(std::move(r));
  }
  return rows;
}

namespace control {

ControlEvent snapshot(const HubState& hub) {
  control_event::Snapshot s;
  s.runners = runner_list(hub);
  // No pairing requests, moves or hub bus in this edition: those lists stay empty.
  s.hub = name_of(hub);
  s.hub_version = std::string(kHubVersion);
  return s;
}

bool passes_filter(const ControlEvent& e, const std::optional<std::string>& user, bool view_only) {
  if (auto* w = std::get_if<control_event::Workspace>(&e)) return user && *user == w->owner;
  if (std::holds_alternative<control_event::DepotProgress>(e) || std::holds_alternative<control_event::DepotResult>(e) ||
      std::holds_alternative<control_event::AccessRequested>(e) ||
      std::holds_alternative<control_event::AccessResolved>(e))
    return !view_only;
  if (auto* d = std::get_if<control_event::DeviceSignedIn>(&e)) return !view_only || (user && *user == d->user);
  return true;
}

asio::awaitable<std::optional<ControlEvent>> dispatch(const DispatchContext& ctx, std::string frame) {
  if (frame.empty() || frame[0] != kControlHelloTag) co_return std::nullopt;
  auto read = read_control_hello(std::string_view(frame).substr(1));
  if (!read) co_return std::nullopt;
  const ControlHello& h = *read;
  if (ctx.view_only && needs_full_role(h)) co_return view_only_refusal(h);
  using namespace control_hello;
  if (auto* p = std::get_if<PutWorkspace>(&h)) {
    co_await put_workspace(ctx, *p);
    co_return std::nullopt;
  }
  if (auto* x = std::get_if<SetHubExposure>(&h)) {
    auto refuse = [](ExposureRefusal r) {
      return std::optional<ControlEvent>(control_event::HubExposureRejected{std::move(r)});
    };
    if (!ctx.on_this_machine) co_return refuse(exposure_refusal::NotLoopback{});
    if (x->hub_id) co_return refuse(exposure_refusal::ForeignHub{});
    // This edition opens no port and has no listeners to move: the exposure
    // stays as the configuration set it.
    co_return refuse(exposure_refusal::Off{});
  }
  if (std::holds_alternative<SetHubName>(h)) {
    // The hub keeps its settings in no file here, so a new name could not be kept.
    if (!ctx.hub.settings->renamable()) co_return control_event::HubNameRejected{"unsaved", std::nullopt};
    co_return control_event::HubNameRejected{"corrupt", std::nullopt};
  }
  if (auto* f = std::get_if<ForgetRunner>(&h)) {
    if (is_configured(ctx.hub, f->id)) co_return control_event::RunnerForgetRejected{f->id, ForgetRefusal::configured};
    if (ctx.hub.upstream->is_online(f->id)) co_return control_event::RunnerForgetRejected{f->id, ForgetRefusal::online};
    if (!ctx.hub.known->forget(f->id)) co_return control_event::RunnerForgetRejected{f->id, ForgetRefusal::unknown};
    ctx.hub.events->publish(control_event::RunnerRemoved{f->id});
    co_return std::nullopt;
  }
  if (auto* b = std::get_if<BusApprove>(&h)) {
    if (!ctx.on_this_machine) co_return control_event::BusDecisionRejected{b->id, BusDecisionRefusal::not_this_machine};
    co_return control_event::BusDecisionRejected{b->id, BusDecisionRefusal::off};
  }
  // The hub runs no message bus in this edition.
  if (auto* b = std::get_if<BusDeny>(&h)) co_return control_event::BusDecisionRejected{b->id, BusDecisionRefusal::off};
  if (auto* b = std::get_if<BusRevoke>(&h)) co_return control_event::BusDecisionRejected{b->id, BusDecisionRefusal::off};
  co_return without_stores(ctx, h);
}

namespace {

struct SessionRun {
  HubState hub;
  PageQueues q;
  std::string user;
  runtime::Broadcast<ControlEvent>::Subscriber events;
  std::shared_ptr<runtime::Watch<bool>> stop = std::make_shared<runtime::Watch<bool>>(false);
};

asio::awaitable<bool> send_event(SessionRun& s, const ControlEvent& e) {
  co_return co_await s.q.down->send(control_event_frame(e));
}

// The snapshot, the user's workspace documents and the exposure, in that order.
asio::awaitable<bool> catch_up(SessionRun& s) {
  auto snap = snapshot(s.hub);
  if (!co_await send_event(s, snap)) co_return false;
  for (auto doc : kWorkspaceDocuments) {
    StoredWorkspace stored;
    try {
      auto job = s.hub.rt.blocking->run([user = s.user, doc] { return workspace::get(user, doc); });
      stored = co_await std::move(job);
    } catch (...) {
      stored = StoredWorkspace{};
    }
    log::debug(kTarget, "workspace baseline sent",
               {log::text("user", s.user), log::text("doc", doc), log::unum("version", stored.version),
                log::unum("bytes", stored.workspace.size())});
    control_event::Workspace ev{s.user, std::string(doc), stored.version, std::move(stored.workspace)};
    if (!co_await send_event(s, ev)) co_return false;
  }
  auto exposure = exposure_event(s.hub);
  co_return co_await send_event(s, exposure);
}

asio::awaitable<void> events_half(std::shared_ptr<SessionRun> s) {
  using namespace asio::experimental::awaitable_operators;
  auto seen = s->stop->version();
  while (!s->stop->get()) {
    auto next = s->events.recv();
    auto stopped = s->stop->changed(seen);
    // The operators flatten the subscriber's variant: event, lag, end, then the stop.
    auto which = co_await (std::move(next) || std::move(stopped));
    if (which.index() == 3 || which.index() == 2) break;
    if (which.index() == 1) {
      // Events were lost: the session starts over from a fresh subscription.
      s->events = s->hub.events->subscribe();
      if (!co_await catch_up(*s)) break;
      continue;
    }
    const auto& e = std::get<0>(which);
    if (!passes_filter(e, s->user, false)) continue;
    if (!co_await send_event(*s, e)) break;
  }
  s->q.up->close();
}

asio::awaitable<void> up_half(std::shared_ptr<SessionRun> s) {
  DispatchContext ctx{s->hub, s->user, false, true};
  for (;;) {
    auto frame = co_await s->q.up->recv();
    if (!frame) break;
    // One operation at a time, in the order the frames came.
    auto answer = co_await dispatch(ctx, std::move(*frame));
    if (answer && !co_await send_event(*s, *answer)) break;
  }
  s->stop->set(true);
}

}  // namespace

asio::awaitable<void> session(HubState hub, PageQueues q, std::string user) {
  auto s = std::make_shared<SessionRun>(SessionRun{hub, q, user, hub.events->subscribe()});
  if (co_await catch_up(*s)) {
    using namespace asio::experimental::awaitable_operators;
    auto ev = events_half(s);
    auto up = up_half(s);
    co_await (std::move(ev) && std::move(up));
  }
  q.up->close();
  q.down->close();
}

}  // namespace control
}  // namespace brisel::hub
