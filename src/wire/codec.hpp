#pragma once
// The record codec: records, enumerations of texts and tagged variants are
// declared once; their readers (map and array form) and writers come from
// the declarations.
//
// Declaring a record: a plain struct plus one specialisation of Declared<>
// listing its members in declared order (that order is the array form's
// order, the order absent members are reported in, and the written order).
//
//   struct Window {
//     std::uint64_t id = 0;
//     std::string title;
//     std::optional<std::uint32_t> width;
//     bool pinned = false;
//     Side side = Side::left;
//   };
//   template <> struct brisel::wire::Declared<Window> {
//     static constexpr std::string_view name = "Window";
//     static constexpr auto members = Fields{
//         field("id", &Window::id),                                  // required, always written
//         field("title", &Window::title, defaulted, skip_empty),     // absent: "", left out when ""
//         field("width", &Window::width, absent_none, skip_none),    // absent in a map: none
//         field("pinned", &Window::pinned, defaulted, skip_false),   // absent: false
//         field("side", &Window::side, defaults_to(Side::left), skip_default),
//     };
//   };
//
// Presence when reading: `required` (the default), `absent_none` (an
// std::optional member that a map may leave out; the array form still needs
// its element, null for none), `defaulted` / `defaults_to(v)` (absent in
// either form gives T{} / v; an std::optional member defaulted is none).
// Null reads as none for every std::optional member and is refused for all
// other types. Write rules: `always` (the default; none is written as null),
// `skip_none`, `skip_empty`, `skip_false`, `skip_default`.
//
// An enumeration of texts (values 0..n-1 in declared order):
//   template <> struct brisel::wire::Declared<Side> {
//     static constexpr std::string_view name = "Side";
//     static constexpr std::array<std::string_view, 2> texts{"left", "right"};
//     // optional: static constexpr Side fallback = ...;   unknown texts read as it
//     // optional: static constexpr bool string_only = true; no one-member-map form
//   };
//
// A tagged variant (a JSON object tagged by one member; the array form puts
// the tag first): V = std::variant<A, B, ...>, each alternative a declared
// record whose `name` is the variant's name ("Kill" in "Request::Kill").
//   template <> struct brisel::wire::Declared<Shape> {
//     static constexpr std::string_view name = "Shape";
//     static constexpr std::string_view tag = "kind";
//     static constexpr std::array<std::string_view, 2> tags{"circle", "square"};
//     // optional: static constexpr std::size_t fallback = 1; unknown tags read as it
//     // optional: static constexpr bool numeric_tags = true; a tag may be the position
//   };
//
// A type with a reading rule the declarations cannot express gets its own
// Codec<T> specialisation (read / write), and is then usable as a member.
//
// Reading: read<T>(value) / read_json<T>(text); writing: write(w, v) / to_json(v).
// Records read from an object parsed whole (members sorted by name, the last
// of a repeated name wins) use ReadCtx{Order::parsed_whole}.
#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "runtime/result.hpp"
#include "wire/errors.hpp"
#include "wire/uuid.hpp"
#include "wire/value.hpp"
#include "wire/writer.hpp"

namespace brisel::wire {

template <class T>
struct Declared;

template <class T>
struct Codec;

enum class Order : std::uint8_t { text, parsed_whole };
struct ReadCtx {
  Order order = Order::text;
};

template <class T>
concept DeclaredRecord = requires { Declared<T>::members; };
template <class T>
concept DeclaredEnum = requires { Declared<T>::texts; };
template <class T>
concept DeclaredTagged = requires { Declared<T>::tag; };

// ---- member declarations -------------------------------------------------

enum class Presence : std::uint8_t { required, absent_none, defaulted };
enum class WriteRule : std::uint8_t { always, skip_none, skip_empty, skip_false, skip_default };

struct NoDefault {};
template <class V>
struct DefaultTo {
  V value;
};

struct PresenceOpt {
  Presence p;
};
struct WriteOpt {
  WriteRule w;
};
inline constexpr PresenceOpt required{Presence::required};
inline constexpr PresenceOpt absent_none{Presence::absent_none};
inline constexpr PresenceOpt defaulted{Presence::defaulted};
template <class V>
constexpr DefaultTo<V> defaults_to(V v) {
  return DefaultTo<V>{v};
}
inline constexpr WriteOpt always{WriteRule::always};
inline constexpr WriteOpt skip_none{WriteRule::skip_none};
inline constexpr WriteOpt skip_empty{WriteRule::skip_empty};
inline constexpr WriteOpt skip_false{WriteRule::skip_false};
inline constexpr WriteOpt skip_default{WriteRule::skip_default};

template <class S, class T, class D>
struct Field {
  using Struct = S;
  using Type = T;
  std::string_view name;
  T S::*ptr;
  Presence presence = Presence::required;
  WriteRule write = WriteRule::always;
  D dflt{};

