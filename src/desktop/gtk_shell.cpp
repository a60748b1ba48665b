#include "desktop/gtk_shell.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

#include "config_common/logging.hpp"
#include "config_common/paths.hpp"
#include "desktop/data_lock.hpp"
#include "desktop/legal.hpp"
#include "desktop/page_scripts.hpp"
#include "desktop/pictures.hpp"
#include "desktop/window_state.hpp"
#include "platform/process_env.hpp"
#include "platform/user_dirs.hpp"
#include "runtime/log.hpp"

namespace brisel::desktop {

namespace {

constexpr std::string_view kTarget = "brisel_ondo_desktop::desktop";
constexpr std::string_view kAppOrigins = "brisel://localhost http://brisel.localhost";
constexpr const char* kEntry = "brisel://localhost/index.html";

template <class F>
void on_main(F fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

bool is_app_uri(std::string_view uri) { return uri.starts_with("brisel://localhost/"); }

void finish_scheme(WebKitURISchemeRequest* req, int status, std::string body,
                   const std::vector<std::pair<std::string, std::string>>& headers, const std::string& type) {
  auto* bytes = g_bytes_new(body.data(), body.size());
  auto* stream = g_memory_input_stream_new_from_bytes(bytes);
  auto* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(resp, static_cast<guint>(status), nullptr);
  if (!type.empty()) webkit_uri_scheme_response_set_content_type(resp, type.c_str());
  auto* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [k, v] : headers) soup_message_headers_append(h, k.c_str(), v.c_str());
  webkit_uri_scheme_response_set_http_headers(resp, h);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(req, resp);
  g_object_unref(resp);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Tray pictures: a dark rounded body with an accent bar, drawn in code.
GdkPixbuf* tray_picture(guint8 r, guint8 g, guint8 b) {
  auto* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 32, 32);
  int stride = gdk_pixbuf_get_rowstride(pb);
  guint8* px = gdk_pixbuf_get_pixels(pb);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      guint8* p = px + y * stride + x * 4;
      bool corner = (x < 3 || x > 28) && (y < 3 || y > 28);
      bool accent = y >= 22 && y <= 26 && x >= 6 && x <= 25;
      bool detail = (y == 9 || y == 14) && x >= 6 && x <= 20;
      p[0] = accent ? r : detail ? 150 : 38;
      p[1] = accent ? g : detail ? 155 : 43;
      p[2] = accent ? b : detail ? 160 : 51;
      p[3] = corner ? 0 : 255;
    }
  }
  return pb;
}

}  // namespace

struct GtkShell::Impl final : ChannelSink, WindowOps {
  const app::AppContext& ctx;
  ShellOptions opts;
  std::string token = random_token();
  std::unique_ptr<PageCommandHost> host;
  webstore::Store store;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* web_ctx = nullptr;
  AppIndicator* tray = nullptr;
  GMainLoop* loop = nullptr;
  int exit_code = 0;
  bool quitting = false;
  bool prompt_open = false;
  std::mutex down_mu;
  std::vector<std::string> down_scripts;
  std::atomic<bool> page_alive{true};
  std::string tray_dir;

  Impl(const app::AppContext& c, ShellOptions o) : ctx(c), opts(std::move(o)) {
    store = webstore::open(opts.data_home);
    HostServices svc;
    svc.ex = opts.ex;
    svc.hub = opts.hub;
    svc.diag = opts.diag;
    svc.cache = pictures::cache_folder(app::kIdentifier);
    svc.resources = legal::resource_folder();
    // Day-old pictures go in the background; nothing waits for it.
    if (svc.cache) {
      std::thread([folder = *svc.cache / "pictures"] {
        pictures::prune(folder, std::filesystem::file_time_type::clock::now());
      }).detach();
    }
    svc.sink = this;
    svc.window = this;
    svc.permissions = &ctx.permissions;
    svc.store = &store;
    host = std::make_unique<PageCommandHost>(svc);
  }

  // Frames down: every frame ready in one main-loop turn goes to the page in
  // one script run.
  bool deliver(const std::string& owner, std::uint32_t cb, std::uint64_t index, std::string bytes) override {
    if (!page_alive.load()) return false;
    auto script = deliver_frame(owner, cb, index, FrameBody{FrameBody::Kind::Raw, std::move(bytes)}, host->frames());
    if (!script) return true;
    bool first;
    {
      std::lock_guard lk(down_mu);
      first = down_scripts.empty();
      down_scripts.push_back(std::move(*script));
    }
    if (first) on_main([this] { flush_down(); });
    return true;
  }

