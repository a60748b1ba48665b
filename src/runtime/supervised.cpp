#include "runtime/supervised.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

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

bool is_cancellation(const std::exception_ptr& e) {
  if (!e) return false;
  try {
    std::rethrow_exception(e);
  } catch (const boost::system::system_error& ex) {
    return ex.code() == boost::asio::error::operation_aborted;
  } catch (...) {
  }
  return false;
}

void log_task_end(std::string_view task, const std::exception_ptr& e) {
  if (is_cancellation(e)) {
    log::debug("brisel_config_common::logging", "a long-running task was cancelled", {log::text("task", task)});
    return;
  }
  log_task_panic(task, panic_message(e));
}

void log_task_panic(std::string_view task, std::string_view panic) {
  constexpr std::string_view target = "brisel_config_common::logging";
  if (!log::enabled(log::Level::Error, target)) return;
  log::error(target, "a long-running task panicked; what it served has stopped",
             {log::text("task", task), log::display("panic", panic)});
}

}  // namespace brisel::runtime
