// The test shell: serves the program's embedded page on 127.0.0.1 with a
// random token, and carries page commands, answers, channel frames and events
// over one WebSocket, so that a headless browser runs the page against the
// real page command host and the real in-process hub and runner. Test-only;
// the program never starts it.
//
//   ondo_test_shell [--no-hub]   prints "url: http://127.0.0.1:<port>/<token>/" and serves until stdin closes
//
// With --no-hub there is no hub behind the page (its legs are refused), for
// page tests that put stand-in machines into the page themselves.
//
// A page opened as /index.html?shell_view=NAME is a window of that name, with
// channel frames of its own, so that two pages can share the one hub; any
// other page is the window "main".
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <cstdio>
#include <deque>
#include <iostream>
#include <map>
#include <optional>
#include <thread>

#include "app/app_context.hpp"
#include "config_common/paths.hpp"
#include "desktop/page_commands.hpp"
#include "desktop/page_scripts.hpp"
#include "ondo/edition.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace brisel;

namespace {

constexpr std::string_view kCookie = "brisel_shell";

struct Shell;

// The one WebSocket of a page: writes go out one at a time, in order. The
// socket lives on a strand of its own and every operation on it, the read
// loop included, runs there: the stream is not safe to touch from two
// threads at once, and frames come down from the hub's threads.
struct PageSocket : std::enable_shared_from_this<PageSocket> {
  websocket::stream<tcp::socket> ws;
  asio::any_io_executor strand;
  std::deque<std::pair<bool, std::string>> out;  // (binary, bytes)
  bool writing = false;
  std::atomic<bool> alive = true;

  explicit PageSocket(tcp::socket s) : ws(std::move(s)), strand(ws.get_executor()) {}

  void send(bool binary, std::string bytes) {
    asio::post(strand, [self = shared_from_this(), binary, bytes = std::move(bytes)]() mutable {
      if (!self->alive) return;
      self->out.emplace_back(binary, std::move(bytes));
      if (!self->writing) self->write_next();
    });
  }
  void write_next() {
    if (out.empty()) {
      writing = false;
      return;
    }
    writing = true;
    ws.binary(out.front().first);
    // The completion runs on the socket's strand.
    ws.async_write(asio::buffer(out.front().second), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->out.pop_front();
      if (ec) {
        self->alive = false;
        return;
      }
      self->write_next();
    });
  }
};

// Channel frames go to the page of the window they belong to: "main", or
// the name a page was opened under.
struct Sink final : desktop::ChannelSink {
  std::mutex mu;
  std::map<std::string, std::weak_ptr<PageSocket>, std::less<>> pages;
  bool deliver(const std::string& owner, std::uint32_t cb, std::uint64_t index, std::string bytes) override {
    std::shared_ptr<PageSocket> p;
    {
      std::lock_guard lk(mu);
      if (auto it = pages.find(owner); it != pages.end()) p = it->second.lock();
    }
    if (!p || !p->alive) return false;
    std::string msg(12, '\0');
    for (int i = 0; i < 4; ++i) msg[i] = static_cast<char>((cb >> (24 - 8 * i)) & 0xff);
    for (int i = 0; i < 8; ++i) msg[4 + i] = static_cast<char>((index >> (56 - 8 * i)) & 0xff);
    msg += bytes;
    p->send(true, std::move(msg));
    return true;
  }
};

struct NoWindow final : desktop::WindowOps {
  Status<> window_command(std::string_view) override { return Ok{}; }
  Status<> open_url(std::string_view) override { return err("the test shell opens no addresses"); }
  Status<> open_path(const std::filesystem::path&) override { return err("the test shell opens no files"); }
  // No dialog is shown: the answer slot reports it closed.
  void pick_file(std::string, std::function<void(Picked)>) override {}
};

struct Shell {
  app::AppContext ctx{};
  std::string token = desktop::random_token();
  desktop::webstore::Store store;
  Sink sink;
  NoWindow window;
  std::unique_ptr<desktop::PageCommandHost> host;

  bool authorised(const http::request<http::string_body>& req) const {
    auto cookie = req[http::field::cookie];
    std::string want = std::string(kCookie) + "=" + token;
    return cookie.find(want) != beast::string_view::npos;
  }
};

http::response<http::string_body> plain(unsigned status, std::string body, std::string type = "text/plain") {
  http::response<http::string_body> r{static_cast<http::status>(status), 11};
  r.set(http::field::content_type, type);
  r.set(http::field::cache_control, "no-store");
  r.body() = std::move(body);
  r.prepare_payload();
  return r;
}

http::response<http::string_body> answer(Shell& shell, const http::request<http::string_body>& req) {
  std::string target(req.target());
  std::string path = target.substr(0, target.find('?'));
  if (path == "/" + shell.token + "/") {
    // The address with the token sets the cookie every later request needs.
    auto r = plain(302, "");
    r.set(http::field::location, "/index.html");
    r.set(http::field::set_cookie, std::string(kCookie) + "=" + shell.token + "; HttpOnly; SameSite=Strict; Path=/");
    return r;
  }
  if (!shell.authorised(req)) return plain(403, "forbidden");
  if (path == "/__brisel/webstore") return plain(200, desktop::webstore::load_backup(&shell.store), "application/json");
  if (path == "/__shell.js") {
    std::string js = desktop::page_init_script("ondo", app::kProductName, "ipc", false) + "\n";
    js += "window.__BRISEL_TEST_SHELL__ = true;\n";
    js += std::string(desktop::webstore_restore_script()) + "\n";
    js += desktop::test_shell_bridge_script("/__ws");
    return plain(200, js, "text/javascript");
  }
  if (path.starts_with("/hpage/")) {
    auto r = desktop::respond_hpage("main", std::string(req.method_string()), path.substr(6), shell.host->pages(),
                                    std::chrono::steady_clock::now(), "'self'");
    auto out = plain(static_cast<unsigned>(r.status), r.body);
    for (auto& [k, v] : r.headers) out.set(k, v);
    return out;
  }
  auto asset = app::serve_asset(*shell.ctx.assets, path, shell.ctx.config.csp);
  if (asset.path == "/index.html") {
    auto head = asset.body.find("<head>");
    if (head != std::string::npos) asset.body.insert(head + 6, "\n<script src=\"/__shell.js\"></script>");
  }
  auto r = plain(200, std::move(asset.body), asset.content_type);
  if (!asset.csp.empty()) r.set("Content-Security-Policy", asset.csp);
  return r;
}

