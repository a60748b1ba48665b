#pragma once
// Views of live sessions on a connection: what the connection sees of a
// session (input, resizes, detach) and of a view's queue (finished frames),
// the fitting of the attach reply into one frame, and the handler of the
// view requests (attach, detach, claim_size, seen, redraw, mute).
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "protocol/request.hpp"
#include "runner/link/connection.hpp"
#include "runner/session/handle.hpp"

namespace brisel::runner::requests {

using session::SessionHandle;

// Writes one session event as its JSON text; none when it cannot be written.
using EventWriter = std::function<std::optional<std::string>(const session::Event&)>;

// A live session as a connection's view sees it. The session is held
// weakly: a view never keeps a session (its task, screen, history and
// descriptors) alive after the runner let it go; the view then ends.
class HandleTarget final : public link::ViewTarget {
 public:
  explicit HandleTarget(std::weak_ptr<const SessionHandle> h) : h_(std::move(h)) {}
  bool ended() const override;
  boost::asio::awaitable<bool> write_input(std::string bytes) override;
  boost::asio::awaitable<bool> resize(const link::Uuid& view, std::uint16_t cols, std::uint16_t rows) override;
  boost::asio::awaitable<bool> detach_view(const link::Uuid& view) override;
  // A copy of the handle while the session is still there.
  std::optional<SessionHandle> handle() const;

 private:
  std::weak_ptr<const SessionHandle> h_;
};

// The receiving end of one view's queue: output frames go out as the session
// built them, events are written and framed as events.
class QueueStream final : public link::ViewStream {
 public:
  QueueStream(session::ViewQueue q, EventWriter events) : q_(std::move(q)), events_(std::move(events)) {}
  boost::asio::awaitable<std::optional<std::string>> next() override;
  void close() override { q_.close(); }

 private:
  session::ViewQueue q_;
  EventWriter events_;
};

// A label of more than 128 bytes is cut there, moved back to the start of a
// character the cut would break.
std::string cut_label(std::string label);

// The fields of an attached reply besides the views it lists.
struct AttachedFields {
  std::uint64_t id = 0;
  link::Uuid session{};
  const session::AttachOutcome* outcome = nullptr;
  std::string snapshot_b64;
};

// What fitting needs written: the attached reply with a given list of views,
// and the presence event of every view (each none when it cannot be written).
struct AttachWriters {
  std::function<std::optional<std::string>(const AttachedFields&, const std::vector<session::ViewInfo>&)> attached;
  std::function<std::optional<std::string>(const session::PresenceEvent&)> presence;
};

struct AttachFrames {
  std::vector<std::string> frames;  // sent in order
  bool refused = false;             // frames holds the one error reply
};

// The attach reply in one frame: with every view when it fits (counting the
// id at its longest), else with the attaching view and the size owner
// followed by a presence event of them all, else the too-large refusal.
AttachFrames fit_attach_reply(std::uint64_t id, const link::Uuid& session, const session::AttachOutcome& outcome,
                              const AttachWriters& writers);

// What the view requests need of the runner.
struct ViewServices {
  // The live session of that id, as the table holds it.
  std::function<std::shared_ptr<const SessionHandle>(const link::Uuid&)> lookup;
  EventWriter events;
  AttachWriters writers;
};

// Answers one of the view requests; false when the request is not one.
boost::asio::awaitable<bool> handle_view_request(const protocol::Request& req, const link::HandlerCtx& ctx,
                                                 link::ConnViews& views, const ViewServices& sv);

}  // namespace brisel::runner::requests