  void flush_down() {
    std::vector<std::string> batch;
    {
      std::lock_guard lk(down_mu);
      batch.swap(down_scripts);
    }
    if (batch.empty() || !view) return;
    std::string all;
    for (auto& s : batch) all.append(s).append(";\n");
    webkit_web_view_evaluate_javascript(view, all.data(), static_cast<gssize>(all.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  Status<> window_command(std::string_view c) override {
    on_main([this, c = std::string(c)] {
      if (!window) return;
      if (c == "close") on_close_request();
      else if (c == "set_focus") gtk_window_present(GTK_WINDOW(window));
      else if (c == "minimize") gtk_window_iconify(GTK_WINDOW(window));
      else if (c == "maximize") gtk_window_maximize(GTK_WINDOW(window));
      else if (c == "unmaximize") gtk_window_unmaximize(GTK_WINDOW(window));
      else if (c == "toggle_maximize") {
        if (gtk_window_is_maximized(GTK_WINDOW(window))) gtk_window_unmaximize(GTK_WINDOW(window));
        else gtk_window_maximize(GTK_WINDOW(window));
      }
    });
    return Ok{};
  }

  Status<> open_url(std::string_view url) override {
    // The default handler of the address's scheme, started by GIO with an
    // argument list; never through a shell.
    GError* error = nullptr;
    std::string u(url);
    if (!g_app_info_launch_default_for_uri(u.c_str(), nullptr, &error)) {
      std::string text = error ? error->message : "cannot open the address";
      if (error) g_error_free(error);
      return err(text);
    }
    return Ok{};
  }

  Status<> open_path(const std::filesystem::path& path) override {
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
    if (!uri) {
      std::string text = error ? error->message : "not a local file";
      if (error) g_error_free(error);
      return err(text);
    }
    auto opened = open_url(uri);
    g_free(uri);
    return opened;
  }

  void pick_file(std::string title, std::function<void(Picked)> done) override {
    on_main([this, title = std::move(title), done = std::move(done)]() mutable {
      if (!window) return;  // no window: the answer slot reports the dialog closed
      GtkFileChooserNative* chooser =
          gtk_file_chooser_native_new(title.c_str(), GTK_WINDOW(window), GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
      gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
      auto* boxed = new std::function<void(Picked)>(std::move(done));
      auto on_response = +[](GtkNativeDialog* dialog, gint response, gpointer data) {
        auto& answer = *static_cast<std::function<void(Picked)>*>(data);
        if (response != GTK_RESPONSE_ACCEPT) {
          answer(std::optional<std::filesystem::path>());
        } else if (GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)); !file) {
          answer(err("the dialog gave no file"));
        } else {
          if (gchar* path = g_file_get_path(file)) {
            answer(std::optional<std::filesystem::path>(std::filesystem::path(path)));
            g_free(path);
          } else {
            gchar* uri = g_file_get_uri(file);
            answer(err(std::string(uri ? uri : "?") + " has no local path"));
            g_free(uri);
          }
          g_object_unref(file);
        }
        // The emission holds its own reference; this one was the dialog's.
        g_object_unref(dialog);
      };
      g_signal_connect_data(chooser, "response", G_CALLBACK(on_response), boxed,
                            [](gpointer data, GClosure*) { delete static_cast<std::function<void(Picked)>*>(data); },
                            GConnectFlags(0));
      gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    });
  }

  void save_window_state() {
    if (!window) return;
    gint x = 0, y = 0, w = 0, h = 0;
    gtk_window_get_position(GTK_WINDOW(window), &x, &y);
    gtk_window_get_size(GTK_WINDOW(window), &w, &h);
    if (w <= 0 || h <= 0) return;
    window_state::write(window_state::path(),
                        window_state::WinState{x, y, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                                               gtk_window_is_maximized(GTK_WINDOW(window)) != 0});
  }

  void restore_window_state() {
    auto saved = window_state::load();
    if (!saved) return;
    std::vector<window_state::Rect> monitors;
    std::size_t fallback = 0;
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      GdkMonitor* m = gdk_display_get_monitor(display, i);
      GdkRectangle r;
      gdk_monitor_get_geometry(m, &r);
      if (m == primary) fallback = monitors.size();
      monitors.push_back({r.x, r.y, static_cast<std::uint32_t>(r.width), static_cast<std::uint32_t>(r.height)});
    }
    auto placed = window_state::fit({saved->x, saved->y, saved->w, saved->h}, monitors, fallback);
    gtk_window_resize(GTK_WINDOW(window), static_cast<gint>(placed.w), static_cast<gint>(placed.h));
    gtk_window_move(GTK_WINDOW(window), placed.x, placed.y);
    if (saved->maximized) gtk_window_maximize(GTK_WINDOW(window));
  }

  void quit(int code) {
    if (quitting) return;
    quitting = true;
    exit_code = code;
    save_window_state();
    page_alive = false;
    host->close_all_legs();
    if (opts.shutdown) opts.shutdown();
    if (loop) g_main_loop_quit(loop);
  }

  void on_close_request() {
    save_window_state();
    if (prompt_open) return;
    prompt_open = true;
    GtkWidget* d = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_WARNING,
                                          GTK_BUTTONS_NONE, "%s",
                                          "Quitting ends every running session (their agents are stopped). "
                                          "Minimize to the tray to keep them running in the background.");
    gtk_window_set_title(GTK_WINDOW(d), (std::string("Close ") + std::string(app::kProductName) + "?").c_str());
    gtk_dialog_add_button(GTK_DIALOG(d), "Minimize to tray", 1);
    gtk_dialog_add_button(GTK_DIALOG(d), "Quit", 2);
    gtk_dialog_set_default_response(GTK_DIALOG(d), 1);
    g_signal_connect(d, "response", G_CALLBACK(+[](GtkDialog* dlg, gint resp, gpointer self) {
                       auto* me = static_cast<Impl*>(self);
                       me->prompt_open = false;
                       gtk_widget_destroy(GTK_WIDGET(dlg));
                       if (resp == 2) {
                         me->quit(0);
                       } else if (resp == 1 && me->window) {
                         me->save_window_state();
                         gtk_widget_hide(me->window);
                       }
                     }),
                     this);
    gtk_widget_show_all(d);
  }

