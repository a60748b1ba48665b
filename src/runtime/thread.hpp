#pragma once
// Named OS threads. Linux caps a thread name at 15 characters; longer names
// are cut there, so callers pick names that stay readable when cut.
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace brisel::runtime {

inline constexpr std::size_t kMaxThreadName = 15;

// The name as the kernel will keep it.
std::string os_thread_name(std::string_view name);

// Names the calling thread.
void set_current_thread_name(std::string_view name);
// The calling thread's name as the kernel reports it.
std::string current_thread_name();

// Starts a thread that names itself before running `fn`.
std::thread spawn_named_thread(std::string_view name, std::function<void()> fn);

}  // namespace brisel::runtime