  T default_value() const {
    if constexpr (std::is_same_v<D, NoDefault>) {
      return T{};
    } else {
      return T(dflt.value);
    }
  }
};

namespace detail {
template <class D>
constexpr D find_default(D d) {
  return d;
}
template <class D, class O, class... Os>
constexpr auto find_default(D d, O o, Os... os) {
  if constexpr (requires { o.value; } && !std::is_same_v<O, PresenceOpt> && !std::is_same_v<O, WriteOpt>) {
    return find_default(o, os...);
  } else {
    return find_default(d, os...);
  }
}
}  // namespace detail

// The member list of a declared record: Fields{field(...), ...}. Not
// std::tuple: its constructors cost the compiler about 0.2 s and 5 MB per
// record, which made every file that includes the protocol's records slow.
namespace detail {
template <std::size_t I, class F>
struct FieldSlot {
  F f;
};
template <class Seq, class... F>
struct FieldSlots;
template <std::size_t... I, class... F>
struct FieldSlots<std::index_sequence<I...>, F...> : FieldSlot<I, F>... {};
template <std::size_t I, class F>
constexpr const F& slot(const FieldSlot<I, F>& s) {
  return s.f;
}
}  // namespace detail

template <class... F>
struct Fields : detail::FieldSlots<std::index_sequence_for<F...>, F...> {
  static constexpr std::size_t size = sizeof...(F);
};
template <class... F>
Fields(F...) -> Fields<F...>;

template <std::size_t I, class... F>
constexpr const auto& field_at(const Fields<F...>& fs) {
  return detail::slot<I>(fs);
}
template <class Fn, class... F>
constexpr decltype(auto) apply_fields(Fn&& fn, const Fields<F...>& fs) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) -> decltype(auto) {
    return fn(detail::slot<I>(fs)...);
  }(std::index_sequence_for<F...>{});
}
// Older declarations may still list their members in a std::tuple.
template <std::size_t I, class... F>
constexpr const auto& field_at(const std::tuple<F...>& fs) {
  return std::get<I>(fs);
}
template <class Fn, class... F>
constexpr decltype(auto) apply_fields(Fn&& fn, const std::tuple<F...>& fs) {
  return std::apply(std::forward<Fn>(fn), fs);
}
template <class L>
inline constexpr std::size_t field_count = std::tuple_size_v<L>;
template <class... F>
inline constexpr std::size_t field_count<Fields<F...>> = sizeof...(F);

template <class S, class T, class... Opts>
constexpr auto field(std::string_view name, T S::*ptr, Opts... opts) {
  auto d = detail::find_default(NoDefault{}, opts...);
  Field<S, T, decltype(d)> f{name, ptr, Presence::required, WriteRule::always, d};
  if constexpr (!std::is_same_v<decltype(d), NoDefault>) f.presence = Presence::defaulted;
  (
      [&] {
        if constexpr (std::is_same_v<Opts, PresenceOpt>) f.presence = opts.p;
        if constexpr (std::is_same_v<Opts, WriteOpt>) f.write = opts.w;
      }(),
      ...);
  return f;
}

// ---- public entry points -------------------------------------------------

template <class T>
Status<> read_into(ValueRef v, T& out, ReadCtx ctx = {}) {
  return Codec<T>::read(v, out, ctx);
}

template <class T>
Result<T> read(ValueRef v, ReadCtx ctx = {}) {
  T out{};
  auto s = Codec<T>::read(v, out, ctx);
  if (!s) return err(std::move(s).error());
  return out;
}

