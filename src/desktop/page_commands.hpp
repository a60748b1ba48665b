#pragma once
// Every page command of the desktop page, behind two thin front ends: the
// WebKitGTK window and the test shell. A command is a name, a JSON object of
// named arguments and one answer (JSON, bytes or an error text).
#include <boost/asio/any_io_executor.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "desktop/html_pages.hpp"
#include "desktop/page_channels.hpp"
#include "desktop/webstore.hpp"
#include "runtime/channel.hpp"
#include "runtime/result.hpp"

namespace brisel::app {
class PermissionAuthority;
}

namespace brisel::desktop {

struct Answer {
  enum class Kind { Json, Binary, Error } kind = Kind::Json;
  std::string body;  // JSON text, raw bytes or the error text
  static Answer json(std::string j) { return {Kind::Json, std::move(j)}; }
  static Answer null() { return {Kind::Json, "null"}; }
  static Answer binary(std::string b) { return {Kind::Binary, std::move(b)}; }
  static Answer error(std::string e) { return {Kind::Error, std::move(e)}; }
};
using ReplyFn = std::function<void(Answer)>;

// Who calls: the calling webview's label and what its page is.
struct Caller {
  std::string webview = "main";
  bool app_origin = true;   // the page is one of the app's own pages
  bool shown_in_watch = false;  // an HTML page or a local web address
};

// Frames of a leg, whole, 256 at most queued each way.
using FrameQueue = runtime::Channel<std::string>;
inline constexpr std::size_t kLegQueueItems = 256;
struct LegQueues {
  std::shared_ptr<FrameQueue> up;    // page -> hub; closed when the page closes the leg
  std::shared_ptr<FrameQueue> down;  // hub -> page; closed by the hub when the leg ends
};

// A session type the user adds: `program` is the picked file's path as the
// system gives it, not yet made text.
struct CustomTypeRequest {
  std::string id;
  std::optional<std::string> label;
  std::vector<std::string> args;
  std::string program;
};

// The hub side of page legs, and the runner "local" behind it (the edition core).
class HubPort {
 public:
  virtual ~HubPort() = default;
  virtual Result<LegQueues> open_control_leg() = 0;
  virtual Result<LegQueues> open_app_leg(std::string runner, bool view_only) = 0;
  // Writes and applies the type; `done` gets the refusal text, maybe from another thread.
  virtual void add_custom_type(CustomTypeRequest type, std::function<void(Status<>)> done) = 0;
};

// The diagnostics switches as the page lists and sets them.
class DiagSwitchesPort {
 public:
  virtual ~DiagSwitchesPort() = default;
  // The switches as a JSON array of {"key","group","on","forced_by"}.
  virtual std::string records_json() = 0;
  virtual Status<> set(std::string_view key, bool on) = 0;
};

// Where frames for a page go: the front end's page channel delivery.
class ChannelSink {
 public:
  virtual ~ChannelSink() = default;
  // One binary frame for the callback `callback` of the page in `owner`;
  // false once that page can no longer take frames.
  virtual bool deliver(const std::string& owner, std::uint32_t callback, std::uint64_t index, std::string bytes) = 0;
};

// Native window operations the page may ask for.
class WindowOps {
 public:
  virtual ~WindowOps() = default;
  virtual Status<> window_command(std::string_view command) = 0;  // "close", "set_focus", ...
  virtual Status<> open_url(std::string_view url) = 0;              // already checked
  // Opens a file of ours with its default application.
  virtual Status<> open_path(const std::filesystem::path& path) = 0;
  // What a file dialog gave: the picked file's path, none when the user
  // closed it without a pick, or why the pick is not a local file.
  using Picked = Result<std::optional<std::filesystem::path>>;
  // Asks the user for one file. `done` is called once; a dialog that goes
  // away without an answer drops it uncalled.
  virtual void pick_file(std::string title, std::function<void(Picked)> done) = 0;
};

struct HostServices {
  boost::asio::any_io_executor ex;
  HubPort* hub = nullptr;
  ChannelSink* sink = nullptr;
  WindowOps* window = nullptr;
  const app::PermissionAuthority* permissions = nullptr;
  webstore::Store* store = nullptr;  // none: webstore_save has no state to use
  DiagSwitchesPort* diag = nullptr;  // none: the diagnostics commands have no state to use
  std::optional<std::filesystem::path> cache{};  // the app's cache folder, when known
  // The folder of the documents installed with the program, or why it is not known.
  Result<std::filesystem::path> resources = err("cannot resolve the app's resources: none given");
  std::string hpage_base = "hpage://localhost/";
};

// Role words that ask for a view-only leg (trimmed, ASCII case ignored).
bool asks_view_only(std::string_view role);
// Only http, https and mailto addresses (mailto without headers that add
// recipients or bodies the user did not see) may go to the opener.
bool opener_may_open(std::string_view url);

class PageCommandHost {
 public:
  explicit PageCommandHost(HostServices services);
  ~PageCommandHost();
  PageCommandHost(const PageCommandHost&) = delete;
  PageCommandHost& operator=(const PageCommandHost&) = delete;

  // Runs one command and calls `reply` exactly once, maybe later and from
  // another thread.
  void invoke(const Caller& caller, std::string_view cmd, std::string_view args_json, ReplyFn reply);

  Frames& frames() { return frames_; }
  Pages& pages() { return pages_; }
  std::size_t open_legs() const;
  // Closes every leg's up queue (the app is ending).
  void close_all_legs();

 private:
  struct Impl;
  HostServices svc_;
  Frames frames_;
  Pages pages_;
  mutable std::mutex legs_mu_;
  std::unordered_map<std::uint32_t, std::shared_ptr<FrameQueue>> legs_;
  std::atomic<std::uint32_t> next_leg_{1};
};

}  // namespace brisel::desktop

namespace brisel::desktop {

// One call as both bridges send it: {"token"?, "n"?, "cmd", "args": "<JSON text>"}.
struct BridgeCall {
  std::string token;
  std::uint64_t n = 0;
  std::string cmd;
  std::string args;
};
Result<BridgeCall> read_bridge_call(std::string_view text);
// {"ok": value} / {"err": "text"} / {"bin": "<base64>"}, with "n" when given.
std::string answer_envelope(const Answer& a, std::optional<std::uint64_t> n = std::nullopt);
// Equal texts, compared in time that does not depend on where they differ.
bool same_token(std::string_view a, std::string_view b);

}  // namespace brisel::desktop
