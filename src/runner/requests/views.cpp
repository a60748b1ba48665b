#include "runner/requests/views.hpp"

#include "config_common/digest.hpp"
#include "runner/link/replies.hpp"
#include "runner/requests/writers.hpp"
#include "runtime/log.hpp"
#include "runtime/oneshot.hpp"

namespace brisel::runner::requests {

namespace asio = boost::asio;
namespace {

constexpr std::string_view kTarget = "brisel_runner::ws::conn";
constexpr std::size_t kLabelMax = 128;
constexpr std::size_t kViewQueueLen = 256;
constexpr session::Size kFallbackSize{80, 24};

link::Uuid uuid_of(const wire::Uuid& u) { return u.bytes; }

std::size_t digits(std::uint64_t n) {
  std::size_t d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

// The frame fits when it would still fit with the id written at its longest.
bool fits(const std::string& frame, std::uint64_t id) {
  return frame.size() + (20 - digits(id)) < link::kFrameCeiling + 1;
}

std::optional<std::string> attached_frame(const AttachWriters& w, const AttachedFields& f,
                                          const std::vector<session::ViewInfo>& views) {
  auto json = w.attached(f, views);
  if (!json) return std::nullopt;
  auto frame = link::reply_frame(*json);
  if (!fits(frame, f.id)) return std::nullopt;
  return frame;
}

std::string views_text(const std::vector<session::ViewInfo>& views) {
  std::string out;
  for (const auto& v : views) {
    if (!out.empty()) out += ',';
    out += session::hex32(v.view_id.bytes);
  }
  return out;
}

asio::awaitable<void> queue_reply(const link::HandlerCtx& ctx, std::string json) {
  co_await link::send_frame(*ctx.out, link::reply_frame(json));
}

session::Size current_size_of(std::optional<session::Size> s) { return s ? *s : kFallbackSize; }

asio::awaitable<std::optional<session::Size>> ask_size(SessionHandle h) {
  auto slot = runtime::oneshot<session::Size>();
  auto rx = std::move(slot.second);
  session::SessionCommand c = session::cmd::QuerySize{std::move(slot.first)};
  if (!co_await h.send(std::move(c))) co_return std::nullopt;
  co_return co_await rx.wait();
}

asio::awaitable<void> attach(const protocol::request::Attach& r, const link::HandlerCtx& ctx, link::ConnViews& views,
                             const ViewServices& sv) {
  link::Uuid sid = uuid_of(r.session_id);
  auto found = sv.lookup(sid);
  if (!found) {
    co_await queue_reply(ctx, link::error_reply_json(r.id, link::kUnknownSession));
    co_return;
  }
  SessionHandle h = *found;
  std::weak_ptr<const SessionHandle> weak = found;
  found.reset();  // only the copy for this request's orders
  session::ViewQueue queue(kViewQueueLen);
  auto size = current_size_of(co_await ask_size(h));
  // The reply slot is replaced by the one attach() waits on.
  session::cmd::AttachView a{r.since_seq, r.client_load, cut_label(r.label), r.client_tab, queue,
                             runtime::oneshot<session::AttachOutcome>().first, size, r.kind, r.access};
  auto outcome = co_await h.attach(std::move(a));
  if (!outcome) {
    queue.close();
    co_await queue_reply(ctx, link::error_reply_json(r.id, "attach failed"));
    co_return;
  }
  auto fitted = fit_attach_reply(r.id, sid, *outcome, sv.writers);
  if (fitted.refused) {
    queue.close();
    co_await h.detach_view(outcome->view_id);
    for (auto& f : fitted.frames) co_await link::send_frame(*ctx.out, std::move(f));
    co_return;
  }
  views.add(outcome->view_id, sid, std::make_shared<HandleTarget>(std::move(weak)),
            std::make_shared<QueueStream>(queue, sv.events));
  for (auto& f : fitted.frames) co_await link::send_frame(*ctx.out, std::move(f));
  // Pictures are replayed to browser views once the picture store exists.
}

}  // namespace

bool HandleTarget::ended() const {
  auto h = h_.lock();
  return !h || h->ended();
}

std::optional<SessionHandle> HandleTarget::handle() const {
  auto h = h_.lock();
  if (!h) return std::nullopt;
  return *h;
}

asio::awaitable<bool> HandleTarget::write_input(std::string bytes) {
  auto h = handle();
  if (!h) co_return false;
  co_return co_await h->write_input(std::move(bytes));
}

asio::awaitable<bool> HandleTarget::resize(const link::Uuid& view, std::uint16_t cols, std::uint16_t rows) {
  auto h = handle();
  if (!h) co_return false;
  session::SessionCommand c = session::cmd::ResizeView{view, session::Size{cols, rows}};
  co_return co_await h->send(std::move(c));
}

asio::awaitable<bool> HandleTarget::detach_view(const link::Uuid& view) {
  auto h = handle();
  if (!h) co_return false;
  co_await h->detach_view(view);
  co_return true;
}

asio::awaitable<std::optional<std::string>> QueueStream::next() {
  for (;;) {
    auto item = co_await q_.recv();
    if (!item) co_return std::nullopt;
    if (auto* bytes = std::get_if<session::Bytes>(&*item)) co_return **bytes;
    const auto& ev = *std::get<session::EventPtr>(*item);
    if (auto text = events_(ev)) co_return link::event_frame(*text);
    log::debug(kTarget, "a session event could not be written; not sent");
  }
}

std::string cut_label(std::string label) {
  if (label.size() <= kLabelMax) return label;
  std::size_t cut = kLabelMax;
  // Continuation bytes are 10xxxxxx: step back to the character's first byte.
  while (cut > 0 && (static_cast<unsigned char>(label[cut]) & 0xC0) == 0x80) --cut;
  label.resize(cut);
  return label;
}

AttachFrames fit_attach_reply(std::uint64_t id, const link::Uuid& session, const session::AttachOutcome& outcome,
                              const AttachWriters& writers) {
  AttachedFields f{id, session, &outcome, config_common::digest::base64(outcome.snapshot)};
  if (auto whole = attached_frame(writers, f, outcome.present)) return AttachFrames{{std::move(*whole)}, false};
  std::vector<session::ViewInfo> few;
  for (const auto& v : outcome.present)
    if (v.view_id == session::wire_id(outcome.view_id) || v.is_size_owner) few.push_back(v);
  if (auto reduced = attached_frame(writers, f, few)) {
    log::debug(kTarget, "attach: the views present follow the reply in a presence, they do not fit in it",
               {log::display("session", session::hex32(session)), log::display("views", views_text(outcome.present))});
    AttachFrames out{{std::move(*reduced)}, false};
    session::PresenceEvent p{wire::Uuid{session}, outcome.present, outcome.effective_size};
    if (auto ev = writers.presence(p)) out.frames.push_back(link::event_frame(*ev));
    return out;
  }
  log::warn(kTarget, "the reply to an attach does not fit one frame — refused",
            {log::display("session", session::hex32(session)), log::text("op", "attach")});
  return AttachFrames{{link::too_large_reply(id)}, true};
}

asio::awaitable<bool> handle_view_request(const protocol::Request& req, const link::HandlerCtx& ctx,
                                          link::ConnViews& views, const ViewServices& sv) {
  namespace rq = protocol::request;
  if (auto* a = std::get_if<rq::Attach>(&req)) {
    co_await attach(*a, ctx, views, sv);
    co_return true;
  }
  if (auto* d = std::get_if<rq::Detach>(&req)) {
    if (auto e = views.remove(uuid_of(d->view_id))) co_await e->target->detach_view(uuid_of(d->view_id));
    co_await queue_reply(ctx, ok_json(d->id));
    co_return true;
  }
  if (auto* c = std::get_if<rq::ClaimSize>(&req)) {
    std::optional<link::Uuid> view;
    if (c->view_id) view = uuid_of(*c->view_id);
    if (auto v = views.find_view(uuid_of(c->session_id), view)) {
      std::optional<SessionHandle> h;
      if (auto* t = dynamic_cast<HandleTarget*>(v->second.target.get())) h = t->handle();
      if (h) {
        session::SessionCommand cmd = session::cmd::ClaimSize{v->first};
        co_await h->send(std::move(cmd));
      }
    }
    co_await queue_reply(ctx, ok_json(c->id));
    co_return true;
  }
  // mute, seen and redraw: one command to the session, ok whatever became of it.
  std::optional<std::pair<wire::Uuid, session::SessionCommand>> order;
  std::uint64_t id = 0;
  if (auto* m = std::get_if<rq::Mute>(&req)) {
    order.emplace(m->session_id, session::cmd::SetMute{m->on});
    id = m->id;
  } else if (auto* s = std::get_if<rq::Seen>(&req)) {
    order.emplace(s->session_id, session::cmd::Seen{});
    id = s->id;
  } else if (auto* r = std::get_if<rq::Redraw>(&req)) {
    order.emplace(r->session_id, session::cmd::Redraw{});
    id = r->id;
  } else {
    co_return false;
  }
  if (auto found = sv.lookup(uuid_of(order->first))) {
    SessionHandle h = *found;
    found.reset();
    co_await h.send(std::move(order->second));
  }
  co_await queue_reply(ctx, ok_json(id));
  co_return true;
}

}  // namespace brisel::runner::requests