// Parses a whole JSON text and reads it as T. Syntax errors have texts of
// their own (they never leave the process).
template <class T>
Result<T> read_json(std::string_view text, ReadCtx ctx = {}) {
  Document doc;
  auto p = parse(text, doc);
  if (!p) return err(std::move(p).error());
  return read<T>(doc.root(), ctx);
}

template <class T>
void write(Writer& w, const T& v) {
  Codec<T>::write(w, v);
}

template <class T>
std::string to_json(const T& v) {
  std::string out;
  Writer w(out);
  Codec<T>::write(w, v);
  return out;
}

// ---- primitive codecs ----------------------------------------------------

namespace detail {
template <class U>
Status<> read_unsigned(ValueRef v, U& out, std::string_view word) {
  switch (v.kind()) {
    case Kind::uinteger:
      if (v.as_uint() > std::numeric_limits<U>::max()) return err(errors::invalid_value(v, word));
      out = static_cast<U>(v.as_uint());
      return Ok{};
    case Kind::sinteger: return err(errors::invalid_value(v, word));
    default: return err(errors::invalid_type(v, word));
  }
}
}  // namespace detail

template <>
struct Codec<std::uint64_t> {
  static Status<> read(ValueRef v, std::uint64_t& out, ReadCtx) { return detail::read_unsigned(v, out, "u64"); }
  static void write(Writer& w, std::uint64_t v) { w.uinteger(v); }
};
template <>
struct Codec<std::uint32_t> {
  static Status<> read(ValueRef v, std::uint32_t& out, ReadCtx) { return detail::read_unsigned(v, out, "u32"); }
  static void write(Writer& w, std::uint32_t v) { w.uinteger(v); }
};
template <>
struct Codec<std::uint16_t> {
  static Status<> read(ValueRef v, std::uint16_t& out, ReadCtx) { return detail::read_unsigned(v, out, "u16"); }
  static void write(Writer& w, std::uint16_t v) { w.uinteger(v); }
};
template <>
struct Codec<std::uint8_t> {
  static Status<> read(ValueRef v, std::uint8_t& out, ReadCtx) { return detail::read_unsigned(v, out, "u8"); }
  static void write(Writer& w, std::uint8_t v) { w.uinteger(v); }
};
template <>
struct Codec<std::int64_t> {
  static Status<> read(ValueRef v, std::int64_t& out, ReadCtx) {
    switch (v.kind()) {
      case Kind::uinteger:
        if (v.as_uint() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
          return err(errors::invalid_value(v, "i64"));
        out = static_cast<std::int64_t>(v.as_uint());
        return Ok{};
      case Kind::sinteger: out = v.as_sint(); return Ok{};
      default: return err(errors::invalid_type(v, "i64"));
    }
  }
  static void write(Writer& w, std::int64_t v) { w.sinteger(v); }
};
template <>
struct Codec<double> {
  static Status<> read(ValueRef v, double& out, ReadCtx) {
    switch (v.kind()) {
      case Kind::uinteger: out = static_cast<double>(v.as_uint()); return Ok{};
      case Kind::sinteger: out = static_cast<double>(v.as_sint()); return Ok{};
      case Kind::floating: out = v.as_float(); return Ok{};
      default: return err(errors::invalid_type(v, "f64"));
    }
  }
  static void write(Writer& w, double v) { w.floating(v); }
};
template <>
struct Codec<bool> {
  static Status<> read(ValueRef v, bool& out, ReadCtx) {
    if (v.kind() != Kind::boolean) return err(errors::invalid_type(v, "a boolean"));
    out = v.as_bool();
    return Ok{};
  }
  static void write(Writer& w, bool v) { w.boolean(v); }
};
template <>
struct Codec<std::string> {
  static Status<> read(ValueRef v, std::string& out, ReadCtx) {
    if (v.kind() != Kind::string) return err(errors::invalid_type(v, "a string"));
    out.assign(v.as_string());
    return Ok{};
  }
  static void write(Writer& w, const std::string& v) { w.string(v); }
};
template <>
struct Codec<Uuid> {
  static Status<> read(ValueRef v, Uuid& out, ReadCtx) {
    if (v.kind() != Kind::string) return err(errors::invalid_type(v, "a formatted UUID string"));
    auto u = Uuid::parse(v.as_string());
    if (!u) return err(errors::uuid(u.error()));
    out = *u;
    return Ok{};
  }
  static void write(Writer& w, const Uuid& v) {
    char buf[Uuid::kTextLen];
    v.format(buf);
    w.plain_string(std::string_view(buf, sizeof buf));
  }
};
template <class T>
struct Codec<std::optional<T>> {
  static Status<> read(ValueRef v, std::optional<T>& out, ReadCtx ctx) {
    if (v.kind() == Kind::null) {
      out.reset();
      return Ok{};
    }
    return Codec<T>::read(v, out.emplace(), ctx);
  }
  static void write(Writer& w, const std::optional<T>& v) {
    if (v) {
      Codec<T>::write(w, *v);
    } else {
      w.null();
    }
  }
};
template <class T>
struct Codec<std::vector<T>> {
  static Status<> read(ValueRef v, std::vector<T>& out, ReadCtx ctx) {
    if (v.kind() != Kind::list) return err(errors::invalid_type(v, "a sequence"));
    out.clear();
    out.reserve(v.size());
    for (auto it = v.list_begin(); !it.done(); it.advance()) {
      auto s = Codec<T>::read(it.value(), out.emplace_back(), ctx);
      if (!s) return s;
    }
    return Ok{};
  }
  static void write(Writer& w, const std::vector<T>& v) {
    w.begin_list();
    for (const auto& e : v) Codec<T>::write(w, e);
    w.end_list();
  }
};
// A pair is a JSON array of exactly two elements.
template <class A, class B>
struct Codec<std::pair<A, B>> {
  static Status<> read(ValueRef v, std::pair<A, B>& out, ReadCtx ctx) {
    if (v.kind() != Kind::list) return err(errors::invalid_type(v, "a tuple of size 2"));
    auto it = v.list_begin();
    if (it.done()) return err(errors::invalid_length(0, "a tuple of size 2"));
    if (auto s = Codec<A>::read(it.value(), out.first, ctx); !s) return s;
    it.advance();
    if (it.done()) return err(errors::invalid_length(1, "a tuple of size 2"));
    if (auto s = Codec<B>::read(it.value(), out.second, ctx); !s) return s;
    it.advance();
    if (!it.done()) return err(errors::too_long(v.size(), 2));
    return Ok{};
  }
  static void write(Writer& w, const std::pair<A, B>& v) {
    w.begin_list();
    Codec<A>::write(w, v.first);
    Codec<B>::write(w, v.second);
    w.end_list();
  }
};

// ---- records -------------------------------------------------------------

// What a short array form names: "struct variant Request::Kill" or "struct Name".
struct Expect {
  std::string_view outer;  // empty for a named record
  std::string_view inner;
  std::string text() const {
    std::string out = outer.empty() ? "struct " : "struct variant ";
    if (!outer.empty()) {
      out += outer;
      out += "::";
    }
    out += inner;
    return out;
  }
};

namespace detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class S>
constexpr std::size_t member_count() {
  return field_count<std::remove_cvref_t<decltype(Declared<S>::members)>>;
}

// Reads the member called `name` (unknown names are skipped), refusing a
// repeat. One comparison per declared member until the name matches; the
// reader's result is returned in place.
template <class S, std::size_t I, std::size_t N>
Status<> read_named(std::string_view name, ValueRef v, S& s, ReadCtx ctx, std::bitset<N>& seen) {
  if constexpr (I >= member_count<S>()) {
    return Ok{};
  } else {
    const auto& f = field_at<I>(Declared<S>::members);
    if (f.name != name) return read_named<S, I + 1>(name, v, s, ctx, seen);
    if (seen[I]) return err(errors::duplicate_field(name));
    seen[I] = true;
    using T = typename std::remove_cvref_t<decltype(f)>::Type;
    return Codec<T>::read(v, s.*(f.ptr), ctx);
  }
}

// Fills absent members after a map was read; the first absent required one fails.
template <class S, std::size_t N>
Status<> finish_map(S& s, const std::bitset<N>& seen) {
  Status<> r = Ok{};
  apply_fields(
      [&](const auto&... f) {
        std::size_t i = 0;
        (([&] {
           if (seen[i++]) return true;
           using T = typename std::remove_cvref_t<decltype(f)>::Type;
           switch (f.presence) {
             case Presence::required: r = err(errors::missing_field(f.name)); return false;
             case Presence::absent_none:
               if constexpr (is_optional<T>::value) s.*(f.ptr) = std::nullopt;
               return true;
             case Presence::defaulted: s.*(f.ptr) = f.default_value(); return true;
           }
           return true;
         }() &&
          ...));
      },
      Declared<S>::members);
  return r;
}

}  // namespace detail

