#include "runtime/thread.hpp"

#include <pthread.h>

namespace brisel::runtime {

std::string os_thread_name(std::string_view name) {
  return std::string(name.substr(0, kMaxThreadName));
}

void set_current_thread_name(std::string_view name) {
  pthread_setname_np(pthread_self(), os_thread_name(name).c_str());
}

std::string current_thread_name() {
  char buf[32] = {};
  pthread_getname_np(pthread_self(), buf, sizeof buf);
  return buf;
}

std::thread spawn_named_thread(std::string_view name, std::function<void()> fn) {
  return std::thread([n = os_thread_name(name), fn = std::move(fn)] {
    set_current_thread_name(n);
    fn();
  });
}

}  // namespace brisel::runtime
