#pragma once
// One runner connection from its first frame to its last: frames are
// decoded and checked, requests dispatched, starts queued, input and
// resizes routed to the sessions this connection views, view output and
// runner events forwarded, and at the end every view detached. A closed
// connection never stops a session.
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runner/link/conn_kind.hpp"
#include "runner/link/frame_link.hpp"
#include "runner/link/frames.hpp"
#include "runner/link/start_queue.hpp"
#include "runtime/broadcast.hpp"
#include "runtime/clock.hpp"

namespace brisel::runner::link {

inline constexpr std::size_t kOutboundLen = 256;
inline constexpr std::chrono::seconds kIdleTimeout{50};
inline constexpr std::chrono::seconds kIdleTick{20};
// Input chunks waiting for one session before more are dropped; resizes and
// detaches are never dropped.
inline constexpr std::size_t kSessionInputLen = 256;

// What a connection needs of a session it views.
class ViewTarget {
 public:
  virtual ~ViewTarget() = default;
  // Set once the session's program ended; input and resizes are then dropped.
  virtual bool ended() const = 0;
  // Each completes once the session's command channel took the order; false
  // when the session is gone.
  virtual boost::asio::awaitable<bool> write_input(std::string bytes) = 0;
  virtual boost::asio::awaitable<bool> resize(const Uuid& view, std::uint16_t cols, std::uint16_t rows) = 0;
  virtual boost::asio::awaitable<bool> detach_view(const Uuid& view) = 0;
};

// One view's output: finished frames (tag 0 output, tag 2 events) in the
// order the session produced them; none once the session dropped it.
class ViewStream {
 public:
  virtual ~ViewStream() = default;
  virtual boost::asio::awaitable<std::optional<std::string>> next() = 0;
  // Drops the receiving end: the session sees the view's queue gone.
  virtual void close() = 0;
};

class SessionOrders;

// The views attached on one connection and their streams.
class ConnViews {
 public:
  struct Entry {
    Uuid session;
    std::shared_ptr<ViewTarget> target;
  };
  using StreamHook = std::function<void(const Uuid& view, std::shared_ptr<ViewStream>)>;

  ConnViews() = default;
  explicit ConnViews(StreamHook hook) : hook_(std::move(hook)) {}
  ~ConnViews();
  ConnViews(const ConnViews&) = delete;
  ConnViews& operator=(const ConnViews&) = delete;

  void add(const Uuid& view, const Uuid& session, std::shared_ptr<ViewTarget> target,
           std::shared_ptr<ViewStream> stream);
  // Takes a view out and drops its stream.
  std::optional<Entry> remove(const Uuid& view);
  // The named view when it shows the session, else the first that does.
  std::optional<std::pair<Uuid, Entry>> find_view(const Uuid& session, const std::optional<Uuid>& view) const;
  std::vector<std::pair<Uuid, Entry>> all() const;
  std::size_t size() const { return table_.size(); }
  // Empties the table and drops every stream.
  std::vector<std::pair<Uuid, Entry>> take_all();

 private:
  std::map<Uuid, Entry> table_;
  std::map<Uuid, std::shared_ptr<ViewStream>> streams_;
  StreamHook hook_;
};

// The per-connection bundle every handler is given.
struct HandlerCtx {
  std::shared_ptr<Outbound> out;
  std::uint64_t conn = 0;
  ConnPermissions perms;
  bool local_block = true;
  std::uint32_t link_role = 0;
  // The session-list last-sent cell of the connection (pushes).
  std::shared_ptr<std::atomic<std::uint64_t>> list_last_sent;
};

// Queues a frame; a closed queue drops it (not an error).
boost::asio::awaitable<bool> send_frame(Outbound& out, std::string frame);
// Raises the last-sent cell to `counter`; true when no later push went first.
bool mark_push_sent(std::atomic<std::uint64_t>& cell, std::uint64_t counter);

// The request handlers behind the link.
class RequestHandlers {
 public:
  virtual ~RequestHandlers() = default;
  // Answers one request outside the start set; completes when its reply is
  // queued (or handed to a task that answers it later).
  virtual boost::asio::awaitable<void> handle_control(RawRequest req, const HandlerCtx& ctx, ConnViews& views) = 0;
  // Runs one start of the start set; the ticket comes with new-session starts.
  virtual boost::asio::awaitable<void> run_start(RawRequest req, const HandlerCtx& ctx,
                                                 std::optional<StartTicket> ticket) = 0;
  // Builds the session list with id 0 and queues it when `mark_push_sent`
  // on the connection's cell allows.
  virtual boost::asio::awaitable<void> push_session_list(HandlerCtx ctx, std::uint64_t counter) = 0;
  // Queues the runner's settings with id 0 after a change this connection
  // did not make.
  virtual boost::asio::awaitable<void> push_runner_settings(HandlerCtx ctx);
  // One upload-chunk frame of this connection; a chunk of no upload the
  // connection holds is dropped.
  virtual boost::asio::awaitable<void> upload_chunk(const HandlerCtx& ctx, Uuid upload, std::uint64_t number,
                                                    std::string bytes);
  // The connection has ended: what it held open for its client is dropped.
  virtual void connection_closed(const HandlerCtx& ctx) {}
};

// What the runner gives every connection.
struct LinkServices {
  std::shared_ptr<RequestHandlers> handlers;
  // Session-list notices: the number of the connection that already has the
  // change, or 0 when every connection is to refresh.
  std::shared_ptr<runtime::Broadcast<std::uint64_t>> session_list_notices;
  // Settings notices: the number of the connection that made the change,
  // or 0 when none did (an edit on disk, roots that came or went).
  std::shared_ptr<runtime::Broadcast<std::uint64_t>> settings_notices;
  // Runner-wide events, as JSON texts.
  std::shared_ptr<runtime::Broadcast<std::string>> runner_events;
  // Rewrites a bus_state event for a restricted connection; none: not sent.
  std::function<std::optional<std::string>(std::string_view, const ConnPermissions&)> bus_state_filter;
  RequestReader reader = read_request_envelope;
  runtime::Clock* clock = nullptr;
  ConnPermissions local;
  ConnPermissions remote;
};

// The text to send a connection for a runner-wide event, or none.
std::optional<std::string> filter_event_for_connection(std::string_view text, const ConnPermissions& perms,
                                                       const LinkServices& services);

struct ConnectionOptions {
  ConnKind kind = ConnKind::InProcess;
  std::uint32_t link_role = 2;
  bool has_noise = false;
};

// Serves the connection until it ends, then closes it (detach all, never kill).
boost::asio::awaitable<void> run_connection(std::shared_ptr<FrameLink> link, std::shared_ptr<LinkServices> services,
                                            ConnectionOptions options);

}  // namespace brisel::runner::link
