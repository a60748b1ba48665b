#pragma once
// Test helpers over the declarations: fill every member of a record away
// from its default, and write a record's array form.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "wire/codec.hpp"

namespace brisel::protocol::testing {

// ---- a generic filler: every member set away from its default ----------

template <class T>
void fill(T& v);

template <class S>
void fill_record(S& s) {
  wire::apply_fields([&](const auto&... f) { (fill(s.*(f.ptr)), ...); }, wire::Declared<S>::members);
}

template <class T>
void fill(T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    v = true;
  } else if constexpr (std::is_integral_v<T>) {
    v = std::numeric_limits<T>::max();
  } else if constexpr (std::is_same_v<T, std::string>) {
    v = "t\"\\\n\x01/\xc3\xa9";
  } else if constexpr (std::is_same_v<T, wire::Uuid>) {
    v = *wire::Uuid::parse("67e55044-10b1-426f-9247-bb680e5fe0c8");
  } else if constexpr (wire::detail::is_optional<T>::value) {
    fill(v.emplace());
  } else if constexpr (requires { v.emplace_back(); }) {
    fill(v.emplace_back());
    fill(v.emplace_back());
  } else if constexpr (requires { v.first; v.second; }) {
    fill(v.first);
    fill(v.second);
  } else if constexpr (std::is_enum_v<T>) {
    if constexpr (wire::DeclaredEnum<T>) {
      v = static_cast<T>(wire::Declared<T>::texts.size() - 1);
    } else {
      v = static_cast<T>(1);
    }
  } else if constexpr (wire::DeclaredTagged<T>) {
    // The alternative with the most members.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      std::size_t best = 0, most = 0;
      ((wire::detail::member_count<std::variant_alternative_t<I, T>>() > most
            ? (best = I, most = wire::detail::member_count<std::variant_alternative_t<I, T>>())
            : 0),
       ...);
      ((I == best ? (fill_record(v.template emplace<I>()), 0) : 0), ...);
    }(std::make_index_sequence<std::variant_size_v<T>>{});
  } else if constexpr (wire::DeclaredRecord<T>) {
    fill_record(v);
  }
  // Types with a hand-written codec keep their default value.
}

// The array form of one alternative: the tag, then every member in order.
template <class S>
std::string array_form(std::string_view op, const S& s) {
  std::string out;
  wire::Writer w(out);
  w.begin_list();
  w.string(op);
  wire::apply_fields([&](const auto&... f) { (wire::write(w, s.*(f.ptr)), ...); }, wire::Declared<S>::members);
  w.end_list();
  return out;
}

// Every alternative of a tagged variant, empty and filled, written, read back
// from both forms and written again gives the same bytes.
template <class V, class Read>
void expect_round_trips(Read read_back) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (([&] {
       const auto tag = wire::Declared<V>::tags[I];
       for (bool filled : {false, true}) {
         V r(std::in_place_index<I>);
         if (filled) fill_record(std::get<I>(r));
         const std::string once = wire::to_json(r);
         EXPECT_EQ(read_back(once), once) << tag;
         EXPECT_EQ(read_back(array_form(tag, std::get<I>(r))), once) << tag;
       }
     }()),
     ...);
  }(std::make_index_sequence<std::variant_size_v<V>>{});
}

}  // namespace brisel::protocol::testing