// Reads the map form of a declared record: members in text order (or, for a
// parsed-whole object, in name order without repeats).
template <class S>
Status<> read_record_map(ValueRef map, S& s, ReadCtx ctx) {
  constexpr std::size_t N = detail::member_count<S>();
  std::bitset<N == 0 ? 1 : N> seen;
  if (ctx.order == Order::parsed_whole) {
    for (const auto& [name, v] : sorted_members(map)) {
      if (auto r = detail::read_named<S, 0>(name, v, s, ctx, seen); !r) return r;
    }
  } else {
    for (auto it = map.map_begin(); !it.done(); it.advance()) {
      if (auto r = detail::read_named<S, 0>(it.name(), it.value(), s, ctx, seen); !r) return r;
    }
  }
  if constexpr (N == 0) {
    return Ok{};
  } else {
    return detail::finish_map(s, seen);
  }
}

// Reads the array form from `it` on: element k is member k.
template <class S>
Status<> read_record_list(ValueRef::ListIter it, S& s, ReadCtx ctx, const Expect& expect) {
  constexpr std::size_t N = detail::member_count<S>();
  const std::size_t given = it.left();
  Status<> r = Ok{};
  apply_fields(
      [&](const auto&... f) {
        [[maybe_unused]] std::size_t k = 0;
        (void)(([&] {
           using T = typename std::remove_cvref_t<decltype(f)>::Type;
           const std::size_t pos = k++;
           if (it.done()) {
             if (f.presence == Presence::defaulted) {
               s.*(f.ptr) = f.default_value();
               return true;
             }
             r = err(errors::too_short(pos, expect.text(), N));
             return false;
           }
           r = Codec<T>::read(it.value(), s.*(f.ptr), ctx);
           it.advance();
           return r.ok();
         }() &&
          ...));
      },
      Declared<S>::members);
  if (!r) return r;
  if (!it.done()) return err(errors::too_long(given, N));
  return Ok{};
}

