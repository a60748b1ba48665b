// The desktop program's run: everything that must hold before a window
// exists, then the window and its loop.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <thread>

#include "config_common/logging.hpp"
#include "config_common/paths.hpp"
#include "config_common/private_folder.hpp"
#include "desktop/data_lock.hpp"
#include "desktop/gtk_shell.hpp"
#include "platform/process_env.hpp"
#include "platform/user_dirs.hpp"
#include "runtime/log.hpp"

namespace brisel::desktop {

namespace {

constexpr std::string_view kTarget = "brisel_ondo_desktop::desktop";
namespace paths = config_common::paths;

std::filesystem::path ondo_data_home() {
  auto override_home = platform::env("BRISEL_ONDO_HOME");
  auto profile = platform::profile_dir().value_or(std::filesystem::path());
  std::optional<std::string_view> view;
  if (override_home) view = *override_home;
  auto home = paths::edition_home(view, profile, "ondo");
  paths::check_test_guard(home);
  return home;
}

}  // namespace

int run(app::AppContext ctx, int argc, char** argv, CoreStarter start_core) {
  (void)argc;
  (void)argv;
  auto data_home = ondo_data_home();
  // State and secrets never go where others could read, plant or swap them.
  if (auto why = paths::unsafe_folder(data_home)) {
    fatal_message(*why);
    return 1;
  }
  paths::export_home(data_home);
  auto log_guard = config_common::logging::init("ondo", config_common::logging::kDesktopDefaultDirective);
  log::info(kTarget, "brisel-ondo", {log::text("version", "v" + ctx.config.version),
                                     log::text("bundle", ctx.config.version)});
  std::filesystem::path home = data_home;
  if (auto dir = paths::config_dir()) home = *dir;

  auto outcome = lock_data_home(home, std::chrono::seconds(5), [](const LockOutcome& o) {
    return o.kind == LockOutcome::Kind::HeldByOther;
  });
  bool lock_settled = true;
  switch (outcome.kind) {
    case LockOutcome::Kind::Locked: break;
    case LockOutcome::Kind::HeldBySameEdition: lock_settled = false; break;
    case LockOutcome::Kind::HeldByOther: {
      std::vector<log::Field> fields;
      if (outcome.holder != Edition::unknown) fields.push_back(log::text("holder", edition_id(outcome.holder)));
      log::warn(kTarget, "the data is held by another app, not starting", fields);
      fatal_message(another_app_message(outcome.holder));
      return 1;
    }
    case LockOutcome::Kind::Unlockable:
      log::warn(kTarget, "the data could not be locked, running without the lock",
                {log::text("error", outcome.error.message())});
      break;
  }

  // A copy of this app already running comes forward and this one ends.
  std::string socket_path = instance_socket_path();
  if (hand_over_to_running_copy(socket_path)) {
    log::info(kTarget, "another copy is running; it was asked to come forward");
    return 0;
  }
  if (!lock_settled) {
    auto again = lock_data_home(home, std::chrono::seconds(10), [](const LockOutcome& o) {
      return o.kind == LockOutcome::Kind::HeldBySameEdition;
    });
    if (again.kind == LockOutcome::Kind::HeldBySameEdition) {
      log::warn(kTarget, "the data is held by a running instance of this app, not starting a second one");
      fatal_message(std::string(app::kProductName) + " is already running.");
      return 0;
    }
    if (again.kind == LockOutcome::Kind::HeldByOther) {
      fatal_message(another_app_message(again.holder));
      return 1;
    }
  }

  if (!have_display() || !gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr,
                 "Brisel Tamo: no display: this program needs a graphical session (DISPLAY or WAYLAND_DISPLAY)\n");
    return 1;
  }
  int listen_fd = listen_for_copies(socket_path);

  boost::asio::io_context io;
  auto work = boost::asio::make_work_guard(io);
  std::vector<std::thread> workers;
  for (int i = 0; i < 2; ++i) workers.emplace_back([&io] { io.run(); });

  // The edition core: the in-process hub and runner, before the window.
  std::unique_ptr<EditionCore> core = start_core ? start_core(io.get_executor()) : nullptr;

  int code = 0;
  {
    ShellOptions opts;
    opts.data_home = home;
    opts.ex = io.get_executor();
    if (core) {
      opts.hub = core->hub();
      opts.diag = core->diag();
      opts.live_sessions = [&core] { return core->live_sessions(); };
      // Quitting ends every session, bounded in time.
      opts.shutdown = [&core] { core->shutdown(); };
    }
    GtkShell shell(ctx, std::move(opts));
    if (listen_fd >= 0) {
      g_unix_fd_add(listen_fd, G_IO_IN, +[](gint fd, GIOCondition, gpointer p) -> gboolean {
        int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) {
          char buf[16];
          ssize_t n = read(c, buf, sizeof buf);
          close(c);
          if (n > 0) static_cast<GtkShell*>(p)->raise();
        }
        return G_SOURCE_CONTINUE;
      }, &shell);
    }
    code = shell.run();
  }
  if (listen_fd >= 0) {
    close(listen_fd);
    unlink(socket_path.c_str());
  }
  core.reset();
  work.reset();
  io.stop();
  for (auto& t : workers) t.join();
  return code;
}

}  // namespace brisel::desktop
