#pragma once
// Scans over terminal output that skip, 16 bytes at a time where SSE2 is
// there, to the bytes a reader looks for.
#include <cstddef>
#include <cstring>
#include <string_view>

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

// Position of the first byte in [p, end) at which the first (up to) four
// bytes of one of `heads` stand in full, or end. Each head is 1 to 4 bytes
// long or longer; past the fourth byte the caller compares the rest itself.
template <std::size_t N>
inline const char* find_any_head(const char* p, const char* end, const std::string_view (&heads)[N]) {
#if defined(__SSE2__)
  // Each head's bytes spread over a vector once; a byte past a shorter
  // head's end matches anything.
  __m128i want[N][4];
  __m128i wild[N][4];
  for (std::size_t i = 0; i < N; ++i) {
    for (std::size_t k = 0; k < 4; ++k) {
      want[i][k] = _mm_set1_epi8(k < heads[i].size() ? heads[i][k] : 0);
      wild[i][k] = _mm_set1_epi8(k < heads[i].size() ? 0 : -1);
    }
  }
  // 16 start positions and the 3 bytes after the last one.
  while (end - p >= 19) {
    __m128i v[4];
    for (int k = 0; k < 4; ++k) v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    __m128i any = _mm_setzero_si128();
    for (std::size_t i = 0; i < N; ++i) {
      __m128i m = _mm_cmpeq_epi8(v[0], want[i][0]);
      for (std::size_t k = 1; k < 4; ++k)
        m = _mm_and_si128(m, _mm_or_si128(wild[i][k], _mm_cmpeq_epi8(v[k], want[i][k])));
      any = _mm_or_si128(any, m);
    }
    int mask = _mm_movemask_epi8(any);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  for (; p < end; ++p) {
    for (const std::string_view& h : heads) {
      const std::size_t k = h.size() < 4 ? h.size() : 4;
      if (static_cast<std::size_t>(end - p) >= k && std::memcmp(p, h.data(), k) == 0) return p;
    }
  }
  return end;
}

// Position of the first whole `marker` (not empty) in [p, end), or end.
inline const char* find_marker(const char* p, const char* end, std::string_view marker) {
  const std::string_view heads[] = {marker};
  for (;; ++p) {
    p = find_any_head(p, end, heads);
    if (p == end) return end;
    if (static_cast<std::size_t>(end - p) < marker.size()) return end;
    if (std::memcmp(p, marker.data(), marker.size()) == 0) return p;
  }
}

}  // namespace brisel::term