template <class S>
void write_record_members(Writer& w, const S& s) {
  apply_fields(
      [&](const auto&... f) {
        (([&] {
           using T = typename std::remove_cvref_t<decltype(f)>::Type;
           const T& v = s.*(f.ptr);
           switch (f.write) {
             case WriteRule::always: break;
             case WriteRule::skip_none:
               if constexpr (detail::is_optional<T>::value) {
                 if (!v) return;
               }
               break;
             case WriteRule::skip_empty:
               if constexpr (requires { v.empty(); }) {
                 if (v.empty()) return;
               }
               break;
             case WriteRule::skip_false:
               if constexpr (std::is_same_v<T, bool>) {
                 if (!v) return;
               }
               break;
             case WriteRule::skip_default:
               if constexpr (std::equality_comparable<T>) {
                 if (v == f.default_value()) return;
               }
               break;
           }
           w.key(f.name);
           Codec<T>::write(w, v);
         }()),
         ...);
      },
      Declared<S>::members);
}

template <DeclaredRecord S>
struct Codec<S> {
  static Status<> read(ValueRef v, S& s, ReadCtx ctx) {
    if (v.kind() == Kind::map) return read_record_map(v, s, ctx);
    if (v.kind() == Kind::list) return read_record_list(v.list_begin(), s, ctx, Expect{{}, Declared<S>::name});
    return err(errors::invalid_type(v, Expect{{}, Declared<S>::name}.text()));
  }
  static void write(Writer& w, const S& s) {
    w.begin_object();
    write_record_members(w, s);
    w.end_object();
  }
};

