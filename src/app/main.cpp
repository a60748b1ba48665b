// Program entry: builds the application context on a thread with a large
// stack, then hands it to the desktop shell.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "app/app_context.hpp"
#include "desktop/gtk_shell.hpp"
#include "ondo/edition.hpp"

namespace app = brisel::app;

namespace {

struct Build {
  std::optional<app::WebAssetTable> table;
  std::optional<brisel::Result<app::AppContext>> result;
};

void* build_context(void* arg) {
  auto* b = static_cast<Build*>(arg);
  pthread_setname_np(pthread_self(), "app-context");
  b->result.emplace(app::app_context(*b->table));
  return nullptr;
}

[[noreturn]] void stop(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::exit(101);
}

}  // namespace

int main(int argc, char** argv) {
  Build build;
  build.table.emplace(app::WebAssetTable::embedded());

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u * 1024 * 1024);
  pthread_t thread;
  if (int rc = pthread_create(&thread, &attr, build_context, &build); rc != 0) {
    stop(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  }
  pthread_attr_destroy(&attr);
  if (int rc = pthread_join(thread, nullptr); rc != 0) stop(std::strerror(rc));
  if (!build.result || !build.result->ok()) {
    stop("the generated application context failed during its creation" +
         (build.result ? ": " + build.result->error() : std::string()));
  }
  return brisel::desktop::run(std::move(build.result->value()), argc, argv, brisel::ondo::start_edition);
}
