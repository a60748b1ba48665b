#include "config_common/logging.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "config_common/paths.hpp"
#include "config_common/unicode_text.hpp"
#include "platform/process_env.hpp"

namespace brisel::config_common::logging {

namespace fs = std::filesystem;

LogGuard::LogGuard(std::shared_ptr<log::RollingFileSink> sink) : sink_(std::move(sink)) {}

LogGuard::~LogGuard() {
  if (sink_) sink_->shutdown();
}

namespace {

struct Slot {
  std::string base;
  std::vector<std::weak_ptr<log::Output>> outputs;  // console first, then file
};

std::mutex g_slot_mu;
std::optional<Slot> g_slot;

std::string choose_directive(std::string_view fallback) {
  auto v = platform::env(kFilterEnv);
  if (v && text::valid_utf8(*v) && log::Filter::parse(*v)) return *v;
  return std::string(fallback);
}

bool console_colour() {
  auto no_colour = platform::env("NO_COLOR");
  return (!no_colour || no_colour->empty()) && ::isatty(STDOUT_FILENO) == 1;
}

std::shared_ptr<log::RollingFileSink> open_file_sink(std::string_view prefix) {
  auto home = paths::config_dir();
  if (!home) return nullptr;
  fs::path logs = *home / "logs";
  std::error_code ec;
  fs::create_directories(logs, ec);
  if (ec) return nullptr;
  return log::RollingFileSink::open(logs.string(), std::string(prefix) + ".log");
}

}  // namespace

std::optional<LogGuard> init(std::string_view prefix, std::string_view default_directive) {
  std::string directive = choose_directive(default_directive);
  // Either text reads strictly here: the variable's was checked, and the
  // default is the program's own.
  auto filter = log::Filter::parse(directive).value_or(log::Filter{});
  std::vector<std::shared_ptr<log::Output>> outputs;
  outputs.push_back(std::make_shared<log::Output>(log::console_sink(), filter, console_colour()));
  auto file = open_file_sink(prefix);
  if (file) outputs.push_back(std::make_shared<log::Output>(file, filter, false));
  if (!log::install(outputs)) {
    std::fprintf(stderr, "failed to set global default subscriber\n");
    std::abort();
  }
  {
    std::lock_guard lk(g_slot_mu);
    Slot slot;
    slot.base = directive;
    for (auto& o : outputs) slot.outputs.push_back(o);
    g_slot = std::move(slot);
  }
  if (!file) return std::nullopt;
  return LogGuard(file);
}

bool set_extra_directives(const std::vector<std::string>& extras) {
  std::lock_guard lk(g_slot_mu);
  if (!g_slot) return false;
  std::vector<std::string_view> items;
  auto keep = [&](std::string_view s) {
    if (!text::trim_white_space(s).empty()) items.push_back(s);
  };
  keep(g_slot->base);
  for (const auto& e : extras) keep(e);
  std::string joined;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) joined += ',';
    joined += items[i];
  }
  auto filter = log::Filter::parse(joined);
  if (!filter) return false;
  for (auto& weak : g_slot->outputs) {
    if (auto out = weak.lock()) out->set_filter(*filter);
  }
  return true;
}

void reset_for_tests() {
  log::install_for_tests({});
  std::lock_guard lk(g_slot_mu);
  g_slot.reset();
}

}  // namespace brisel::config_common::logging
