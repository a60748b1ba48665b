#include "runner/link/connection.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <limits>

#include "runner/link/frame_lanes.hpp"
#include "runner/link/held_requests.hpp"
#include "runner/link/json_read.hpp"
#include "runner/link/replies.hpp"
#include "runner/link/request_ops.hpp"
#include "runtime/log.hpp"
#include "runtime/supervised.hpp"

namespace brisel::runner::link {

namespace asio = boost::asio;
namespace {

constexpr std::string_view kTarget = "brisel_runner::ws::conn";

// ---- views --------------------------------------------------------------

}  // namespace

ConnViews::~ConnViews() {
  for (auto& [id, s] : streams_) s->close();
}

void ConnViews::add(const Uuid& view, const Uuid& session, std::shared_ptr<ViewTarget> target,
                    std::shared_ptr<ViewStream> stream) {
  table_[view] = Entry{session, std::move(target)};
  if (!stream) return;
  if (auto old = streams_.find(view); old != streams_.end()) old->second->close();
  streams_[view] = stream;
  if (hook_) hook_(view, std::move(stream));
}

std::optional<ConnViews::Entry> ConnViews::remove(const Uuid& view) {
  auto it = table_.find(view);
  if (it == table_.end()) return std::nullopt;
  Entry e = std::move(it->second);
  table_.erase(it);
  if (auto s = streams_.find(view); s != streams_.end()) {
    s->second->close();
    streams_.erase(s);
  }
  return e;
}

std::optional<std::pair<Uuid, ConnViews::Entry>> ConnViews::find_view(const Uuid& session,
                                                                      const std::optional<Uuid>& view) const {
  if (view) {
    auto it = table_.find(*view);
    if (it != table_.end() && it->second.session == session) return *it;
  }
  for (const auto& kv : table_)
    if (kv.second.session == session) return kv;
  return std::nullopt;
}

std::vector<std::pair<Uuid, ConnViews::Entry>> ConnViews::all() const { return {table_.begin(), table_.end()}; }

std::vector<std::pair<Uuid, ConnViews::Entry>> ConnViews::take_all() {
  std::vector<std::pair<Uuid, Entry>> out(table_.begin(), table_.end());
  table_.clear();
  for (auto& [id, s] : streams_) s->close();
  streams_.clear();
  return out;
}

asio::awaitable<bool> send_frame(Outbound& out, std::string frame) {
  co_return co_await out.send(Message::binary(std::move(frame)));
}

asio::awaitable<void> RequestHandlers::push_runner_settings(HandlerCtx) { co_return; }
asio::awaitable<void> RequestHandlers::upload_chunk(const HandlerCtx&, Uuid, std::uint64_t, std::string) {
  co_return;
}

bool mark_push_sent(std::atomic<std::uint64_t>& cell, std::uint64_t counter) {
  std::uint64_t prev = cell.load();
  while (prev < counter && !cell.compare_exchange_weak(prev, counter)) {
  }
  return prev < counter;
}

std::optional<std::string> filter_event_for_connection(std::string_view text, const ConnPermissions& perms,
                                                       const LinkServices& services) {
  if (perms.manage_bus && perms.run_commands) return std::string(text);
  wire::Document doc;
  auto obj = parse_object(text, doc);
  if (!obj) return std::nullopt;
  std::optional<std::string> ev;
  for (auto it = obj->map_begin(); !it.done(); it.advance()) {
    if (it.name() != "ev" && it.name() != "op") continue;
    auto t = text_value(it.value());
    if (!t) return std::nullopt;
    if (it.name() == "op") return std::nullopt;
    ev = std::string(*t);
  }
  if (ev != "bus_state") return std::string(text);
  if (!services.bus_state_filter) return std::nullopt;
  return services.bus_state_filter(text, perms);
}

namespace {

// ---- one session's orders ---------------------------------------------
// Input, resizes and detaches of one session go through a queue of their
// own with a forwarding task, so a program that stops reading holds up
// nobody but itself.

struct Order {
  enum Kind { Input, Resize, Detach } kind = Input;
  std::string bytes;
  Uuid view{};
  std::uint16_t cols = 0, rows = 0;
};

using OrderQueue = runtime::Channel<Order>;

asio::awaitable<void> forward_orders(std::shared_ptr<OrderQueue> q, std::shared_ptr<ViewTarget> target,
                                     std::shared_ptr<std::atomic<std::size_t>> pending_input) {
  for (;;) {
    auto o = co_await q->recv();
    if (!o) co_return;
    switch (o->kind) {
      case Order::Input:
        --*pending_input;
        co_await target->write_input(std::move(o->bytes));
        break;
      case Order::Resize:
        co_await target->resize(o->view, o->cols, o->rows);
        break;
      case Order::Detach:
        co_await target->detach_view(o->view);
        break;
    }
  }
}

struct SessionLane {
  std::shared_ptr<OrderQueue> queue = std::make_shared<OrderQueue>(std::numeric_limits<std::size_t>::max());
  std::shared_ptr<std::atomic<std::size_t>> pending_input = std::make_shared<std::atomic<std::size_t>>(0);
};

// ---- the loop's sources -------------------------------------------------

struct Ev {
  enum Kind { Inbound, Release, ViewFrame, ViewGone, ListNotice, SettingsNotice, RunnerEvent, Tick } kind = Inbound;
  std::optional<Message> msg;
  Uuid id{};
  std::shared_ptr<ViewStream> stream;  // ViewGone: the stream that ended
  std::string text;
  std::uint64_t num = 0;
  bool lagged = false;
};
using Events = runtime::Channel<Ev>;

asio::awaitable<void> inbound_pump(std::shared_ptr<FrameLink> link, std::shared_ptr<runtime::Channel<int>> go,
                                   std::shared_ptr<Events> events) {
  for (;;) {
    if (!co_await go->recv()) co_return;
    Ev ev;
    ev.msg = co_await link->receive();
    bool end = !ev.msg;
    if (!co_await events->send(std::move(ev)) || end) co_return;
  }
}

asio::awaitable<void> release_pump(std::shared_ptr<StartingSessions> starting, std::shared_ptr<Events> events) {
  for (;;) {
    auto id = co_await starting->released().recv();
    if (!id) co_return;
    Ev ev;
    ev.kind = Ev::Release;
    ev.id = *id;
    if (!co_await events->send(std::move(ev))) co_return;
  }
}

// Takes a view's frames one at a time, only while its lane has room. Its
// end is told to the loop: a session lets its views go when it is over, and
// such a view must then leave the connection, which otherwise keeps it for
// as long as the link lives.
asio::awaitable<void> stream_pump(Uuid view, std::shared_ptr<ViewStream> stream, std::shared_ptr<FrameLanes> lanes,
                                  std::shared_ptr<Events> events) {
  for (;;) {
    if (!co_await lanes->reserve(view)) co_return;
    auto f = co_await stream->next();
    if (!f) {
      lanes->unreserve(view);
      Ev gone;
      gone.kind = Ev::ViewGone;
      gone.id = view;
      gone.stream = std::move(stream);
      co_await events->send(std::move(gone));
      co_return;
    }
    Ev ev;
    ev.kind = Ev::ViewFrame;
    ev.id = view;
    ev.text = std::move(*f);
    if (!co_await events->send(std::move(ev))) co_return;
  }
}

template <class T>
asio::awaitable<void> broadcast_pump(typename runtime::Broadcast<T>::Subscriber sub, Ev::Kind kind,
                                     std::shared_ptr<Events> events) {
  for (;;) {
    auto item = co_await sub.recv();
    if (std::holds_alternative<runtime::Closed>(item)) co_return;
    Ev ev;
    ev.kind = kind;
    ev.lagged = std::holds_alternative<runtime::Lagged>(item);
    if (auto* v = std::get_if<T>(&item)) {
      if constexpr (std::is_same_v<T, std::string>) {
        ev.text = std::move(*v);
      } else {
        ev.num = *v;
      }
    }
    if (!co_await events->send(std::move(ev))) co_return;
  }
}

asio::awaitable<void> tick_pump(runtime::Clock* clock, std::shared_ptr<Events> events) {
  for (;;) {
    if (!co_await clock->sleep_for(kIdleTick)) co_return;
    Ev ev;
    ev.kind = Ev::Tick;
    if (!co_await events->send(std::move(ev))) co_return;
  }
}

// "runner ws writer": sends queued frames one at a time, the lanes in turn;
// a frame over the ceiling is replaced by what fitting gives, or dropped,
// never split.
asio::awaitable<void> writer_task(std::shared_ptr<FrameLink> link, std::shared_ptr<FrameLanes> lanes,
                                  std::shared_ptr<Outbound> out) {
  for (;;) {
    auto m = co_await lanes->next();
    if (!m) co_return;
    if (m->kind == MessageKind::Binary && m->bytes.size() > kFrameCeiling) {
      auto fitted = fit_outgoing(m->bytes);
      if (!fitted) continue;
      m->bytes = std::move(*fitted);
    }
    if (!co_await link->send(std::move(*m))) {
      out->close();
      co_return;
    }
  }
}

// A task of the connection that the close cancels. The signal outlives the
// task (its pending wait refers to the slot), and a task that has ended is
// never signalled: its slot's handler refers to state that is gone.
struct Task {
  asio::cancellation_signal sig;
  bool done = false;
  void cancel() {
    if (!done) sig.emit(asio::cancellation_type::terminal);
  }
};

asio::awaitable<void> holding(std::shared_ptr<Task> t, asio::awaitable<void> aw) { co_await std::move(aw); }

void spawn_task(const asio::any_io_executor& ex, const std::shared_ptr<Task>& t, asio::awaitable<void> aw) {
  asio::co_spawn(ex, holding(t, std::move(aw)),
                 asio::bind_cancellation_slot(t->sig.slot(), [t](std::exception_ptr) { t->done = true; }));
}

class CtxStartRunner : public StartRunner {
 public:
  CtxStartRunner(std::shared_ptr<RequestHandlers> h, HandlerCtx ctx) : h_(std::move(h)), ctx_(std::move(ctx)) {}
  asio::awaitable<void> run(const RawRequest& req, std::optional<StartTicket> ticket) override {
    co_await h_->run_start(req, ctx_, std::move(ticket));
  }