// ---- enumerations of texts -------------------------------------------------

namespace detail {
template <class E>
int enum_index(std::string_view text) {
  const auto& texts = Declared<E>::texts;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i] == text) return static_cast<int>(i);
  }
  return -1;
}
template <class E>
Status<> enum_from_text(std::string_view text, E& out) {
  int i = enum_index<E>(text);
  if (i < 0) {
    if constexpr (requires { Declared<E>::fallback; }) {
      out = Declared<E>::fallback;
      return Ok{};
    } else {
      return err(errors::unknown_variant(text, Declared<E>::texts));
    }
  }
  out = static_cast<E>(i);
  return Ok{};
}
}  // namespace detail

template <DeclaredEnum E>
struct Codec<E> {
  static Status<> read(ValueRef v, E& out, ReadCtx) {
    if (v.kind() == Kind::string) return detail::enum_from_text(v.as_string(), out);
    if constexpr (requires { Declared<E>::string_only; }) {
      return err(errors::invalid_type(v, "a string"));
    } else {
      if (v.kind() != Kind::map) return err(errors::invalid_type(v, "string or map"));
      if (v.size() != 1) return err(errors::invalid_value_text("map", "map with a single key"));
      auto m = v.map_begin();
      if (auto r = detail::enum_from_text(m.name(), out); !r) return r;
      ValueRef inner = m.value();
      if (inner.kind() == Kind::null || (inner.kind() == Kind::map && inner.size() == 0)) return Ok{};
      return err(errors::invalid_type(inner, "unit"));
    }
  }
  static void write(Writer& w, E v) { w.string(Declared<E>::texts[static_cast<std::size_t>(v)]); }
};

template <DeclaredEnum E>
std::string_view text_of(E v) {
  return Declared<E>::texts[static_cast<std::size_t>(v)];
}

// ---- tagged variants -----------------------------------------------------

template <class V>
struct TagTable {
  struct Entry {
    std::string_view tag;
    std::string_view name;
    Status<> (*read_map)(ValueRef, V&, ReadCtx);
    Status<> (*read_list)(ValueRef::ListIter, V&, ReadCtx);
    void (*write_members)(Writer&, const V&);
  };
  std::vector<Entry> entries;  // by alternative index
  // Alternative indices by tag length, for lookup.
  std::vector<std::vector<int>> by_length;

  int find(std::string_view tag) const {
    if (tag.size() >= by_length.size()) return -1;
    for (const int i : by_length[tag.size()]) {
      if (entries[static_cast<std::size_t>(i)].tag == tag) return i;
    }
    return -1;
  }
};

namespace detail {
template <class V, std::size_t I>
typename TagTable<V>::Entry tag_entry() {
  using A = std::variant_alternative_t<I, V>;
  typename TagTable<V>::Entry e;
  e.tag = Declared<V>::tags[I];
  e.name = Declared<A>::name;
  e.read_map = [](ValueRef map, V& out, ReadCtx ctx) -> Status<> {
    return read_record_map(map, out.template emplace<I>(), ctx);
  };
  e.read_list = [](ValueRef::ListIter it, V& out, ReadCtx ctx) -> Status<> {
    return read_record_list(it, out.template emplace<I>(), ctx, Expect{Declared<V>::name, Declared<A>::name});
  };
  e.write_members = [](Writer& w, const V& v) { write_record_members(w, std::get<I>(v)); };
  return e;
}
template <class V, std::size_t... I>
TagTable<V> make_tag_table(std::index_sequence<I...>) {
  static_assert(sizeof...(I) == std::tuple_size_v<std::remove_cvref_t<decltype(Declared<V>::tags)>>,
                "one tag per alternative");
  TagTable<V> t;
  t.entries = {tag_entry<V, I>()...};
  for (std::size_t i = 0; i < t.entries.size(); ++i) {
    const std::size_t len = t.entries[i].tag.size();
    if (len >= t.by_length.size()) t.by_length.resize(len + 1);
    t.by_length[len].push_back(static_cast<int>(i));
  }
  return t;
}
}  // namespace detail

