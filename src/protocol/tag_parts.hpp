#pragma once
// A large tagged variant's tag table built in parts, one source file per
// part, so that no single file instantiates the reader and writer of every
// alternative (those files took over 2 GB and minutes to compile). The
// variant's header declares tag_table<V>() specialised; one source file
// defines it with join_tag_parts over the parts' fill functions.
#include <cstddef>
#include <utility>
#include <variant>
#include <vector>

#include "wire/codec.hpp"

namespace brisel::protocol {

template <class V>
using TagEntries = std::vector<typename wire::TagTable<V>::Entry>;

// Fills the entries of part `Part` of `Parts` (alternatives in index order).
template <class V, std::size_t Parts, std::size_t Part>
void fill_tag_part(TagEntries<V>& entries) {
  constexpr std::size_t n = std::variant_size_v<V>;
  constexpr std::size_t begin = n * Part / Parts;
  constexpr std::size_t end = n * (Part + 1) / Parts;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((entries[begin + I] = wire::detail::tag_entry<V, begin + I>()), ...);
  }(std::make_index_sequence<end - begin>{});
}

// The table from its parts: `fills` each fill a range of the entries.
template <class V, class... Fill>
wire::TagTable<V> join_tag_parts(Fill... fills) {
  wire::TagTable<V> t;
  t.entries.resize(std::variant_size_v<V>);
  (fills(t.entries), ...);
  for (std::size_t i = 0; i < t.entries.size(); ++i) {
    const std::size_t len = t.entries[i].tag.size();
    if (len >= t.by_length.size()) t.by_length.resize(len + 1);
    t.by_length[len].push_back(static_cast<int>(i));
  }
  return t;
}

}  // namespace brisel::protocol