 private:
  std::shared_ptr<RequestHandlers> h_;
  HandlerCtx ctx_;
};

// ---- the connection -----------------------------------------------------

struct Conn {
  asio::any_io_executor ex;
  std::shared_ptr<FrameLink> link;
  std::shared_ptr<LinkServices> sv;
  KindTraits traits;
  HandlerCtx ctx;
  runtime::Clock* clock = nullptr;
  std::shared_ptr<Events> events = std::make_shared<Events>(16);
  std::shared_ptr<runtime::Channel<int>> go = std::make_shared<runtime::Channel<int>>(1);
  bool go_withheld = false;
  std::vector<std::shared_ptr<Task>> pumps;
  std::shared_ptr<StartingSessions> starting = StartingSessions::create();
  HeldRequests held;
  std::shared_ptr<std::atomic<bool>> gone = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<StartQueue> queue = std::make_shared<StartQueue>(kStartQueueLen);
  std::shared_ptr<runtime::Channel<int>> start_done = std::make_shared<runtime::Channel<int>>(1);
  std::shared_ptr<Task> writer = std::make_shared<Task>();
  std::shared_ptr<FrameLanes> out_lanes;
  std::map<Uuid, SessionLane> lanes;
  std::optional<ConnViews> views;
  // The stream each view was last given, until that stream ends.
  std::map<Uuid, std::shared_ptr<ViewStream>> view_streams;
  runtime::Clock::steady_point last_inbound;
  bool closed_by_peer = false;
  bool ending = false;
  std::uint64_t push_counter = 0;