template <DeclaredTagged V>
const TagTable<V>& tag_table() {
  static const TagTable<V> t = detail::make_tag_table<V>(std::make_index_sequence<std::variant_size_v<V>>{});
  return t;
}

namespace detail {
template <class V>
Status<> tag_index(ValueRef tag, int& idx) {
  if constexpr (requires { Declared<V>::numeric_tags; }) {
    // Some tags may also be given as the variant's position.
    if (tag.kind() == Kind::uinteger) {
      constexpr std::size_t n = std::variant_size_v<V>;
      if (tag.as_uint() >= n) {
        // A catch-all also takes every position past the list.
        if constexpr (requires { Declared<V>::fallback; }) {
          idx = static_cast<int>(Declared<V>::fallback);
          return Ok{};
        }
        return err(errors::invalid_value(tag, "variant index 0 <= i < " + std::to_string(n)));
      }
      idx = static_cast<int>(tag.as_uint());
      return Ok{};
    }
  }
  if (tag.kind() != Kind::string) return err(errors::invalid_type(tag, "variant identifier"));
  idx = tag_table<V>().find(tag.as_string());
  if (idx >= 0) return Ok{};
  if constexpr (requires { Declared<V>::fallback; }) {
    idx = static_cast<int>(Declared<V>::fallback);
    return Ok{};
  } else {
    return err(errors::unknown_variant(tag.as_string(), Declared<V>::tags));
  }
}
}  // namespace detail

// Finds the tag member of a map: missing and repeated tags fail.
template <DeclaredTagged V>
Status<> find_tag(ValueRef map, ValueRef& tag, ReadCtx ctx) {
  constexpr std::string_view name = Declared<V>::tag;
  bool found = false;
  if (ctx.order == Order::parsed_whole) {
    for (auto it = map.map_begin(); !it.done(); it.advance()) {
      if (it.name() == name) {
        tag = it.value();  // the last one wins
        found = true;
      }
    }
  } else {
    for (auto it = map.map_begin(); !it.done(); it.advance()) {
      if (it.name() != name) continue;
      if (found) return err(errors::duplicate_field(name));
      tag = it.value();
      found = true;
    }
  }
  if (!found) return err(errors::missing_field(name));
  return Ok{};
}

// Reads a tagged variant: a map with its tag member anywhere, or a list with
// the tag first. Large variants declare their Codec with out-of-line
// functions that call these, so that one source file instantiates them.
template <DeclaredTagged V>
Status<> read_tagged(ValueRef v, V& out, ReadCtx ctx) {
  const auto& table = tag_table<V>();
  int idx = -1;
  if (v.kind() == Kind::map) {
    ValueRef tag;
    if (auto r = find_tag<V>(v, tag, ctx); !r) return r;
    if (auto r = detail::tag_index<V>(tag, idx); !r) return r;
    return table.entries[static_cast<std::size_t>(idx)].read_map(v, out, ctx);
  }
  if (v.kind() == Kind::list) {
    auto it = v.list_begin();
    if (it.done()) return err(errors::missing_field(Declared<V>::tag));
    if (auto r = detail::tag_index<V>(it.value(), idx); !r) return r;
    it.advance();
    return table.entries[static_cast<std::size_t>(idx)].read_list(it, out, ctx);
  }
  std::string wanted = "internally tagged enum ";
  wanted += Declared<V>::name;
  return err(errors::invalid_type(v, wanted));
}

template <DeclaredTagged V>
void write_tagged(Writer& w, const V& v) {
  const auto& e = tag_table<V>().entries[v.index()];
  w.begin_object();
  w.key(Declared<V>::tag);
  w.string(e.tag);
  e.write_members(w, v);
  w.end_object();
}

template <DeclaredTagged V>
struct Codec<V> {
  static Status<> read(ValueRef v, V& out, ReadCtx ctx) { return read_tagged(v, out, ctx); }
  static void write(Writer& w, const V& v) { write_tagged(w, v); }
};

}  // namespace brisel::wire
