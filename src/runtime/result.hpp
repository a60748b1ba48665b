#pragma once
// A small result type: g++ 12 has no std::expected. Fallible operations
// return Result<T, E> (E defaults to an error text), never a sentinel.
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace brisel {

template <class E>
struct Err {
  E value;
};
template <class E>
Err<std::decay_t<E>> err(E&& e) {
  return Err<std::decay_t<E>>{std::forward<E>(e)};
}
inline Err<std::string> err(const char* e) { return Err<std::string>{std::string(e)}; }

struct Ok {};

template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  // Needed by co_spawn, which default-constructs the result it will fill.
  Result()
    requires std::is_default_constructible_v<T>
      : v_(std::in_place_index<0>) {}
  Result(T v) : v_(std::in_place_index<0>, std::move(v)) {}
  template <class U, std::enable_if_t<std::is_constructible_v<E, U>, int> = 0>
  Result(Err<U> e) : v_(std::in_place_index<1>, E(std::move(e.value))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  E& error() & { return std::get<1>(v_); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

// Result of an operation with no value.
template <class E = std::string>
using Status = Result<Ok, E>;

}  // namespace brisel