  void spawn_pump(asio::awaitable<void> aw) {
    std::erase_if(pumps, [](const std::shared_ptr<Task>& t) { return t->done; });  // views come and go
    pumps.push_back(std::make_shared<Task>());
    spawn_task(ex, pumps.back(), std::move(aw));
  }

  SessionLane& lane_for(const ConnViews::Entry& e) {
    auto it = lanes.find(e.session);
    if (it != lanes.end()) return it->second;
    auto& lane = lanes[e.session];
    asio::co_spawn(ex, forward_orders(lane.queue, e.target, lane.pending_input), [](std::exception_ptr) {});
    return lane;
  }
};

asio::awaitable<void> answer(Conn& c, std::uint64_t id, std::string_view message) {
  co_await send_frame(*c.ctx.out, error_reply_frame(id, message));
}

asio::awaitable<void> dispatch(Conn& c, RawRequest req) {
  co_await c.sv->handlers->handle_control(std::move(req), c.ctx, *c.views);
}

asio::awaitable<void> serve_request(Conn& c, RawRequest req, bool hub_order) {
  if (auto refusal = sender_rule(hub_order, req.op, c.traits.accepts_hub_orders)) {
    std::string text = hub_only_refusal_text(*refusal);
    log::warn(kTarget, "control request refused", {log::unum("id", req.id), log::text("message", text)});
    co_await answer(c, req.id, text);
    co_return;
  }
  if (in_start_set(req.op)) {
    std::uint64_t id = req.id;
    QueuedStart start(c.starting, std::move(req));
    if (!co_await c.queue->send(std::move(start))) co_await answer(c, id, kStartQueueClosed);
    co_return;
  }
  auto now = hold_back(c.held, *c.starting, std::move(req));
  if (now) co_await dispatch(c, std::move(*now));
}

asio::awaitable<void> serve_release(Conn& c, const Uuid& id) {
  auto list = release_held(c.held, id, *c.starting);
  if (!list) co_return;
  for (auto& r : *list) co_await dispatch(c, std::move(r));
}

asio::awaitable<void> serve_frame(Conn& c, const std::string& frame) {
  // A sealed leg cannot carry more; the in-memory link could, and megabytes
  // of JSON from a peer must not be parsed. No id was read, so none is owed.
  if (frame.size() > kFrameCeiling) {
    log::warn(kTarget, "inbound frame over the frame ceiling — refused unread",
              {log::unum("op", static_cast<std::uint8_t>(frame[0])), log::unum("len", frame.size()),
               log::unum("ceiling", kFrameCeiling)});
    co_return;
  }
  auto decoded = decode_frame(frame, c.sv->reader);
  if (auto* in = std::get_if<inbound::Input>(&decoded)) {
    // Input reaches a session only through a view on this connection.
    auto v = c.views->find_view(in->session, std::nullopt);
    if (!v) co_return;
    auto& lane = c.lane_for(v->second);
    if (lane.pending_input->load() >= kSessionInputLen) {
      log::warn(kTarget, "input dropped: the session takes no input now",
                {log::display("session", uuid_text(in->session)), log::unum("len", in->data.size())});
      co_return;
    }
    ++*lane.pending_input;
    lane.queue->try_send(Order{Order::Input, std::move(in->data), v->first, 0, 0});
  } else if (auto* rs = std::get_if<inbound::Resize>(&decoded)) {
    auto v = c.views->find_view(rs->session, rs->view);
    if (!v || v->second.target->ended()) co_return;
    c.lane_for(v->second).queue->try_send(Order{Order::Resize, {}, v->first, rs->cols, rs->rows});
  } else if (auto* rq = std::get_if<inbound::Request>(&decoded)) {
    co_await serve_request(c, std::move(rq->req), false);
  } else if (auto* ho = std::get_if<inbound::HubOrder>(&decoded)) {
    co_await serve_request(c, std::move(ho->req), true);
  } else if (auto* un = std::get_if<inbound::Unreadable>(&decoded)) {
    log::info(kTarget, "unsupported control request — replying with an error",
              {log::unum("id", un->id), log::text("op", un->op)});
    co_await answer(c, un->id, cannot_handle_text(un->op));
  } else if (auto* ig = std::get_if<inbound::Ignored>(&decoded)) {
    log::debug(kTarget, "ignored inbound frame",
               {log::display("op", ig->op ? std::to_string(*ig->op) : "none"), log::unum("len", ig->len)});
  } else if (auto* up = std::get_if<inbound::UploadChunk>(&decoded)) {
    // Upload chunks name an upload of this connection; the handlers drop
    // those of no upload it holds.
    co_await c.sv->handlers->upload_chunk(c.ctx, up->id, up->number, std::move(up->data));
  }
  // Move and depot pieces are dropped until this runner keeps transfers.
}

// A view's stream ended: detached by a request (the view has left the
// table already) or let go by its session, which is over. A view attached
// again since with a new stream stays. A session no view shows any more
// loses its order lane; what was queued on it is still delivered.
void view_gone(Conn& c, const Uuid& view, const std::shared_ptr<ViewStream>& stream) {
  auto current = c.view_streams.find(view);
  if (current == c.view_streams.end() || current->second != stream) return;
  c.view_streams.erase(current);
  auto entry = c.views->remove(view);
  if (!entry) return;
  log::debug(kTarget, "a view's session let it go; the view leaves the connection",
             {log::display("view", uuid_text(view))});
  for (const auto& [other, e] : c.views->all())
    if (e.session == entry->session) return;
  if (auto lane = c.lanes.find(entry->session); lane != c.lanes.end()) {
    lane->second.queue->close();
    c.lanes.erase(lane);
  }
}

asio::awaitable<void> serve(Conn& c, Ev ev) {
  switch (ev.kind) {
    case Ev::Inbound: {
      c.last_inbound = c.clock->now();
      if (!ev.msg) {
        c.ending = true;
        co_return;
      }
      if (ev.msg->kind == MessageKind::Close) {
        c.closed_by_peer = true;
        c.ending = true;
        co_return;
      }
      if (ev.msg->kind == MessageKind::Binary) co_await serve_frame(c, ev.msg->bytes);
      if (c.held.total < kHeldLimit) {
        c.go->try_send(1);
      } else {
        c.go_withheld = true;
      }
      co_return;
    }
    case Ev::Release:
      co_await serve_release(c, ev.id);
      if (c.go_withheld && c.held.total < kHeldLimit) {
        c.go_withheld = false;
        c.go->try_send(1);
      }
      co_return;
    case Ev::ViewFrame:
      c.out_lanes->push(ev.id, std::move(ev.text));
      co_return;
    case Ev::ViewGone:
      view_gone(c, ev.id, ev.stream);
      co_return;
    case Ev::ListNotice:
      if (!ev.lagged && ev.num == c.ctx.conn) co_return;
      ++c.push_counter;
      runtime::spawn_supervised(c.ex, "session list push", c.sv->handlers->push_session_list(c.ctx, c.push_counter));
      co_return;
    case Ev::SettingsNotice:
      if (!ev.lagged && ev.num == c.ctx.conn) co_return;
      runtime::spawn_supervised(c.ex, "settings push", c.sv->handlers->push_runner_settings(c.ctx));
      co_return;
    case Ev::RunnerEvent: {
      if (ev.lagged) co_return;
      auto text = filter_event_for_connection(ev.text, c.ctx.perms, *c.sv);
      if (text && !co_await send_frame(*c.ctx.out, event_frame(*text))) c.ending = true;
      co_return;
    }
    case Ev::Tick:
      if (c.clock->now() - c.last_inbound > kIdleTimeout) {
        log::info(kTarget, "connection idle > IDLE_TIMEOUT — closing (peer gone)");
        c.ending = true;
      } else if (!co_await c.ctx.out->send(Message::ping())) {
        c.ending = true;
      }
      co_return;
  }
}

// Detach everything, never kill.
asio::awaitable<void> close_connection(Conn& c) {
  c.gone->store(!c.closed_by_peer);
  c.queue->close();
  co_await c.start_done->recv();
  if (c.closed_by_peer) {
    auto lists = std::move(c.held.lists);
    c.held = HeldRequests{};
    for (auto& [id, list] : lists)
      for (auto& r : list) co_await dispatch(c, std::move(r));
  }
  for (auto& [view, entry] : c.views->take_all())
    c.lane_for(entry).queue->try_send(Order{Order::Detach, {}, view, 0, 0});
  // Each lane ends once its session took what was queued for it.
  for (auto& [id, lane] : c.lanes) lane.queue->close();
  c.writer->cancel();
  c.out_lanes->close();
  c.ctx.out->close();
  log::debug(kTarget, "connection closed (detach all, NEVER kill)");
  c.sv->handlers->connection_closed(c.ctx);
  for (auto& t : c.pumps) t->cancel();
  c.events->close();
  c.go->close();
  c.starting->released().close();
  c.link->abort();
}

asio::awaitable<void> connection_body(std::shared_ptr<FrameLink> link, std::shared_ptr<LinkServices> sv,
                                      ConnectionOptions opt) {
  Conn c;
  c.ex = co_await asio::this_coro::executor;
  c.link = link;
  c.sv = sv;
  c.clock = sv->clock ? sv->clock : &runtime::system_clock();
  c.traits = traits_of(opt.kind, opt.has_noise);
  c.ctx.conn = next_connection_number();
  c.ctx.perms = permissions_for(opt.kind, opt.has_noise, sv->local, sv->remote);
  c.ctx.local_block = c.traits.local_block;
  c.ctx.link_role = opt.link_role;
  c.ctx.out = std::make_shared<Outbound>(kOutboundLen);
  c.ctx.list_last_sent = std::make_shared<std::atomic<std::uint64_t>>(0);

  // Subscribe before anything is written, so nothing of this connection's
  // lifetime is missed except by lag.
  if (sv->session_list_notices)
    c.spawn_pump(broadcast_pump<std::uint64_t>(sv->session_list_notices->subscribe(), Ev::ListNotice, c.events));
  if (sv->settings_notices)
    c.spawn_pump(broadcast_pump<std::uint64_t>(sv->settings_notices->subscribe(), Ev::SettingsNotice, c.events));
  if (sv->runner_events)
    c.spawn_pump(broadcast_pump<std::string>(sv->runner_events->subscribe(), Ev::RunnerEvent, c.events));

  c.out_lanes = std::make_shared<FrameLanes>(c.ctx.out);
  spawn_task(c.ex, c.writer,
             runtime::supervised_task("runner ws writer", writer_task(link, c.out_lanes, c.ctx.out)));

  c.views.emplace([&c](const Uuid& view, std::shared_ptr<ViewStream> s) {
    c.view_streams[view] = s;
    c.spawn_pump(stream_pump(view, std::move(s), c.out_lanes, c.events));
  });
  c.last_inbound = c.clock->now();
  if (c.traits.idle_check) c.spawn_pump(tick_pump(c.clock, c.events));

  auto runner = std::make_shared<CtxStartRunner>(sv->handlers, c.ctx);
  asio::co_spawn(c.ex, runtime::supervised_task("runner session starts", queue_task(c.queue, c.gone, runner, c.ctx.out)),
                 [queue = c.queue, done = c.start_done](std::exception_ptr) {
                   queue->close();
                   done->try_send(1);
                 });
  c.spawn_pump(release_pump(c.starting, c.events));
  c.go->try_send(1);
  c.spawn_pump(inbound_pump(link, c.go, c.events));

  while (!c.ending) {
    auto ev = co_await c.events->recv();
    if (!ev) break;
    co_await serve(c, std::move(*ev));
  }
  co_await close_connection(c);
}

}  // namespace

asio::awaitable<void> run_connection(std::shared_ptr<FrameLink> link, std::shared_ptr<LinkServices> services,
                                     ConnectionOptions options) {
  // Everything of one connection runs on one strand: its tasks share state
  // without locks and cancel each other safely.
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  co_await asio::co_spawn(strand, connection_body(std::move(link), std::move(services), options),
                          asio::use_awaitable);
}

}  // namespace brisel::runner::link