// The window a page socket speaks for: "main", or the name after "?view="
// (lower-case letters, digits and dashes; never a web pane's name).
std::optional<std::string> window_of(std::string_view target) {
  if (target == "/__ws") return "main";
  constexpr std::string_view kPrefix = "/__ws?view=";
  if (!target.starts_with(kPrefix)) return std::nullopt;
  auto name = target.substr(kPrefix.size());
  if (name.empty() || name.size() > 24 || name.starts_with("web-")) return std::nullopt;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return std::nullopt;
  }
  return std::string(name);
}

asio::awaitable<void> serve_page_socket(Shell& shell, std::shared_ptr<PageSocket> page,
                                        http::request<http::string_body> req, std::string window) {
  co_await page->ws.async_accept(req, asio::use_awaitable);
  {
    // the newest page of a window takes its frames (a reload opens a new socket first)
    std::lock_guard lk(shell.sink.mu);
    shell.sink.pages[window] = page;
  }
  beast::flat_buffer buf;
  for (;;) {
    beast::error_code ec;
    co_await page->ws.async_read(buf, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
    std::string text = beast::buffers_to_string(buf.data());
    buf.consume(buf.size());
    auto call = desktop::read_bridge_call(text);
    if (!call) continue;
    std::uint64_t n = call->n;
    shell.host->invoke(desktop::Caller{window, true, false}, call->cmd, call->args,
                       [page, n](desktop::Answer a) { page->send(false, desktop::answer_envelope(a, n)); });
  }
  page->alive = false;
  shell.host->frames().forget(window);
}

asio::awaitable<void> serve_http(Shell& shell, tcp::socket sock) {
  beast::flat_buffer buf;
  for (;;) {
    http::request<http::string_body> req;
    beast::error_code ec;
    co_await http::async_read(sock, buf, req, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    if (websocket::is_upgrade(req)) {
      auto window = window_of(req.target());
      if (!window || !shell.authorised(req)) co_return;
      auto page = std::make_shared<PageSocket>(std::move(sock));
      co_await serve_page_socket(shell, page, std::move(req), std::move(*window));
      co_return;
    }
    auto res = answer(shell, req);
    res.keep_alive(req.keep_alive());
    co_await http::async_write(sock, res, asio::redirect_error(asio::use_awaitable, ec));
    if (ec || !req.keep_alive()) co_return;
  }
}

asio::awaitable<void> accept_loop(Shell& shell, tcp::acceptor& acc) {
  for (;;) {
    // Each connection gets a strand of its own, which its socket and its
    // coroutine run on.
    auto sock = co_await acc.async_accept(asio::make_strand(acc.get_executor()), asio::use_awaitable);
    auto ex = sock.get_executor();
    asio::co_spawn(ex, serve_http(shell, std::move(sock)), asio::detached);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool with_hub = !(argc == 2 && std::string_view(argv[1]) == "--no-hub");
  if (argc > 2 || (argc == 2 && with_hub)) {
    std::fprintf(stderr, "usage: ondo_test_shell [--no-hub]\n");
    return 2;
  }
  auto ctx = app::app_context(app::WebAssetTable::embedded());
  if (!ctx) {
    std::fprintf(stderr, "%s\n", ctx.error().c_str());
    return 101;
  }
  asio::io_context io;
  Shell shell;
  shell.ctx = std::move(*ctx);
  if (auto dir = config_common::paths::config_dir()) shell.store = desktop::webstore::open(*dir);

  auto work = asio::make_work_guard(io);
  std::vector<std::thread> workers;
  for (int i = 0; i < 2; ++i) workers.emplace_back([&io] { io.run(); });
  std::unique_ptr<desktop::EditionCore> core;
  if (with_hub) core = ondo::start_edition(io.get_executor());

  desktop::HostServices svc;
  svc.ex = io.get_executor();
  svc.hub = core ? core->hub() : nullptr;
  svc.diag = core ? core->diag() : nullptr;
  svc.sink = &shell.sink;
  svc.window = &shell.window;
  svc.permissions = &shell.ctx.permissions;
  svc.store = &shell.store;
  svc.hpage_base = "/hpage/";
  shell.host = std::make_unique<desktop::PageCommandHost>(svc);

  tcp::acceptor acc(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  std::printf("url: http://127.0.0.1:%u/%s/\n", acc.local_endpoint().port(), shell.token.c_str());
  std::fflush(stdout);
  asio::co_spawn(io, accept_loop(shell, acc), asio::detached);
  // The test ends the shell by closing its standard input; the sessions and
  // the hub end as they do when the program quits.
  while (std::getchar() != EOF) {
  }
  shell.host->close_all_legs();
  if (core) core->shutdown();
  work.reset();
  io.stop();
  for (auto& t : workers) t.join();
  shell.host.reset();
  core.reset();
  return 0;
}
