#pragma once
// The desktop shell on GTK 3 and WebKitGTK 4.1: the main window with the
// page, the page's bridge, the tray, the quit prompt and the shutdown.
#include <functional>
#include <memory>
#include <string>

#include "app/app_context.hpp"
#include "desktop/edition_core.hpp"
#include "desktop/page_commands.hpp"

namespace brisel::desktop {

struct ShellOptions {
  std::filesystem::path data_home;
  HubPort* hub = nullptr;
  DiagSwitchesPort* diag = nullptr;
  boost::asio::any_io_executor ex;
  // Called on the main thread when the app is asked to exit, before the loop
  // ends: ends the sessions (bounded in time).
  std::function<void()> shutdown;
  bool tray = true;
  // The number of sessions that have not ended, for the tray's tooltip.
  std::function<std::size_t()> live_sessions;
};

class GtkShell {
 public:
  // Needs gtk_init done. Builds the main window "main" on the page.
  GtkShell(const app::AppContext& ctx, ShellOptions opts);
  ~GtkShell();
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  // Runs the main loop until quit; answers the exit code.
  int run();
  // Asks the app to exit with `code` (any thread).
  void quit(int code);
  // Brings the main window forward (main thread).
  void raise();
  // Runs a script in the page's top frame and hands its result (as JSON, or
  // "error: ..." text) to `done`, on the main thread. For tests.
  void evaluate(const std::string& script, std::function<void(std::string)> done);
  const std::string& token() const;
  PageCommandHost& host();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The program's run: data home, logging, lock, single instance, the edition
// core, window, loop. Answers the process's exit code.
int run(app::AppContext ctx, int argc, char** argv, CoreStarter start_core = {});

}  // namespace brisel::desktop

namespace brisel::desktop {
// The single-instance socket of this app (named by its identifier).
std::string instance_socket_path();
bool hand_over_to_running_copy(const std::string& path);
int listen_for_copies(const std::string& path);
bool have_display();
}  // namespace brisel::desktop
