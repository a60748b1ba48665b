#pragma once
// Scans over terminal output that skip, 16 bytes at a time where SSE2 is
// there, to the bytes a reader looks for.
#include <cstddef>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brisel::term {

// Position of the first byte in [p, end) outside 0x20-0x7E, or end.
inline const char* find_non_printable(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i lo = _mm_set1_epi8(0x20);
  const __m128i del = _mm_set1_epi8(0x7F);
  while (end - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Signed compare: bytes >= 0x80 are negative, so they count as below 0x20.
    __m128i bad = _mm_or_si128(_mm_cmplt_epi8(v, lo), _mm_cmpeq_epi8(v, del));
    int mask = _mm_movemask_epi8(bad);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < end) {
    auto b = static_cast<unsigned char>(*p);
    if (b < 0x20 || b >= 0x7F) return p;
    ++p;
  }
  return end;
}

namespace detail {
#if defined(__SSE2__)
// Positions (of 16) at which byte K of head I of Heads stands; every
// position when the head is shorter.
template <const auto& Heads, std::size_t I, std::size_t K>
inline __m128i head_byte(const __m128i (&v)[4]) {
  if constexpr (K < Heads[I].size()) return _mm_cmpeq_epi8(v[K], _mm_set1_epi8(Heads[I][K]));
  else return _mm_set1_epi8(-1);
}
template <const auto& Heads, std::size_t I>
inline __m128i head_at(const __m128i (&v)[4]) {
  return _mm_and_si128(_mm_and_si128(head_byte<Heads, I, 0>(v), head_byte<Heads, I, 1>(v)),
                       _mm_and_si128(head_byte<Heads, I, 2>(v), head_byte<Heads, I, 3>(v)));
}
template <const auto& Heads, std::size_t... I>
inline __m128i any_head_at(const __m128i (&v)[4], std::index_sequence<I...>) {
  __m128i any = _mm_setzero_si128();
  ((any = _mm_or_si128(any, head_at<Heads, I>(v))), ...);
  return any;
}
#endif
}  // namespace detail

// Position of the first byte in [p, end) at which the first (up to) four
// bytes of one of `Heads` (a constant array of 1 or more byte strings)
// stand in full, or end; past the fourth byte the caller compares the rest
// itself. The heads are constants, so the compares are folded and the ones
// heads share (the "ESC [" of queries) are made once.
template <const auto& Heads>
inline const char* find_any_head(const char* p, const char* end) {
  constexpr std::size_t N = std::size(Heads);
#if defined(__SSE2__)
  // 16 start positions and the 3 bytes after the last one.
  while (end - p >= 19) {
    __m128i v[4];
    for (int k = 0; k < 4; ++k) v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    const int mask = _mm_movemask_epi8(detail::any_head_at<Heads>(v, std::make_index_sequence<N>{}));
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  for (; p < end; ++p) {
    for (const std::string_view h : Heads) {
      const std::size_t k = h.size() < 4 ? h.size() : 4;
      if (static_cast<std::size_t>(end - p) >= k && std::memcmp(p, h.data(), k) == 0) return p;
    }
  }
  return end;
}

// Position of the first whole `marker` (not empty) in [p, end), or end.
inline const char* find_marker(const char* p, const char* end, std::string_view marker) {
  const std::size_t k = marker.size() < 4 ? marker.size() : 4;
  for (;; ++p) {
#if defined(__SSE2__)
    while (end - p >= 19) {
      __m128i m = _mm_set1_epi8(-1);
      for (std::size_t j = 0; j < k; ++j)
        m = _mm_and_si128(m, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j)),
                                            _mm_set1_epi8(marker[j])));
      const int mask = _mm_movemask_epi8(m);
      if (mask != 0) {
        p += __builtin_ctz(static_cast<unsigned>(mask));
        break;
      }
      p += 16;
    }
#endif
    while (p < end && (static_cast<std::size_t>(end - p) < k || std::memcmp(p, marker.data(), k) != 0)) ++p;
    if (static_cast<std::size_t>(end - p) < marker.size()) return end;
    if (std::memcmp(p, marker.data(), marker.size()) == 0) return p;
  }
}

}  // namespace brisel::term