  void raise() {
    if (!window) return;
    gtk_widget_show(window);
    gtk_window_deiconify(GTK_WINDOW(window));
    gtk_window_present(GTK_WINDOW(window));
    log::info(kTarget, "raised the main window");
  }

  // Up: one message from the page's bridge, answered through `reply`.
  void on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
    std::string text;
    if (jsc_value_is_string(value)) {
      char* s = jsc_value_to_string(value);
      text = s;
      g_free(s);
    }
    auto call = read_bridge_call(text);
    const char* uri = webkit_web_view_get_uri(view);
    // Refused natively: a message without this launch's token (another frame
    // has none), or while the top frame is not one of the app's own pages.
    if (!call || !same_token(call->token, token) || !uri || !is_app_uri(uri)) {
      log::warn(kTarget, "a page message without the launch token refused");
      webkit_script_message_reply_return_error_message(reply, "refused");
      return;
    }
    webkit_script_message_reply_ref(reply);
    JSCContext* js = jsc_value_get_context(value);
    g_object_ref(js);
    Caller caller{"main", true, false};
    host->invoke(caller, call->cmd, call->args, [reply, js](Answer a) {
      std::string env = answer_envelope(a);
      on_main([reply, js, env = std::move(env)] {
        JSCValue* v = jsc_value_new_string(js, env.c_str());
        webkit_script_message_reply_return_value(reply, v);
        g_object_unref(v);
        webkit_script_message_reply_unref(reply);
        g_object_unref(js);
      });
    });
  }

  void serve_app(WebKitURISchemeRequest* req) {
    WebKitWebView* from = webkit_uri_scheme_request_get_web_view(req);
    if (from != view) {
      finish_scheme(req, 403, "not available to a web pane", {}, "text/plain");
      return;
    }
    std::string path = webkit_uri_scheme_request_get_path(req);
    if (path == "/__brisel/webstore") {
      finish_scheme(req, 200, webstore::load_backup(&store), {{"Cache-Control", "no-store"}}, "application/json");
      return;
    }
    auto asset = app::serve_asset(*ctx.assets, path, ctx.config.csp);
    std::vector<std::pair<std::string, std::string>> headers;
    if (!asset.csp.empty()) headers.emplace_back("Content-Security-Policy", asset.csp);
    headers.emplace_back("Access-Control-Allow-Origin", "brisel://localhost");
    finish_scheme(req, 200, std::move(asset.body), headers, asset.content_type);
  }

  void serve_hpage(WebKitURISchemeRequest* req) {
    std::string label = webkit_uri_scheme_request_get_web_view(req) == view ? "main" : "other";
    const char* method = webkit_uri_scheme_request_get_http_method(req);
    auto r = respond_hpage(label, method ? method : "GET", webkit_uri_scheme_request_get_path(req), host->pages(),
                           std::chrono::steady_clock::now(), kAppOrigins);
    finish_scheme(req, r.status, std::move(r.body), r.headers, "");
  }

  bool decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return false;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    auto* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string u = uri ? uri : "";
    bool ours = is_app_uri(u) || u.starts_with("hpage://localhost/") || u == "about:blank" || u == "about:srcdoc";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && ours) return false;
    webkit_policy_decision_ignore(decision);
    // A link the user followed out of the page opens in the user's own program.
    if (webkit_navigation_action_is_user_gesture(action) && ctx.permissions.url_in_opener_scope(u) &&
        opener_may_open(u)) {
      (void)open_url(u);
    } else {
      log::warn(kTarget, "a navigation away from the app's pages blocked", {log::text("address", u)});
    }
    return true;
  }

  void build_window() {
    std::filesystem::path base = opts.data_home / "webview";
    auto* data = webkit_website_data_manager_new("base-data-directory", (base / "data").c_str(),
                                                 "base-cache-directory", (base / "cache").c_str(), nullptr);
    web_ctx = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    auto* sm = webkit_web_context_get_security_manager(web_ctx);
    webkit_security_manager_register_uri_scheme_as_secure(sm, "brisel");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, "brisel");
    webkit_security_manager_register_uri_scheme_as_secure(sm, "hpage");
    webkit_web_context_register_uri_scheme(
        web_ctx, "brisel",
        +[](WebKitURISchemeRequest* r, gpointer self) { static_cast<Impl*>(self)->serve_app(r); }, this, nullptr);
    webkit_web_context_register_uri_scheme(
        web_ctx, "hpage",
        +[](WebKitURISchemeRequest* r, gpointer self) { static_cast<Impl*>(self)->serve_hpage(r); }, this, nullptr);

    auto* ucm = webkit_user_content_manager_new();
    std::string init = page_init_script("ondo", app::kProductName, "ipc");
    for (const std::string& src :
         {init, std::string(webstore_restore_script()), webkit_bridge_script(token)}) {
      auto* us = webkit_user_script_new(src.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(ucm, us);
      webkit_user_script_unref(us);
    }
    g_signal_connect(ucm, "script-message-with-reply-received::brisel",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* v, WebKitScriptMessageReply* r,
                                    gpointer self) -> gboolean {
                       static_cast<Impl*>(self)->on_message(v, r);
                       return TRUE;
                     }),
                     this);
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "brisel", nullptr);

    view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_ctx, "user-content-manager", ucm, nullptr));
    g_object_unref(ucm);
    g_signal_connect(view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType t,
                                    gpointer self) -> gboolean { return static_cast<Impl*>(self)->decide(d, t); }),
                     this);
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer self) {
                       // A new page in the main view: the old page's channels and parked frames go.
                       if (e == WEBKIT_LOAD_STARTED) static_cast<Impl*>(self)->host->frames().forget("main");
                     }),
                     this);

    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), std::string(app::kProductName).c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 820);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                       static_cast<Impl*>(self)->on_close_request();
                       return TRUE;
                     }),
                     this);
    restore_window_state();
    webkit_web_view_load_uri(view, kEntry);
    gtk_widget_show_all(window);
  }

  void build_tray() {
    tray_dir = (opts.data_home / "tray").string();
    std::filesystem::create_directories(tray_dir);
    struct Pic {
      const char* name;
      guint8 r, g, b;
    };
    for (Pic p : {Pic{"brisel-tray-normal", 122, 216, 248}, Pic{"brisel-tray-attention", 210, 153, 34},
                  Pic{"brisel-tray-dim", 63, 95, 110}}) {
      GdkPixbuf* pb = tray_picture(p.r, p.g, p.b);
      gdk_pixbuf_save(pb, (tray_dir + "/" + p.name + ".png").c_str(), "png", nullptr, nullptr);
      g_object_unref(pb);
    }
    tray = app_indicator_new_with_path("brisel-tray", "brisel-tray-normal",
                                       APP_INDICATOR_CATEGORY_APPLICATION_STATUS, tray_dir.c_str());
    GtkWidget* menu = gtk_menu_new();
    GtkWidget* show = gtk_menu_item_new_with_label("Show Brisel Tamo");
    GtkWidget* quit_item = gtk_menu_item_new_with_label("Quit");
    g_signal_connect(show, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer self) {
                       static_cast<Impl*>(self)->raise();
                     }),
                     this);
    g_signal_connect(quit_item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer self) {
                       static_cast<Impl*>(self)->quit(0);
                     }),
                     this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), show);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), quit_item);
    gtk_widget_show_all(menu);
    app_indicator_set_menu(tray, GTK_MENU(menu));
    app_indicator_set_status(tray, APP_INDICATOR_STATUS_ACTIVE);
    tray_tick();
    g_timeout_add(500, +[](gpointer self) -> gboolean {
      static_cast<Impl*>(self)->tray_tick();
      return G_SOURCE_CONTINUE;
    }, this);
  }

  // Every 500 ms: the tooltip says how many sessions run.
  void tray_tick() {
    if (!tray) return;
    std::size_t n = opts.live_sessions ? opts.live_sessions() : 0;
    std::string tip = std::string(app::kProductName) + " \u2014 " + std::to_string(n) + " session(s)";
    app_indicator_set_title(tray, tip.c_str());
  }
};

