#include "wire/value.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <boost/json/basic_parser_impl.hpp>

namespace brisel::wire {

namespace json = boost::json;

struct Builder {
  Document* doc = nullptr;
  std::vector<std::uint32_t> open;  // containers not yet closed
  std::string number;               // a number's text split over input parts
  std::uint32_t string_start = 0;   // pool offset of the string being built
  bool in_string = false;
  // The text being parsed, copied whole at the start of the pool: a string
  // given in one piece from it (no escapes) is kept as its offset there.
  const char* src = nullptr;
  std::size_t src_len = 0;

  static constexpr std::size_t max_array_size = std::numeric_limits<std::uint32_t>::max();
  static constexpr std::size_t max_object_size = std::numeric_limits<std::uint32_t>::max();
  static constexpr std::size_t max_string_size = std::numeric_limits<std::uint32_t>::max();
  static constexpr std::size_t max_key_size = std::numeric_limits<std::uint32_t>::max();

  Node& push(Kind k) {
    doc->nodes_.emplace_back();
    Node& n = doc->nodes_.back();
    n.kind = k;
    return n;
  }
  std::uint32_t count() const { return static_cast<std::uint32_t>(doc->nodes_.size()); }

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }
  bool on_object_begin(json::error_code&) {
    open.push_back(count());
    push(Kind::map);
    return true;
  }
  bool close(std::size_t n) {
    Node& c = doc->nodes_[open.back()];
    open.pop_back();
    c.len = static_cast<std::uint32_t>(n);
    c.next = count();
    return true;
  }
  bool on_object_end(std::size_t n, json::error_code&) { return close(n); }
  bool on_array_begin(json::error_code&) {
    open.push_back(count());
    push(Kind::list);
    return true;
  }
  bool on_array_end(std::size_t n, json::error_code&) { return close(n); }

  void part(std::string_view s) {
    if (!in_string) {
      in_string = true;
      string_start = static_cast<std::uint32_t>(doc->pool_.size());
    }
    doc->pool_.append(s.data(), s.size());
  }
  void finish_string(std::string_view s) {
    const auto at = reinterpret_cast<std::uintptr_t>(s.data());
    const auto base = reinterpret_cast<std::uintptr_t>(src);
    if (!in_string && src && at >= base && s.size() <= src_len && at - base <= src_len - s.size()) {
      Node& n = push(Kind::string);
      n.next = static_cast<std::uint32_t>(at - base);
      n.len = static_cast<std::uint32_t>(s.size());
      return;
    }
    part(s);
    in_string = false;
    Node& n = push(Kind::string);
    n.next = string_start;
    n.len = static_cast<std::uint32_t>(doc->pool_.size() - string_start);
  }
  bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
    part(s);
    return true;
  }
  bool on_key(json::string_view s, std::size_t, json::error_code&) {
    finish_string(s);
    return true;
  }
  bool on_string_part(json::string_view s, std::size_t, json::error_code&) {
    part(s);
    return true;
  }
  bool on_string(json::string_view s, std::size_t, json::error_code&) {
    finish_string(s);
    return true;
  }

  bool on_number_part(json::string_view s, json::error_code&) {
    number.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t v, json::string_view s, json::error_code&) {
    // "-0" is a float, as is every integer written with a sign and no value.
    const bool minus = number.empty() ? (!s.empty() && s.front() == '-') : number.front() == '-';
    number.clear();
    if (v == 0 && minus) {
      push(Kind::floating).d = -0.0;
    } else if (v < 0) {
      push(Kind::sinteger).i = v;
    } else {
      push(Kind::uinteger).u = static_cast<std::uint64_t>(v);
    }
    return true;
  }
  bool on_uint64(std::uint64_t v, json::string_view, json::error_code&) {
    number.clear();
    push(Kind::uinteger).u = v;
    return true;
  }
  bool on_double(double v, json::string_view s, json::error_code& ec) {
    // The tokenizer's own conversion may be off by one unit in the last
    // place; read the text again so that floats round-trip exactly.
    number.append(s.data(), s.size());
    double exact = v;
    std::from_chars(number.data(), number.data() + number.size(), exact);
    number.clear();
    if (!std::isfinite(exact)) {
      ec = json::error::exponent_overflow;  // a number out of double's range
      return false;
    }
    push(Kind::floating).d = exact;
    return true;
  }
  bool on_bool(bool b, json::error_code&) {
    push(Kind::boolean).b = b;
    return true;
  }
  bool on_null(json::error_code&) {
    push(Kind::null);
    return true;
  }
  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }
};

namespace {

// One spare set of buffers per thread, kept while it is small.
constexpr std::size_t kSpareNodes = 4096;
constexpr std::size_t kSparePool = 64 * 1024;
struct Spare {
  std::vector<Node> nodes;
  std::string pool;
  ~Spare();
};
thread_local bool spare_gone = false;  // set once the thread's spare is destroyed
thread_local Spare spare;
Spare::~Spare() { spare_gone = true; }

}  // namespace

Document::~Document() {
  if (spare_gone) return;
  if (nodes_.capacity() > spare.nodes.capacity() && nodes_.capacity() <= kSpareNodes) {
    nodes_.clear();
    spare.nodes.swap(nodes_);
  }
  if (pool_.capacity() > spare.pool.capacity() && pool_.capacity() <= kSparePool) {
    pool_.clear();
    spare.pool.swap(pool_);
  }
}

namespace {
bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
}  // namespace

Status<> parse(std::string_view text, Document& doc) {
  doc.clear();
  if (doc.nodes_.capacity() == 0 && !spare_gone) {
    doc.nodes_.swap(spare.nodes);
    doc.pool_.swap(spare.pool);
  }
  // One parser per thread, reset for each text: its stacks keep their memory.
  static const json::parse_options opt = [] {
    json::parse_options o;
    o.max_depth = kMaxDepth;
    return o;
  }();
  thread_local json::basic_parser<Builder> p(opt);
  p.reset();
  Builder& b = p.handler();
  b.doc = &doc;
  b.open.clear();
  b.number.clear();
  b.in_string = false;
  if (text.size() <= std::numeric_limits<std::uint32_t>::max() / 2) {
    doc.pool_.assign(text.data(), text.size());
    b.src = text.data();
    b.src_len = text.size();
  } else {
    b.src = nullptr;
    b.src_len = 0;
  }
  json::error_code ec;
  std::size_t used = p.write_some(false, text.data(), text.size(), ec);
  b.doc = nullptr;
  if (ec) {
    doc.clear();
    return err(ec.message());
  }
  for (std::size_t i = used; i < text.size(); ++i) {
    if (!is_ws(text[i])) {
      doc.clear();
      return err("trailing characters");
    }
  }
  return Ok{};
}

Members sorted_members(ValueRef map) {
  Members out;
  out.reserve(map.size());
  for (auto it = map.map_begin(); !it.done(); it.advance()) out.emplace_back(it.name(), it.value());
  // Stable, so that among equal names the last given stays last.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Members dedup;
  dedup.reserve(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i + 1 < out.size() && out[i + 1].first == out[i].first) continue;
    dedup.push_back(out[i]);
  }
  return dedup;
}

}  // namespace brisel::wire
