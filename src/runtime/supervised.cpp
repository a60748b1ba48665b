#include "runtime/supervised.hpp"

#include "runtime/log.hpp"

namespace brisel::runtime {

std::string panic_message(const std::exception_ptr& e) {
  if (!e) return "a panic with no text";
  try {
    std::rethrow_exception(e);
  } catch (const char* s) {
    return s ? std::string(s) : std::string("a panic with no text");
  } catch (const std::string& s) {
    return s;
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
  }
  return "a panic with no text";
}

void log_task_panic(std::string_view task, std::string_view panic) {
  constexpr std::string_view target = "brisel_config_common::logging";
  if (!log::enabled(log::Level::Error, target)) return;
  log::error(target, "a long-running task panicked; what it served has stopped",
             {log::text("task", task), log::display("panic", panic)});
}

}  // namespace brisel::runtime