GtkShell::GtkShell(const app::AppContext& ctx, ShellOptions opts) : impl_(std::make_unique<Impl>(ctx, std::move(opts))) {
  impl_->build_window();
  if (impl_->opts.tray) impl_->build_tray();
}

GtkShell::~GtkShell() {
  impl_->page_alive = false;
  if (impl_->window) gtk_widget_destroy(impl_->window);
  if (impl_->tray) g_object_unref(impl_->tray);
  if (impl_->web_ctx) g_object_unref(impl_->web_ctx);
  if (impl_->loop) g_main_loop_unref(impl_->loop);
}

int GtkShell::run() {
  impl_->loop = g_main_loop_new(nullptr, FALSE);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(sig, +[](gpointer self) -> gboolean {
      static_cast<Impl*>(self)->quit(0);
      return G_SOURCE_CONTINUE;
    }, impl_.get());
  }
  if (!impl_->quitting) g_main_loop_run(impl_->loop);
  return impl_->exit_code;
}

void GtkShell::quit(int code) {
  on_main([this, code] { impl_->quit(code); });
}

void GtkShell::raise() { impl_->raise(); }

const std::string& GtkShell::token() const { return impl_->token; }

PageCommandHost& GtkShell::host() { return *impl_->host; }

void GtkShell::evaluate(const std::string& script, std::function<void(std::string)> done) {
  auto* boxed = new std::function<void(std::string)>(std::move(done));
  webkit_web_view_evaluate_javascript(
      impl_->view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      +[](GObject* src, GAsyncResult* res, gpointer p) {
        std::unique_ptr<std::function<void(std::string)>> cb(static_cast<std::function<void(std::string)>*>(p));
        GError* error = nullptr;
        JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(src), res, &error);
        if (!v) {
          std::string text = std::string("error: ") + (error ? error->message : "unknown");
          if (error) g_error_free(error);
          (*cb)(text);
          return;
        }
        char* json = jsc_value_to_json(v, 0);
        (*cb)(json ? json : "undefined");
        g_free(json);
        g_object_unref(v);
      },
      boxed);
}

// ---- the program's run ----

std::string instance_socket_path() {
  auto runtime = platform::env("XDG_RUNTIME_DIR");
  std::string dir = runtime && !runtime->empty() ? *runtime : "/tmp/brisel-" + std::to_string(getuid());
  std::filesystem::create_directories(dir);
  return dir + "/" + std::string(app::kIdentifier) + ".instance";
}

// A copy already running takes "raise" on its socket. True when one did.
bool hand_over_to_running_copy(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && write(fd, "raise\n", 6) == 6;
  close(fd);
  return ok;
}

int listen_for_copies(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  unlink(path.c_str());
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool have_display() {
  auto x = platform::env("DISPLAY");
  auto w = platform::env("WAYLAND_DISPLAY");
  return (x && !x->empty()) || (w && !w->empty());
}

void fatal_message(const std::string& text) {
  std::fprintf(stderr, "Brisel Tamo: %s\n", text.c_str());
  std::fflush(stderr);
  if (!have_display() || !gtk_init_check(nullptr, nullptr)) return;
  GtkWidget* d = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(d), "Brisel Tamo");
  gtk_dialog_run(GTK_DIALOG(d));
  gtk_widget_destroy(d);
}

}  // namespace brisel::desktop
